/*
 * Prepares the process environment for tests of the drive's library code: a temporary data folder
 * as XDG_DATA_HOME, a started test portal whose address goes into QUIB_API, and a token in a
 * shared slot. Every environment change goes through setzeUmgebung, which records the earlier
 * value so the destructor can restore them. Token sources and Ablagestand objects share the slot,
 * so setzeToken also changes what already-built states receive.
 */
#include "hilfen/Laufwerksumgebung.h"

#include "upload/Gemeinsam.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace quib::test {

// The slot exists even if setup stops early, so tokenquelle can always be called.
Laufwerksumgebung::Laufwerksumgebung() : tokenwert_(std::make_shared<std::optional<QString>>())
{
    // bereit_ stays false on every early return.
    if (!ordner_.isValid())
        return;
    setzeUmgebung("XDG_DATA_HOME", QFile::encodeName(pfad(QStringLiteral("daten"))));
    portal.neueFirma({});
    if (!portal.starte())
        return;
    setzeUmgebung("QUIB_API", portal.apiBasis().toUtf8());
    token = portal.tokenFuer(0);
    *tokenwert_ = token;
    bereit_ = Gemeinsam::container().has_value();
}

Laufwerksumgebung::~Laufwerksumgebung()
{
    // Restoring in reverse makes a variable set twice end up with its value from before the first
    // call. Example: X unset, then set to "A", then set to "B" restores "A" first and then unsets
    // X.
    std::for_each(vorher_.rbegin(), vorher_.rend(), [](const auto &eintrag) {
        if (eintrag.second)
            qputenv(eintrag.first.constData(), *eintrag.second);
        else
            qunsetenv(eintrag.first.constData());
    });
}

QString Laufwerksumgebung::pfad(const QString &relativ) const
{
    return ordner_.filePath(relativ);
}

QString Laufwerksumgebung::container() const
{
    return Gemeinsam::container().value_or(QString());
}

QString Laufwerksumgebung::eingang() const
{
    return Gemeinsam::eingang(mandant).value_or(QString());
}

QString Laufwerksumgebung::cache() const
{
    return Gemeinsam::ablageCache(mandant).value_or(QString());
}

void Laufwerksumgebung::setzeToken(std::optional<QString> wert)
{
    *tokenwert_ = std::move(wert);
}

Ablagestand::Tokenquelle Laufwerksumgebung::tokenquelle() const
{
    // The lambda holds its own shared pointer, so a source outlives this object and keeps the last
    // value. The mandant argument is ignored.
    return [wert = tokenwert_](const QString &) { return *wert; };
}

std::shared_ptr<Ablagestand> Laufwerksumgebung::neuerStand() const
{
    // Each call gets a new PortalClient, but all states read the same token slot.
    return std::make_shared<Ablagestand>(mandant, std::make_unique<PortalClient>(), tokenquelle());
}

qint64 Laufwerksumgebung::lege(const QString &name, const QByteArray &inhalt, const QString &datum, const QString &art)
{
    Testportal::Dokument d;
    d.art = art;
    d.name = name;
    d.datum = datum;
    d.inhalt = inhalt;
    return portal.legeAb(0, d);
}

QString Laufwerksumgebung::legeInsEingang(const QString &dateiname, const QByteArray &inhalt)
{
    // The inbox may not exist yet. If the file cannot be opened, nothing is written, but the path
    // is still returned.
    QDir().mkpath(eingang());
    const QString ziel = eingang() + QLatin1Char('/') + dateiname;
    QFile datei(ziel);
    if (datei.open(QIODevice::WriteOnly | QIODevice::Truncate))
        datei.write(inhalt);
    return ziel;
}

void Laufwerksumgebung::setzeUmgebung(const char *name, std::optional<QByteArray> wert)
{
    vorher_.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (wert)
        qputenv(name, *wert);
    else
        qunsetenv(name);
}

} // namespace quib::test
