/*
 * Checks and prepares the mount folder. raeumeAuf runs fusermount3 only when stat reports
 * ENOTCONN, and pruefe creates a missing folder and accepts it only when it is a readable, empty
 * directory.
 */
#include "host/Einhaengepunkt.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>

#include <sys/stat.h>

namespace quib::Einhaengepunkt {

namespace {

constexpr int helferFristMs = 10000;

int statFehler(const QString &ziel)
{
    struct stat info {};
    const QByteArray pfad = QFile::encodeName(ziel);
    return ::stat(pfad.constData(), &info) == 0 ? 0 : errno;
}

} // namespace

bool raeumeAuf(const QString &ziel)
{
    // Any other stat result, whether success or another error, is not a stale mount and needs no
    // helper.
    if (statFehler(ziel) != ENOTCONN)
        return true;
    QProcess helfer;
    helfer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helfer.start(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), ziel});
    if (!helfer.waitForFinished(helferFristMs)) {
        helfer.kill();
        // After ten seconds the helper is killed and reaped, and the mount is taken as still
        // stale.
        helfer.waitForFinished(helferFristMs);
        return false;
    }
    return statFehler(ziel) != ENOTCONN;
}

std::optional<QString> pruefe(const QString &ziel)
{
    struct stat info {};
    const QByteArray pfad = QFile::encodeName(ziel);
    // lstat does not follow a symbolic link, so a link to a folder is reported as not a folder.
    if (::lstat(pfad.constData(), &info) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("Der Zielordner ist nicht erreichbar.");
        if (!QDir().mkpath(ziel) || ::lstat(pfad.constData(), &info) != 0)
            return QStringLiteral("Der Zielordner lässt sich nicht anlegen.");
    }
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("Das Ziel ist kein Ordner.");
    const QDir ordner(ziel);
    if (!ordner.isReadable())
        return QStringLiteral("Der Zielordner ist nicht lesbar.");
    if (!ordner.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return QStringLiteral("Der Zielordner ist nicht leer.");
    return std::nullopt;
}

} // namespace quib::Einhaengepunkt
