/*
 * Test fixtures that run the pipeline against either the local test portal or a portal scripted by
 * a function, and read back what the portal received. The constructor starts the portal before it
 * builds the client and the environment, because the client's base URL and the pipeline's token
 * both come from the running portal.
 */
#include "hilfen/AblaufPortal.h"

#include "hilfen/Portalumgebung.h"

#include <algorithm>

namespace quib {

AblaufMitPortal::AblaufMitPortal(std::chrono::milliseconds zeitgrenze, bool abwesend)
{
    portal.neueFirma({});
    if (!portal.starte())
        qFatal("test portal does not start");
    QString basis = portal.apiBasis();
    // With `abwesend` the base URL is replaced by one on a closed port, so every request fails to
    // connect while the portal still runs.
    if (abwesend)
        basis = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(test::geschlossenerPort());
    // The whole session gets at least 60 seconds. For example, zeitgrenze 200 ms gives gesamt 60
    // s, and zeitgrenze 90 s gives gesamt 90 s.
    const std::chrono::milliseconds gesamt = std::max<std::chrono::milliseconds>(zeitgrenze, std::chrono::seconds(60));
    client = std::make_shared<PortalClient>(QUrl(basis), PortalClient::Sitzung{zeitgrenze, gesamt});
    u = std::make_unique<AblaufUmgebung>(client, portal.tokenFuer(0));
}

QList<int> AblaufMitPortal::stapel() const
{
    return quib::stapel(portal);
}

QList<int> stapel(const Testportal &portal)
{
    QList<int> anzahlen;
    for (const Testportal::Anfrage &a : portal.anfragen(QStringLiteral("belege"))) {
        int n = 0;
        // The bool adds 0 or 1, so n counts the multipart parts named "files[]" in one request to
        // "belege".
        for (const Testportal::Teil &t : a.teile)
            n += t.name == "files[]";
        anzahlen.append(n);
    }
    return anzahlen;
}

Uploadergebnisse SkriptPortal::alleAngenommen(const QList<Uploaddatei> &dateien)
{
    Uploadergebnisse ergebnisse;
    for (const Uploaddatei &d : dateien)
        ergebnisse.emplace(d.hash, Uploadstatus::angenommen(1));
    return ergebnisse;
}

QCoro::Task<Portal::Anmeldung> SkriptPortal::anmelden(QString, QString, QString)
{
    // Login fails with status 0 and a no-connection message.
    throw ApiFehler(0, QStringLiteral("Keine Verbindung."));
}

QCoro::Task<Konto> SkriptPortal::ich(QString)
{
    throw ApiFehler(0, QStringLiteral("Keine Verbindung."));
}

QCoro::Task<Portal::Anmeldung> SkriptPortal::loeseEin(QString, QString, QString)
{
    throw ApiFehler(0, QStringLiteral("Keine Verbindung."));
}

QCoro::Task<Uploadergebnisse> SkriptPortal::ladeHoch(QList<Uploaddatei> dateien, QString)
{
    // Answers come from `antworte`, which must be set. An exception it throws reaches the caller
    // when the task is awaited.
    co_return antworte(dateien);
}

QCoro::Task<void> SkriptPortal::abmelden(QString)
{
    co_return;
}

QCoro::Task<std::optional<QString>> SkriptPortal::meldeFehler(QString)
{
    co_return std::nullopt;
}

QList<Zustand> zustaende(const AblaufUmgebung &u, const QStringList &pfade)
{
    QList<Zustand> liste;
    for (const QString &pfad : pfade)
        liste.append(u.zeileFuer(pfad)->zustand);
    return liste;
}

} // namespace quib
