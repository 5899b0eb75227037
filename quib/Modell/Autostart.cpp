/*
 * Manages quib.desktop in an autostart folder: a regular file that is not a link means on. Turning
 * it on writes the entry through QSaveFile, with the program path quoted for Exec; turning it off
 * deletes whatever stands under that name.
 */
#include "Modell/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quib {

namespace {

// An Exec value with the program quoted as the desktop entry rules ask.
QString alsExec(const QString &programm)
{
    QString zitiert = programm;
    // Backslash comes first, so the escapes added for later characters are not escaped again here;
    // for example /a$b becomes /a\$b, and then /a\\$b after the doubling below.
    for (const char *zeichen : {"\\", "\"", "`", "$"})
        zitiert.replace(QLatin1String(zeichen), QLatin1String("\\") + QLatin1String(zeichen));
    // In a desktop file a backslash itself is escaped once more.
    zitiert.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return u'"' + zitiert + u'"';
}

} // namespace

Autostart::Autostart(QString ordner, QString programm) : ordner_(std::move(ordner)), programm_(std::move(programm)) {}

Autostart Autostart::standard()
{
    return Autostart(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart"),
                     QCoreApplication::applicationFilePath());
}

QString Autostart::datei() const
{
    return ordner_ + QStringLiteral("/quib.desktop");
}

bool Autostart::istAn() const
{
    const QFileInfo info(datei());
    // A link named quib.desktop does not count as our entry.
    return info.isFile() && !info.isSymLink();
}

bool Autostart::setze(bool an) const
{
    if (!an) {
        const QFileInfo info(datei());
        // A dangling link does not exist but is still a link, so it is removed too.
        if (!info.exists() && !info.isSymLink())
            return true;
        return QFile::remove(datei());
    }
    if (!QDir().mkpath(ordner_))
        return false;
    // QSaveFile writes aside and replaces the file only on commit; a failed write leaves any old
    // entry as it was.
    QSaveFile datei(this->datei());
    if (!datei.open(QIODevice::WriteOnly))
        return false;
    const QString inhalt = QStringLiteral("[Desktop Entry]\n"
                                          "Type=Application\n"
                                          "Name=quib\n"
                                          "Comment=Bringt Belege vom Rechner ins Buchhaltungsportal\n"
                                          "Exec=%1\n"
                                          "Icon=quib\n"
                                          "Terminal=false\n"
                                          "NoDisplay=true\n"
                                          "X-GNOME-Autostart-enabled=true\n")
                               .arg(alsExec(programm_));
    datei.write(inhalt.toUtf8());
    return datei.commit();
}

} // namespace quib
