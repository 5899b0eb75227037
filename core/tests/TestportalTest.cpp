// The local test portal itself, spoken to over loopback with a plain HTTP
// client: every other test relies on it answering in the portal's forms.
// Its scripted faults and its robustness: TestportalStoerungTest.
#include "Testportal.h"
#include "hilfen/Portalanfragen.h"
#include "hilfen/HttpUmgebung.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <atomic>

using quib::Testportal;
using namespace quib::testhilfen;

// Each test uses portal, klient and firma from HttpUmgebung. It checks both the HTTP answers and
// what the portal recorded: filed documents, token validity, the request log and error reports.
class TestportalTest : public QObject, quib::test::HttpUmgebung {
    Q_OBJECT

private:
    // The clock handed to the portal in init; tests move time forward by storing into it. The
    // lambda holds its own shared_ptr, so its value outlives this member being replaced in the
    // next init.
    std::shared_ptr<std::atomic<double>> zeit;

    // `anzahl` receipts filed for the company, with the contents "%PDF 0",
    // "%PDF 1", …; their ids in that order.
    QList<qint64> legeBelegeAb(int anzahl)
    {
        // The ids are kept in the order legeAb returned them, so callers can pick receipts by
        // position.
        QList<qint64> ids;
        for (int i = 0; i < anzahl; ++i) {
            Testportal::Dokument d;
            d.inhalt = "%PDF " + QByteArray::number(i);
            ids.append(portal->legeAb(firma, d));
        }
        return ids;
    }

    // The connect page confirmed at once: the code of the callback.
    QString codeHolen()
    {
        // With automatic connecting on, the connect page answers with a 302 to the callback
        // instead of a page to confirm, and the code is a query item of its Location.
        portal->setzeAutomatischVerbinden(true);
        auto r = klient->Get("/rechner/verbinden?state=s1&code_challenge=" + rfcChallenge
                             + "&code_challenge_method=S256&geraet=Testrechner%20(Linux)");
        // Any other answer gives an empty code, which the size check of 43 in codeEinloesen then
        // rejects.
        if (!r || r->status != 302)
            return {};
        return QUrlQuery(QUrl(QString::fromStdString(r->get_header_value("Location"))))
            .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // The code is percent-encoded for the form body; the verifier is sent as given.
    httplib::Result einloesen(const QString &code, const std::string &verifier)
    {
        return klient->Post("/api/v1/anmelden-code", "code=" + QUrl::toPercentEncoding(code).toStdString()
                                                          + "&code_verifier=" + verifier + "&geraet=Testrechner",
                            formular);
    }

    // seit asks only for the changes since a marker. A failed request or any status other than 200
    // gives an empty object, so later checks fail on missing fields.
    QJsonObject ablageseite(const QString &token, int seite, const QString &seit = {})
    {
        std::string pfad = "/api/v1/ablage?seite=" + std::to_string(seite);
        if (!seit.isEmpty())
            pfad += "&seit=" + QUrl::toPercentEncoding(seit).toStdString();
        auto r = klient->Get(pfad, mitToken(token));
        return r && r->status == 200 ? alsObjekt(r->body) : QJsonObject{};
    }

private slots:
    void init()
    {
        // A fresh clock for each test, so time moved in one test does not carry into the next.
        zeit = std::make_shared<std::atomic<double>>(1710500000.0);
        QVERIFY(richteEin([z = zeit] { return z->load(); }));
    }

    void cleanup() { raeumeAuf(); }

    void ichBrauchtGueltigesToken()
    {
        Testportal::Firma f;
        f.id = 7;
        f.name = QStringLiteral("Kiosk Ost");
        f.email = QStringLiteral("ost@example.de");
        // The fields, in order: 1000 bytes used, a limit of 5000, a level and a display text. /ich
        // answers them as belegt_bytes, grenze_bytes and stufe.
        f.speicher = {1000, 5000, QStringLiteral("knapp"), QStringLiteral("1 kB von 5 kB")};
        // tokenFuer takes the value that neueFirma returns; the tenant id in the answer is f.id,
        // which is 7.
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

        Testportal::Firma vorlaeufig;
        // For a company without an id, the answer must leave out tenant.id altogether.
        vorlaeufig.id.reset();
        r = klient->Get("/api/v1/ich", mitToken(portal->tokenFuer(portal->neueFirma(vorlaeufig))));
        QVERIFY(r);
        QVERIFY(!alsObjekt(r->body)["tenant"].toObject().contains(QStringLiteral("id")));

        // No Authorization header at all gives 401 with the code nicht_angemeldet.
        r = klient->Get("/api/v1/ich");
        QVERIFY(r);
        QCOMPARE(r->status, 401);
        QCOMPARE(alsObjekt(r->body)["code"].toString(), QStringLiteral("nicht_angemeldet"));

        // A token that was accepted a moment ago is refused once it is revoked.
        portal->widerrufe(token);
        r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 401);
    }

