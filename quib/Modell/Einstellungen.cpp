/*
 * Reads the settings file once into a JSON object, keeping its raw bytes, and writes the whole
 * object back through QSaveFile after each change. Non-blank text that is no JSON object leaves
 * the values empty and calls bewahreAuf, which sets aufbewahren_. From then on schreibe replaces
 * the file only once legeKopieAn has written those raw bytes to a new file beside it. The clock
 * serves only to name that copy.
 */
#include "Modell/Einstellungen.h"

#include "EinAusgabe.h"
#include "Deskriptor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quib {

namespace {

double systemzeit()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

bool nurLeerraum(const QByteArray &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

QString Einstellungen::standardDatei()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/quib/einstellungen.json");
}

Einstellungen::Einstellungen(QString datei, Uhr uhr)
    : datei_(std::move(datei))
    , uhr_(uhr ? std::move(uhr) : Uhr(systemzeit))
{
    // A file that cannot be opened gives empty settings and no raw text, so nothing is ever kept
    // aside for it.
    QFile gespeichert(datei_);
    if (!gespeichert.open(QIODevice::ReadOnly))
        return; // no settings yet
    urtext_ = gespeichert.readAll();
    // Blank text reads as empty settings without a copy, and the first change overwrites it.
    if (nurLeerraum(urtext_))
        return; // nothing in it that could be lost
    QJsonParseError fehler{};
    const QJsonDocument dokument = QJsonDocument::fromJson(urtext_, &fehler);
    if (fehler.error == QJsonParseError::NoError && dokument.isObject()) {
        werte_ = dokument.object();
        return;
    }
    // Cut off or no JSON at all: read as empty, but keep the text first.
    bewahreAuf();
}

bool Einstellungen::enthaelt(const QString &schluessel) const
{
    return werte_.contains(schluessel);
}

std::optional<bool> Einstellungen::wahrheitswert(const QString &schluessel) const
{
    const QJsonValue wert = werte_.value(schluessel);
    if (!wert.isBool())
        return std::nullopt;
    return wert.toBool();
}

std::optional<QString> Einstellungen::text(const QString &schluessel) const
{
    const QJsonValue wert = werte_.value(schluessel);
    if (!wert.isString())
        return std::nullopt;
    return wert.toString();
}

std::optional<QStringList> Einstellungen::texte(const QString &schluessel) const
{
    const QJsonValue wert = werte_.value(schluessel);
    if (!wert.isArray())
        return std::nullopt;
    QStringList ergebnis;
    for (const QJsonValue &element : wert.toArray()) {
        if (!element.isString())
            return std::nullopt;
        ergebnis.append(element.toString());
    }
    return ergebnis;
}

std::optional<QJsonArray> Einstellungen::liste(const QString &schluessel) const
{
    const QJsonValue wert = werte_.value(schluessel);
    if (!wert.isArray())
        return std::nullopt;
    return wert.toArray();
}

std::optional<QString> Einstellungen::ordner(const QString &schluessel) const
{
    const std::optional<QString> wert = text(schluessel);
    if (!wert)
        return std::nullopt;
    // The same rules as a company's folder: a file URL on this computer.
    const QUrl url(*wert, QUrl::StrictMode);
    const bool ohneRechner = url.host().isEmpty() || url.host() == QLatin1String("localhost");
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !ohneRechner)
        return std::nullopt;
    const QString pfad = url.path(QUrl::FullyDecoded);
    if (!pfad.startsWith(u'/'))
        return std::nullopt;
    return QDir::cleanPath(pfad);
}

bool Einstellungen::setze(const QString &schluessel, const QJsonValue &wert)
{
    // An equal value already under the key writes nothing and reports success; the contains test
    // keeps a missing key from matching an undefined value.
    if (werte_.contains(schluessel) && werte_.value(schluessel) == wert)
        return true;
    werte_.insert(schluessel, wert);
    return schreibe();
}

bool Einstellungen::setze(const QString &schluessel, const QStringList &texte)
{
    return setze(schluessel, QJsonValue(QJsonArray::fromStringList(texte)));
}

bool Einstellungen::entferne(const QString &schluessel)
{
    if (!werte_.contains(schluessel))
        return true;
    werte_.remove(schluessel);
    return schreibe();
}

std::optional<QString> Einstellungen::bewahreAuf()
{
    // The flag is set before trying, so even a failed copy keeps schreibe from replacing the file;
    // each later call retries the copy until one succeeds.
    aufbewahren_ = true;
    if (!aufbewahrt_)
        aufbewahrt_ = legeKopieAn();
    return aufbewahrt_;
}

bool Einstellungen::schreibe()
{
    // While a copy is required and none exists, this retries it and gives up without touching the
    // file.
    if (aufbewahren_ && !bewahreAuf())
        return false;
    QDir().mkpath(QFileInfo(datei_).absolutePath());
    QSaveFile datei(datei_);
    if (!datei.open(QIODevice::WriteOnly))
        return false;
    datei.write(QJsonDocument(werte_).toJson(QJsonDocument::Indented));
    // The old file is replaced only when commit succeeds, so a failed write leaves it whole.
    return datei.commit();
}

std::optional<QString> Einstellungen::legeKopieAn() const
{
    const QString ordner = QFileInfo(datei_).absolutePath();
    const QString zeit =
        QDateTime::fromMSecsSinceEpoch(qint64(uhr_() * 1000.0)).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stamm = ordner + QStringLiteral("/firmen-unlesbar-") + zeit;
    // Names tried are "<stamm>.json", then "<stamm> (2).json" up to "<stamm> (100).json"; after
    // 100 taken names there is no copy.
    for (int n = 1; n <= 100; ++n) {
        const QString name =
            stamm + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + QStringLiteral(".json");
        const QByteArray pfad = QFile::encodeName(name);
        // O_EXCL never replaces anything already at the name, not even a symbolic link; only such
        // a clash moves on to the next number, and any other error gives none. Mode 0600 leaves
        // the copy to its owner.
        Deskriptor fd(::open(pfad.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        // The copy is synced before its path is returned; a failed write, sync or close removes
        // the partial file.
        const bool geschrieben = EinAusgabe::schreibeGanz(fd.fd(), urtext_) == 0 && ::fsync(fd.fd()) == 0;
        if (fd.schliesse() == 0 && geschrieben)
            return name;
        ::unlink(pfad.constData()); // half a copy keeps nothing safe
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quib
