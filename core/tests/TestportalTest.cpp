// The local test portal itself, spoken to over loopback with a plain HTTP
// client: every other test relies on it answering in the portal's forms.
#include "Testportal.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using quib::Testportal;

namespace {

QJsonObject alsObjekt(const std::string &body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

httplib::Headers mitToken(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toStdString()}};
}

// A multipart body as the client builds it: the source part, then the files.
std::string mehrteil(const std::string &grenze, const QList<QPair<std::string, std::string>> &dateien)
{
    std::string b = "--" + grenze + "\r\nContent-Disposition: form-data; name=\"quelle\"\r\n\r\ndesktop\r\n";
    for (const auto &[name, inhalt] : dateien)
        b += "--" + grenze + "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" + name
             + "\"\r\nContent-Type: application/pdf\r\n\r\n" + inhalt + "\r\n";
    return b + "--" + grenze + "--\r\n";
}

} // namespace

class TestportalTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Testportal> portal;
    std::unique_ptr<httplib::Client> klient;
    int firma = 0;

    httplib::Result hochladen(const QString &token, const QList<QPair<std::string, std::string>> &dateien)
    {
        const std::string grenze = "quib-TEST";
        return klient->Post("/api/v1/belege", mitToken(token), mehrteil(grenze, dateien),
                            ("multipart/form-data; boundary=" + grenze).c_str());
    }

private slots:
    void init()
    {
        portal = std::make_unique<Testportal>();
        firma = portal->neueFirma({});
        QVERIFY(portal->starte());
        klient = std::make_unique<httplib::Client>("127.0.0.1", portal->port());
    }

    void cleanup()
    {
        klient.reset();
        portal.reset();
    }

    void ichBrauchtGueltigesToken()
    {
        Testportal::Firma f;
        f.id = 7;
        f.name = QStringLiteral("Kiosk Ost");
        f.email = QStringLiteral("ost@example.de");
        f.speicher = {1000, 5000, QStringLiteral("knapp"), QStringLiteral("1 kB von 5 kB")};
        const int ost = portal->neueFirma(f);
        const QString token = portal->tokenFuer(ost);

        auto r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonObject konto = alsObjekt(r->body);
        QCOMPARE(konto["tenant"]["id"].toInteger(), 7);
        QCOMPARE(konto["tenant"]["name"].toString(), QStringLiteral("Kiosk Ost"));
        QCOMPARE(konto["user"]["email"].toString(), QStringLiteral("ost@example.de"));
        QCOMPARE(konto["speicher"]["belegt_bytes"].toInteger(), 1000);
        QCOMPARE(konto["speicher"]["grenze_bytes"].toInteger(), 5000);
        QCOMPARE(konto["speicher"]["stufe"].toString(), QStringLiteral("knapp"));

        r = klient->Get("/api/v1/ich");
        QVERIFY(r);
        QCOMPARE(r->status, 401);
        QCOMPARE(alsObjekt(r->body)["code"].toString(), QStringLiteral("nicht_angemeldet"));

        portal->widerrufe(token);
        r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 401);
    }

    void hochgeladeneBelegeLandenInDerAblage()
    {
        const QString token = portal->tokenFuer(firma);
        auto r = hochladen(token, {{"a.pdf", "%PDF eins"}, {"b.pdf", "%PDF zwei"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonArray ergebnisse = alsObjekt(r->body)["results"].toArray();
        QCOMPARE(ergebnisse.size(), 2);
        QCOMPARE(ergebnisse[0]["status"].toString(), QStringLiteral("angenommen"));
        QCOMPARE(ergebnisse[0]["name"].toString(), QStringLiteral("a.pdf"));
        QCOMPARE(ergebnisse[0]["sha256"].toString(),
                 QString::fromLatin1(QCryptographicHash::hash("%PDF eins", QCryptographicHash::Sha256).toHex()));
        const qint64 idA = ergebnisse[0]["id"].toInteger();

        // The same content again is a duplicate of the receipt filed before.
        r = hochladen(token, {{"anders.pdf", "%PDF eins"}});
        QVERIFY(r);
        const QJsonObject dublette = alsObjekt(r->body)["results"].toArray()[0].toObject();
        QCOMPARE(dublette["status"].toString(), QStringLiteral("dublette"));
        QCOMPARE(dublette["id"].toInteger(), idA);

        const auto ablage = portal->ablage(firma);
        QCOMPARE(ablage.size(), 2);
        QCOMPARE(ablage[0].id, idA);
        QCOMPARE(ablage[0].inhalt, QByteArray("%PDF eins"));
        QCOMPARE(ablage[0].mime, QStringLiteral("application/pdf"));

        // The log holds the parts as received.
        const auto log = portal->anfragen(QStringLiteral("belege"));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].teile.size(), 3);
        QCOMPARE(log[0].teile[0].name, QByteArray("quelle"));
        QCOMPARE(log[0].teile[1].dateiname, QByteArray("a.pdf"));
        QCOMPARE(log[0].teile[2].inhalt, QByteArray("%PDF zwei"));
        QCOMPARE(log[0].status, 200);
    }

    void ablageListetGefuellteAblage()
    {
        Testportal::Dokument d;
        d.art = QStringLiteral("rechnung");
        d.name = QStringLiteral("R-1.pdf");
        d.datum = QStringLiteral("2024-03-15");
        d.partner = QStringLiteral("Bäckerei Korn");
        d.brutto = 12.5;
        d.waehrung = QStringLiteral("EUR");
        d.inhalt = "%PDF rechnung";
        const qint64 id = portal->legeAb(firma, d);

        auto r = klient->Get("/api/v1/ablage?seite=1", mitToken(portal->tokenFuer(firma)));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonObject seite = alsObjekt(r->body);
        QCOMPARE(seite["seite"].toInt(), 1);
        QCOMPARE(seite["seiten"].toInt(), 1);
        QVERIFY(!seite["marke"].toString().isEmpty());
        const QJsonObject e = seite["eintraege"].toArray()[0].toObject();
        QCOMPARE(e["art"].toString(), QStringLiteral("rechnung"));
        QCOMPARE(e["id"].toInteger(), id);
        QCOMPARE(e["partner"].toString(), QStringLiteral("Bäckerei Korn"));
        QCOMPARE(e["brutto"].toDouble(), 12.5);
        QCOMPARE(e["groesse"].toInteger(), 13);
        QVERIFY(!e["geaendert"].toString().isEmpty());
        QVERIFY(!e.contains(QStringLiteral("status")));
    }
};

QTEST_GUILESS_MAIN(TestportalTest)
#include "TestportalTest.moc"
