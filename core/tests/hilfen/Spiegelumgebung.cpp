/*
 * Sets up one portal company, a client for it and a Spiegler whose data folder is temporary and
 * whose clock is the member zeit. Tests then file documents, run a mirror round to its end and
 * inspect the state file and the download requests.
 */
#include "hilfen/Spiegelumgebung.h"

#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>

namespace quib::hilfen {

Spiegelumgebung::Spiegelumgebung(int jeRunde)
{
    firmaNr = portal.neueFirma({});
    portal.starte();
    token = portal.tokenFuer(firmaNr);
    client = std::make_shared<PortalClient>(QUrl(portal.apiBasis()));
    // The lambda reads zeit on each call, so a test moves the mirror's clock just by assigning
    // zeit.
    spiegler = std::make_unique<Spiegler>(*client, daten.path(), jeRunde, [this] { return zeit; });
    firma = Firma{QStringLiteral("1"), QStringLiteral("Muster GmbH"), ordner.pfad()};
}

qint64 Spiegelumgebung::lege(const QString &art, const QString &name, const std::optional<QString> &datum,
                             const QByteArray &inhalt, const std::optional<QString> &status)
{
    Testportal::Dokument d;
    d.art = art;
    d.name = name;
    d.datum = datum;
    d.inhalt = inhalt;
    d.status = status;
    d.mime = QStringLiteral("application/pdf");
    return portal.legeAb(firmaNr, d);
}

Testportal::Dokument Spiegelumgebung::legeAenderbar(const std::optional<QString> &sha256)
{
    Testportal::Dokument d;
    d.name = QStringLiteral("a.pdf");
    d.datum = QStringLiteral("2024-01-01");
    d.inhalt = "A";
    d.sha256 = sha256;
    // The returned copy carries the portal's id, so a later change can address the same document.
    d.id = portal.legeAb(firmaNr, d);
    return d;
}

void Spiegelumgebung::runde(const QSet<QString> &ausgeschlossen)
{
    Spiegler *s = spiegler.get();
    // Each progress call appends this company's Stand at that moment to meldungen.
    const Spiegler::Fortschritt fortschritt = [this, s]() -> QCoro::Task<void> {
        meldungen.append(s->stand(firma.mandant));
        co_return;
    };
    // warte blocks until the round ends and rethrows any exception it ended with.
    test::warte(spiegler->abgleich(firma, token, ausgeschlossen, fortschritt));
}

QString Spiegelumgebung::zustandsdatei() const
{
    return daten.path() + QStringLiteral("/spiegel-") + firma.mandant + QStringLiteral(".json");
}

QJsonObject Spiegelumgebung::zustand() const
{
    QFile f(zustandsdatei());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList Spiegelumgebung::downloads() const
{
    QStringList pfade;
    for (const Testportal::Anfrage &a : portal.protokoll()) {
        // Only requests ending in /original or /pdf count as downloads; every other request is
        // skipped.
        if (a.endpunkt.endsWith(QLatin1String("/original")) || a.endpunkt.endsWith(QLatin1String("/pdf")))
            pfade.append(a.endpunkt);
    }
    return pfade;
}

} // namespace quib::hilfen