    void anmeldenUndAbmelden()
    {
        // A wrong password gives 401.
        auto r = klient->Post("/api/v1/anmelden", "email=ERIKA%40example.de&password=falsch&geraet=X", formular);
        QVERIFY(r);
        QCOMPARE(r->status, 401);
        // An empty email with no password is a validation failure, 422, and names the email field
        // in errors.
        r = klient->Post("/api/v1/anmelden", "email=&geraet=X", formular);
        QVERIFY(r);
        QCOMPARE(r->status, 422);
        QVERIFY(alsObjekt(r->body)["errors"].toObject().contains(QStringLiteral("email")));

        r = klient->Post("/api/v1/anmelden", "email=ERIKA%40example.de&password=geheim&geraet=X", formular);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonObject antwort = alsObjekt(r->body);
        const QString token = antwort["token"].toString();
        QCOMPARE(antwort["user"]["name"].toString(), QStringLiteral("Erika Mustermann"));
        QVERIFY(portal->tokenGueltig(token));

        // Logging out with the token and an empty body ends that token, both in the portal and at
        // /ich.
        r = klient->Post("/api/v1/abmelden", mitToken(token), "", "text/plain");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(!portal->tokenGueltig(token));
        r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 401);
    }

    // The code's deadline is inclusive: redeeming 300 s after issue still works, while 300.5 s
    // after issue fails with code_abgelaufen. A wrong verifier fails with nachweis_falsch even in
    // time.
    void codeEinloesen_data()
    {
        QTest::addColumn<bool>("richtigerNachweis");
        QTest::addColumn<double>("spaeter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("fehlercode");
        QTest::newRow("gleich") << true << 0.0 << 200 << QString();
        QTest::newRow("am Ende der Frist") << true << 300.0 << 200 << QString();
        QTest::newRow("nach der Frist") << true << 300.5 << 400 << QStringLiteral("code_abgelaufen");
        QTest::newRow("falscher Nachweis") << false << 0.0 << 400 << QStringLiteral("nachweis_falsch");
    }

    void codeEinloesen()
    {
        QFETCH(bool, richtigerNachweis);
        QFETCH(double, spaeter);
        QFETCH(int, status);
        QFETCH(QString, fehlercode);
        const QString code = codeHolen();
        // The codes handed out are 43 characters long.
        QCOMPARE(code.size(), 43);
        // Moves the portal's clock forward by spaeter seconds between issuing and redeeming.
        zeit->store(zeit->load() + spaeter);

        // A verifier of the right form whose challenge is another one.
        const std::string anderer(43, 'A');
        auto r = einloesen(code, richtigerNachweis ? rfcVerifier : anderer);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        const QJsonObject antwort = alsObjekt(r->body);
        if (status == 200) {
            // A redeemed code logs into the company with id 1, and the token it yields works at
            // /ich.
            QCOMPARE(antwort["tenant"]["id"].toInteger(), 1);
            auto ich = klient->Get("/api/v1/ich", mitToken(antwort["token"].toString()));
            QVERIFY(ich);
            QCOMPARE(ich->status, 200);
        } else {
            QCOMPARE(antwort["code"].toString(), fehlercode);
        }
        // Every code counts once, whatever became of the first attempt.
        r = einloesen(code, rfcVerifier);
        QVERIFY(r);
        // Even after a successful first try, the same code is refused with code_ungueltig.
        QCOMPARE(r->status, 400);
        QCOMPARE(alsObjekt(r->body)["code"].toString(), QStringLiteral("code_ungueltig"));
    }

    void verbindenSeiteNenntGeraetUndFirma()
    {
        // state decodes to "a+b c", and geraet decodes to a name containing <, & and >. The page
        // must show that name HTML-escaped, never as raw markup.
        auto r = klient->Get("/rechner/verbinden?state=a%2Bb%20c&code_challenge=" + rfcChallenge
                             + "&code_challenge_method=S256&geraet=%3CErikas%20%26%20PC%3E");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QString seite = QString::fromStdString(r->body);
        QVERIFY(seite.contains(QStringLiteral("&lt;Erikas &amp; PC&gt;")));
        QVERIFY(!seite.contains(QStringLiteral("<Erikas")));
        // The page also names the company being connected and offers the confirm button.
        QVERIFY(seite.contains(QStringLiteral("Muster GmbH")));
        QVERIFY(seite.contains(QStringLiteral(">Verbinden</button>")));

        // Confirming sends the browser back to quib with code and state.
        r = klient->Post("/rechner/verbinden",
                         "state=a%2Bb+c&code_challenge=" + rfcChallenge + "&code_challenge_method=S256&geraet=PC",
                         "application/x-www-form-urlencoded");
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        const QString ort = QString::fromStdString(r->get_header_value("Location"));
        QVERIFY2(ort.startsWith(QLatin1String("quib://verbinden?code=")), qPrintable(ort));
        const QUrlQuery abfrage{QUrl(ort)};
        // In the form body, "+" means a space and %2B a plus, so the state round-trips to "a+b c"
        // in the callback.
        QCOMPARE(abfrage.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("a+b c"));
        // The code from the confirm page redeems just like one from codeHolen.
        r = einloesen(abfrage.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), rfcVerifier);
        QVERIFY(r);
        QCOMPARE(r->status, 200);

        // Only S256 with a well-formed challenge opens the page.
        for (const std::string &falsch : std::vector<std::string>
             {"state=s&code_challenge=" + rfcChallenge + "&code_challenge_method=plain",
              "state=s&code_challenge=kurz&code_challenge_method=S256",
              "code_challenge=" + rfcChallenge + "&code_challenge_method=S256"}) {
            // A plain method instead of S256, a challenge that is too short, and a missing state
            // each get 400.
            r = klient->Get("/rechner/verbinden?" + falsch);
            QVERIFY(r);
            QCOMPARE(r->status, 400);
        }
    }

    void hochgeladeneBelegeLandenInDerAblage()
    {
        const QString token = portal->tokenFuer(firma);
        // Two files in one request give one result each, in the order sent.
        auto r = hochladen(*klient, token, {{"a.pdf", "%PDF eins"}, {"b.pdf", "%PDF zwei"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonArray ergebnisse = alsObjekt(r->body)["results"].toArray();
        QCOMPARE(ergebnisse.size(), 2);
        QCOMPARE(ergebnisse[0]["status"].toString(), QStringLiteral("angenommen"));
        QCOMPARE(ergebnisse[0]["name"].toString(), QStringLiteral("a.pdf"));
        // sha256 is the hex SHA-256 of the file's bytes.
        QCOMPARE(ergebnisse[0]["sha256"].toString(),
                 QString::fromLatin1(QCryptographicHash::hash("%PDF eins", QCryptographicHash::Sha256).toHex()));
        const qint64 idA = ergebnisse[0]["id"].toInteger();

        // The same content again is a duplicate of the receipt filed before.
        r = hochladen(*klient, token, {{"anders.pdf", "%PDF eins"}});
        QVERIFY(r);
        // The same bytes under another name give status dublette with the first receipt's id, and
        // nothing new is filed, as the count of 2 below shows.
        const QJsonObject dublette = alsObjekt(r->body)["results"].toArray()[0].toObject();
        QCOMPARE(dublette["status"].toString(), QStringLiteral("dublette"));
        QCOMPARE(dublette["id"].toInteger(), idA);

        const auto ablage = portal->ablage(firma);
        QCOMPARE(ablage.size(), 2);
        QCOMPARE(ablage[0].id, idA);
        QCOMPARE(ablage[0].inhalt, QByteArray("%PDF eins"));
        QCOMPARE(ablage[0].mime, QStringLiteral("application/pdf"));
        QCOMPARE(ablage[0].datum, QStringLiteral("2024-03-15"));
        // Newly filed receipts get the status pruefen.
        QCOMPARE(ablage[0].status, QStringLiteral("pruefen"));

        // The log holds the parts as received.
        const auto log = portal->anfragen(QStringLiteral("belege"));
        // Each of the two upload requests is logged once; log[0] is the first.
        QCOMPARE(log.size(), 2);
        // The first upload's parts: a field named quelle, then the two files.
        QCOMPARE(log[0].teile.size(), 3);
        QCOMPARE(log[0].teile[0].name, QByteArray("quelle"));
        QCOMPARE(log[0].teile[1].dateiname, QByteArray("a.pdf"));
        QCOMPARE(log[0].teile[2].inhalt, QByteArray("%PDF zwei"));
        // The whole body is logged byte for byte, exactly as mehrteil built it with the boundary
        // quib-TEST.
        QCOMPARE(log[0].inhalt, QByteArray::fromStdString(mehrteil("quib-TEST", {{"a.pdf", "%PDF eins"},
                                                                                 {"b.pdf", "%PDF zwei"}})));
        QCOMPARE(log[0].status, 200);
        QCOMPARE(log[0].kopf("Content-Type"), QByteArray("multipart/form-data; boundary=quib-TEST"));
        QCOMPARE(log[0].kopf("Authorization"), QByteArray("Bearer " + token.toUtf8()));
        // Only headers the client sent are logged, and REMOTE_ADDR is not among them.
        QVERIFY(!log[0].kopf("REMOTE_ADDR"));
    }

    void belegeLehntNachRegelnAb()
    {
        // A rule has a name pattern, an optional content substring and a reason. This first rule
        // matches any name ending in .exe.
        portal->lehneAb({QStringLiteral("\\.exe$"), {}, QStringLiteral("Programme nehmen wir nicht an.")});
        // The second rule needs both a name starting with scan and GEHEIM in the content, so
        // scan1.pdf is refused while scan2.pdf, containing "%PDF offen", is accepted.
        portal->lehneAb({QStringLiteral("^scan"), "GEHEIM", QStringLiteral("Nicht lesbar.")});
        auto r = hochladen(*klient, portal->tokenFuer(firma),
                           {{"tool.exe", "MZ"}, {"scan1.pdf", "%PDF GEHEIM"}, {"scan2.pdf", "%PDF offen"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonArray e = alsObjekt(r->body)["results"].toArray();
        QCOMPARE(e[0]["status"].toString(), QStringLiteral("abgelehnt"));
        QCOMPARE(e[0]["grund"].toString(), QStringLiteral("Programme nehmen wir nicht an."));
        // Rejected files get a reason but no id.
        QVERIFY(!e[0].toObject().contains(QStringLiteral("id")));
        QCOMPARE(e[1]["grund"].toString(), QStringLiteral("Nicht lesbar."));
        QCOMPARE(e[2]["status"].toString(), QStringLiteral("angenommen"));
        // Of the three files only scan2.pdf is filed, and the request as a whole still answers
        // 200.
        QCOMPARE(portal->ablage(firma).size(), 1);
    }

    // Bodies that are not a complete multipart form: no boundary parameter, another content type,
    // a part without a closing boundary, and a part head without its blank line.
    void belegeVerlangtGueltigenMehrteil_data()
    {
        QTest::addColumn<QByteArray>("inhaltstyp");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::newRow("ohne Grenze") << QByteArray("multipart/form-data") << QByteArray("--x\r\n\r\n--x--\r\n");
        QTest::newRow("kein Mehrteil") << QByteArray("application/json") << QByteArray("{}");
        QTest::newRow("abgeschnitten") << QByteArray("multipart/form-data; boundary=x")
                                       << QByteArray("--x\r\nContent-Disposition: form-data; name=\"files[]\""
                                                     "\r\n\r\n%PDF ohne Ende");
        QTest::newRow("Kopf ohne Ende") << QByteArray("multipart/form-data; boundary=x")
                                        << QByteArray("--x\r\nContent-Disposition: form-data");
    }

    void belegeVerlangtGueltigenMehrteil()
    {
        QFETCH(QByteArray, inhaltstyp);
        QFETCH(QByteArray, inhalt);
        auto r = klient->Post("/api/v1/belege", mitToken(portal->tokenFuer(firma)), inhalt.toStdString(),
                              inhaltstyp.constData());
        QVERIFY(r);
        // Each one is refused with 400 and a message, and nothing is filed.
        QCOMPARE(r->status, 400);
        QVERIFY(!alsObjekt(r->body)["message"].toString().isEmpty());
        QVERIFY(portal->ablage(firma).isEmpty());
    }

    void ablageBlaettertUndMeldetAenderungen()
    {
        // Two entries per page with five receipts make three pages, holding 2, 2 and 1.
        portal->setzeSeitengroesse(2);
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i) {
            Testportal::Dokument d;
            d.name = QStringLiteral("b%1.pdf").arg(i);
            d.inhalt = "%PDF " + QByteArray::number(i);
            ids.append(portal->legeAb(firma, d));
        }
        const QString token = portal->tokenFuer(firma);
        QList<qint64> gesehen;
        QString marke;
        for (int seite = 1; seite <= 3; ++seite) {
            const QJsonObject s = ablageseite(token, seite);
            QCOMPARE(s["seite"].toInt(), seite);
            QCOMPARE(s["seiten"].toInt(), 3);
            for (const QJsonValue &e : s["eintraege"].toArray())
                gesehen.append(e["id"].toInteger());
            // Keeps the marker of the last page read, the one a client would store after paging
            // through.
            marke = s["marke"].toString();
        }
        QCOMPARE(gesehen, ids);

        // Changes after the marker: one changed, one removed, one new.
        const auto vorher = portal->dokument(firma, QStringLiteral("beleg"), ids[1]);
        QVERIFY(vorher);
        const QString alterStempel = vorher->geaendert.value_or(QString());
        Testportal::Dokument geaendert = *vorher;
        geaendert.status = QStringLiteral("erledigt");
        QVERIFY(portal->aendere(firma, geaendert));
        QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), ids[3]));
        Testportal::Dokument rechnung;
        rechnung.art = QStringLiteral("rechnung");
        rechnung.inhalt = "%PDF R";
        const qint64 rid = portal->legeAb(firma, rechnung);

        // Since the marker, the listing holds only the changed receipt and the new invoice, on one
        // page and in that order. The removed receipt appears in entfernt as "beleg:" followed by
        // its id.
        QJsonObject s = ablageseite(token, 1, marke);
        QCOMPARE(s["seiten"].toInt(), 1);
        const QJsonArray eintraege = s["eintraege"].toArray();
        QCOMPARE(eintraege.size(), 2);
        QCOMPARE(eintraege[0]["id"].toInteger(), ids[1]);
        QCOMPARE(eintraege[0]["status"].toString(), QStringLiteral("erledigt"));
        // The change stamp of the altered receipt must compare greater, as a string, than its old
        // one.
        QVERIFY(eintraege[0]["geaendert"].toString() > alterStempel);
        QCOMPARE(eintraege[1]["art"].toString(), QStringLiteral("rechnung"));
        QCOMPARE(eintraege[1]["id"].toInteger(), rid);
        QCOMPARE(s["entfernt"].toArray(), QJsonArray{QStringLiteral("beleg:%1").arg(ids[3])});
        const QString neueMarke = s["marke"].toString();
        QVERIFY(neueMarke != marke);
        // With the new marker nothing has changed since, so both lists are empty.
        s = ablageseite(token, 1, neueMarke);
        QVERIFY(s["eintraege"].toArray().isEmpty());
        QVERIFY(s["entfernt"].toArray().isEmpty());

        // Unknown and expired markers are answered with 410.
        auto r = klient->Get("/api/v1/ablage?seite=1&seit=gibtsnicht", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 410);
        // verfalleMarken expires the company's markers, so even the fresh one is now refused with
        // marke_abgelaufen.
        portal->verfalleMarken(firma);
        r = klient->Get("/api/v1/ablage?seite=1&seit=" + QUrl::toPercentEncoding(neueMarke).toStdString(),
                        mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 410);
        QCOMPARE(alsObjekt(r->body)["code"].toString(), QStringLiteral("marke_abgelaufen"));
    }

    void ablageMarkeBleibtBisZurAenderung_data()
    {
        QTest::addColumn<QString>("aenderung");
        QTest::addColumn<QString>("gemeldet"); // "eintraege" or "entfernt"
        QTest::newRow("geaendert") << "geaendert" << "eintraege";
        QTest::newRow("neu") << "neu" << "eintraege";
        QTest::newRow("entfernt") << "entfernt" << "entfernt";
    }

    void ablageMarkeBleibtBisZurAenderung()
    {
        QFETCH(QString, aenderung);
        QFETCH(QString, gemeldet);
        // One entry per page and two receipts: page 2 is the last, and its marker is the one kept.
        portal->setzeSeitengroesse(1);
        const QList<qint64> ids = legeBelegeAb(2);
        const QString token = portal->tokenFuer(firma);
        const QString marke = ablageseite(token, 2)["marke"].toString();
        QVERIFY(!marke.isEmpty());

        // Nothing changed since: the same marker, request after request.
        for (int i = 0; i < 2; ++i) {
            const QJsonObject s = ablageseite(token, 1, marke);
            QCOMPARE(s["marke"].toString(), marke);
            QVERIFY(s["eintraege"].toArray().isEmpty());
            QVERIFY(s["entfernt"].toArray().isEmpty());
        }

        if (aenderung == QLatin1String("geaendert")) {
            auto d = portal->dokument(firma, QStringLiteral("beleg"), ids[0]);
            QVERIFY(d);
            d->status = QStringLiteral("erledigt");
            QVERIFY(portal->aendere(firma, *d));
        } else if (aenderung == QLatin1String("neu")) {
            Testportal::Dokument d;
            d.inhalt = "%PDF neu";
            portal->legeAb(firma, d);
        } else {
            QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), ids[0]));
        }

        // A change afterwards: a new marker, and the change since the old one.
        const QJsonObject s = ablageseite(token, 1, marke);
        const QString neueMarke = s["marke"].toString();
        QVERIFY(!neueMarke.isEmpty());
        QVERIFY(neueMarke != marke);
        // Each kind of change is reported exactly once: a changed or new receipt under eintraege,
        // a removal under entfernt.
        QCOMPARE(s[gemeldet].toArray().size(), 1);
        // The new marker is stable in its turn, and the old one still works.
        QCOMPARE(ablageseite(token, 1, neueMarke)["marke"].toString(), neueMarke);
        // The old marker keeps working and reports the same single change.
        QCOMPARE(ablageseite(token, 1, marke)[gemeldet].toArray().size(), 1);
    }

    void ablageSeitenBleibenBeiAenderungStabil()
    {
        // Four receipts, two per page.
        portal->setzeSeitengroesse(2);
        const QList<qint64> ids = legeBelegeAb(4);
        const QString token = portal->tokenFuer(firma);
        const QJsonObject eins = ablageseite(token, 1);
        // The first document is removed while the client pages on: page 2
        // still comes from the listing of page 1, and the removal follows
        // with the marker of this listing.
        QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), ids[0]));
        const QJsonObject zwei = ablageseite(token, 2);
        // Page 2 still starts with ids[2]. Recomputed after the removal, the remaining ids[1],
        // ids[2] and ids[3] would put ids[3] first on page 2.
        QCOMPARE(zwei["eintraege"].toArray().at(0)["id"].toInteger(), ids[2]);
        // Both pages belong to one listing, so they carry the same marker.
        QCOMPARE(zwei["marke"].toString(), eins["marke"].toString());
        const QJsonObject danach = ablageseite(token, 1, zwei["marke"].toString());
        QCOMPARE(danach["entfernt"].toArray(), QJsonArray{QStringLiteral("beleg:%1").arg(ids[0])});
    }

    // In dokumenteLaden, placeholders in braces become ids. The rows cover a receipt and an
    // invoice under their own paths, an invoice id under the receipt path, an unknown id, a
    // non-numeric id, another company's receipt, and a request without a token.
    void dokumenteLaden_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<bool>("mitToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::newRow("Beleg") << QStringLiteral("belege/{beleg}/original") << true << 200 << QByteArray("%PDF beleg");
        QTest::newRow("Rechnung") << QStringLiteral("rechnungen/{rechnung}/pdf") << true << 200
                                  << QByteArray("%PDF rechnung");
        QTest::newRow("Rechnung als Beleg") << QStringLiteral("belege/{rechnung}/original") << true << 404 << QByteArray();
        QTest::newRow("unbekannt") << QStringLiteral("belege/99999/original") << true << 404 << QByteArray();
        QTest::newRow("keine Zahl") << QStringLiteral("belege/x1/original") << true << 404 << QByteArray();
        QTest::newRow("andere Firma") << QStringLiteral("belege/{fremd}/original") << true << 404 << QByteArray();
        QTest::newRow("ohne Token") << QStringLiteral("belege/{beleg}/original") << false << 401 << QByteArray();
    }

    void dokumenteLaden()
    {
        QFETCH(QString, pfad);
        QFETCH(bool, mitToken);
        QFETCH(int, status);
        QFETCH(QByteArray, inhalt);
        Testportal::Dokument beleg;
        beleg.id = 40;
        beleg.mime = QStringLiteral("application/pdf");
        beleg.inhalt = "%PDF beleg";
        Testportal::Dokument rechnung;
        rechnung.art = QStringLiteral("rechnung");
        rechnung.id = 41;
        rechnung.inhalt = "%PDF rechnung";
        Testportal::Firma f;
        f.id = 2;
        // A second company, with id 2 and one receipt of its own, which the first company's token
        // must not reach; that receipt is answered like an unknown id, with 404.
        const int fremde = portal->neueFirma(f);
        Testportal::Dokument fremd;
        fremd.inhalt = "%PDF fremd";
        const qint64 fremdId = portal->legeAb(fremde, fremd);
        portal->legeAb(firma, beleg);
        portal->legeAb(firma, rechnung);

        // replace returns the string itself, so the three replacements chain on pfad.
        pfad.replace(QStringLiteral("{beleg}"), QStringLiteral("40"))
            .replace(QStringLiteral("{rechnung}"), QStringLiteral("41"))
            .replace(QStringLiteral("{fremd}"), QString::number(fremdId));
        const std::string ziel = "/api/v1/" + pfad.toStdString();
        // ::mitToken reaches the helper function, because the local bool mitToken hides its name.
        auto r = mitToken ? klient->Get(ziel, ::mitToken(portal->tokenFuer(firma))) : klient->Get(ziel);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        if (status == 200)
            QCOMPARE(QByteArray::fromStdString(r->body), inhalt);
        // Content-Type is checked only for receipts, whose mime was set to application/pdf above.
        if (pfad.startsWith(QLatin1String("belege")) && status == 200)
            QCOMPARE(r->get_header_value("Content-Type"), std::string("application/pdf"));
    }

    void fehlerMeldenNimmtTextUnverfaelscht()
    {
        // The message percent-encodes &, =, +, ; and a UTF-8 character. The stored text must be
        // exactly the decoded one, with %2B read as a plus and not as a space.
        auto r = klient->Post("/api/v1/fehler-melden",
                              "message=a%20%26%20b%20%3D%20c%20%2B%20d%3B%20%C3%A4&page=desktop-linux", formular);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QString code = alsObjekt(r->body)["code"].toString();
        QVERIFY(!code.isEmpty());
        const auto meldungen = portal->fehlermeldungen();
        QCOMPARE(meldungen.size(), 1);
        QCOMPARE(meldungen[0].text, QStringLiteral("a & b = c + d; ä"));
        QCOMPARE(meldungen[0].seite, QStringLiteral("desktop-linux"));
        // The code returned to the sender is the one stored with the report.
        QCOMPARE(meldungen[0].code, code);
        // The request log decodes the form value to the same text.
        QCOMPARE(portal->anfragen(QStringLiteral("fehler-melden"))[0].formularwert(QStringLiteral("message")),
                 QStringLiteral("a & b = c + d; ä"));
    }
};

QTEST_GUILESS_MAIN(TestportalTest)
#include "TestportalTest.moc"
