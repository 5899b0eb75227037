/*
 * Runs PortalClient against Testportal, a local server that records each request and can be made
 * to misbehave through stoere and a Stoerung. Each test gets a fresh portal and client from init;
 * portal, token and ordner come from the Portalumgebung base. warte runs a coroutine task to its
 * end and rethrows its exception, so failures arrive as ApiFehler, DekodierFehler or
 * std::system_error. The tests cover headers and form encoding, decoding of accounts, listings and
 * error bodies, timeouts, lost connections, downloads to disk and choice of base address.
 */
#include "DekodierFehler.h"
#include "Testportal.h"
#include "hilfen/Dateiinhalt.h"
#include "hilfen/KleinesDateisystem.h"
#include "hilfen/Portalumgebung.h"
#include "hilfen/Warte.h"
#include "upload/ApiFehler.h"
#include "upload/PortalClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <system_error>

using namespace quib;
using namespace quib::test;
using namespace std::chrono_literals;

// Lets std::optional<QString> serve as a QTest data column, which several tables use for absent
// values.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Stoerung = Testportal::Stoerung;

// Runs one operation of the client; the rows of a table name it.
QCoro::Task<void> fuehreAus(PortalClient &client, const QString &operation, const QString &token,
                            const QString &ordner)
{
    // Calls each operation with fixed arguments; only token and folder come from the caller, and
    // ladeHoch sends an empty list.
    if (operation == QLatin1String("anmelden"))
        co_await client.anmelden(QStringLiteral("erika@example.de"), QStringLiteral("geheim"), QStringLiteral("Rechner"));
    else if (operation == QLatin1String("loeseEin"))
        co_await client.loeseEin(QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("Rechner"));
    else if (operation == QLatin1String("ich"))
        co_await client.ich(token);
    else if (operation == QLatin1String("ladeHoch"))
        co_await client.ladeHoch({}, token);
    else if (operation == QLatin1String("ablage"))
        co_await client.ablage(token, 1, std::nullopt);
    else if (operation == QLatin1String("original"))
        co_await client.original(QStringLiteral("beleg"), 1, token, ordner + QStringLiteral("/ziel.pdf"));
    else if (operation == QLatin1String("abmelden"))
        co_await client.abmelden(token);
    else if (operation == QLatin1String("meldeFehler"))
        co_await client.meldeFehler(QStringLiteral("Etwas ging schief."));
    else
        qFatal("unbekannte Operation");
}

// The endpoint an operation of the table above talks to.
QString endpunkt(const QString &operation)
{
    if (operation == QLatin1String("anmelden"))
        return QStringLiteral("anmelden");
    if (operation == QLatin1String("loeseEin"))
        return QStringLiteral("anmelden-code");
    if (operation == QLatin1String("ladeHoch"))
        return QStringLiteral("belege");
    if (operation == QLatin1String("original"))
        return QStringLiteral("belege/1/original");
    if (operation == QLatin1String("meldeFehler"))
        return QStringLiteral("fehler-melden");
    // ich, ablage and abmelden use their own name as endpoint.
    return operation;
}

// The default content only begins like a PDF; tests that check downloaded bytes pass their own.
Testportal::Dokument dokument(const QString &art, qint64 id, QByteArray inhalt = "%PDF-1.4")
{
    Testportal::Dokument d;
    d.art = art;
    d.id = id;
    d.name = QStringLiteral("Dokument %1.pdf").arg(id);
    d.inhalt = std::move(inhalt);
    return d;
}

} // namespace

// Portalumgebung supplies the portal, token and folder members and the setup and teardown helpers.
class PortalClientTest : public QObject, Portalumgebung {
    Q_OBJECT

    std::unique_ptr<PortalClient> client;

    // Runs the task and returns the ApiFehler it throws. If none is thrown, the test is marked
    // failed and a placeholder with status -99 is returned so the caller can go on. Other
    // exception types pass through.
    ApiFehler erwarteApiFehler(QCoro::Task<void> task)
    {
        try {
            warte(std::move(task));
        } catch (const ApiFehler &fehler) {
            return fehler;
        }
        QTest::qFail("kein ApiFehler", __FILE__, __LINE__);
        return ApiFehler(-99, QString());
    }

    // Bytes that repeat only after 251, so a lost or doubled piece shows.
    static QByteArray muster(qsizetype groesse)
    {
        QByteArray inhalt(groesse, '\0');
        for (qsizetype i = 0; i < groesse; ++i)
            inhalt[i] = char(i * 13 % 251);
        return inhalt;
    }

private slots:
    void init()
    {
        Testportal::Firma firma;
        firma.id = 7;
        // These four values come back in the account's speicher in anmeldenUndIch.
        firma.speicher = Testportal::Speicher{1234, 5000, QStringLiteral("knapp"), QStringLiteral("1 KB von 5 KB")};
        // richteEin must succeed before the client is made, since the client points at this
        // portal's API base.
        QVERIFY(richteEin(firma));
        // The first limit ends a request whose answer does not come in time. The second bounds the
        // whole exchange, even while data keeps flowing.
        client = std::make_unique<PortalClient>(QUrl(portal->apiBasis()), PortalClient::Sitzung{5s, 60s});
    }

    void cleanup()
    {
        // The client is dropped before the environment is torn down.
        client.reset();
        raeumeAuf();
    }

    void koepfeJederAnfrage_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("methode");
        QTest::addColumn<bool>("mitToken");
        // An empty optional in this column or the next means the header must be absent.
        QTest::addColumn<std::optional<QString>>("accept");
        QTest::addColumn<std::optional<QString>>("inhaltstyp");
        const std::optional<QString> json = QStringLiteral("application/json");
        const std::optional<QString> formular = QStringLiteral("application/x-www-form-urlencoded; charset=utf-8");
        const std::optional<QString> keiner;
        QTest::newRow("anmelden") << "anmelden" << QByteArray("POST") << false << json << formular;
        QTest::newRow("loeseEin") << "loeseEin" << QByteArray("POST") << false << json << formular;
        QTest::newRow("ich") << "ich" << QByteArray("GET") << true << json << keiner;
        QTest::newRow("ablage") << "ablage" << QByteArray("GET") << true << json << keiner;
        // The download asks for no Accept type, and only the form posts send a body type.
        QTest::newRow("original") << "original" << QByteArray("GET") << true << keiner << keiner;
        QTest::newRow("abmelden") << "abmelden" << QByteArray("POST") << true << json << keiner;
        QTest::newRow("meldeFehler") << "meldeFehler" << QByteArray("POST") << false << json << formular;
    }

    void koepfeJederAnfrage()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, methode);
        QFETCH(bool, mitToken);
        QFETCH(std::optional<QString>, accept);
        QFETCH(std::optional<QString>, inhaltstyp);
        // Lays down document 1, so original has something to fetch.
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 1));
        try {
            warte(fuehreAus(*client, operation, token, ordner->path()));
        } catch (const ApiFehler &) {
            // Only the request matters here (the code exchange fails).
        }
        const auto anfragen = portal->anfragen(endpunkt(operation));
        // Exactly one request per operation: no retry and no extra call.
        QCOMPARE(anfragen.size(), 1);
        const Testportal::Anfrage &a = anfragen.first();
        QCOMPARE(a.methode, methode);
        QCOMPARE(a.pfad, QStringLiteral("/api/v1/") + endpunkt(operation));
        const auto text = [](const std::optional<QByteArray> &kopf) -> std::optional<QString> {
            if (!kopf)
                return std::nullopt;
            return QString::fromUtf8(*kopf);
        };
        QCOMPARE(text(a.kopf("Accept")), accept);
        QCOMPARE(text(a.kopf("Content-Type")), inhaltstyp);
        if (mitToken)
            QCOMPARE(text(a.kopf("Authorization")), std::optional<QString>(QStringLiteral("Bearer ") + token));
        else
            QVERIFY(!a.kopf("Authorization"));
        // No request carries a Cookie header, with or without a token.
        QVERIFY(!a.kopf("Cookie"));
    }

    void formularKodiertSonderzeichen()
    {
        // Both values are full of characters that separate or encode form fields.
        const QString email = QStringLiteral("a&b=c+d;e f@x.de");
        const QString passwort = QStringLiteral("p w&=+;ä/?~");
        try {
            warte(client->anmelden(email, passwort, QStringLiteral("Mein Rechner (Linux)")));
        } catch (const ApiFehler &) {
            // wrong credentials; the body is what counts
        }
        const auto anfragen = portal->anfragen(QStringLiteral("anmelden"));
        QCOMPARE(anfragen.size(), 1);
        const QByteArray inhalt = anfragen.first().inhalt;
        // &, =, +, ; and space are percent-encoded, with space as %20 rather than +, so no field
        // boundary can be misread. @ stays as it is.
        QVERIFY2(inhalt.contains("email=a%26b%3Dc%2Bd%3Be%20f@x.de"), inhalt.constData());
        // ä goes out as its UTF-8 bytes, while /, ? and ~ stay unencoded.
        QVERIFY2(inhalt.contains("password=p%20w%26%3D%2B%3B%C3%A4/?~"), inhalt.constData());
        QVERIFY2(inhalt.contains("geraet=Mein%20Rechner%20(Linux)"), inhalt.constData());
        // Three fields give exactly two separators, so no & from a value went out raw.
        QCOMPARE(inhalt.count('&'), 2);
        // Decoding the body on the portal side yields the exact original values.
        QCOMPARE(anfragen.first().formularwert(QStringLiteral("email")), std::optional<QString>(email));
        QCOMPARE(anfragen.first().formularwert(QStringLiteral("password")), std::optional<QString>(passwort));
    }

    void anmeldenUndIch()
    {
        const Portal::Anmeldung anmeldung = warte(
            client->anmelden(QStringLiteral("erika@example.de"), QStringLiteral("geheim"), QStringLiteral("Rechner")));
        QVERIFY(!anmeldung.token.isEmpty());
        // "7" is the id the firm got in init.
        QCOMPARE(anmeldung.konto.mandant(), QStringLiteral("7"));
        QCOMPARE(anmeldung.konto.user.email, QStringLiteral("erika@example.de"));

        const Konto konto = warte(client->ich(anmeldung.token));
        // ich returns the same account as the login answer.
        QCOMPARE(konto, anmeldung.konto);
        QCOMPARE(konto.tenant.name, std::optional<QString>(QStringLiteral("Muster GmbH")));
        QCOMPARE(konto.speicher,
                 std::optional(Konto::Speicher{1234, 5000, QStringLiteral("knapp"), QStringLiteral("1 KB von 5 KB")}));
    }

    void vorlaeufigeFirma()
    {
        Testportal::Firma ohneId;
        // Without an id the account has no tenant id, so the mandant is provisional and built from
        // the email.
        ohneId.id = std::nullopt;
        ohneId.email = QStringLiteral("Chef@Laden.de");
        const int nummer = portal->neueFirma(ohneId);
        const Konto konto = warte(client->ich(portal->tokenFuer(nummer)));
        // The mixed-case email is hashed in lowercase.
        const QByteArray digest = QCryptographicHash::hash("chef@laden.de", QCryptographicHash::Sha256);
        QCOMPARE(konto.mandant(), QStringLiteral("vorlaeufig-") + QString::fromLatin1(digest.left(8).toHex()));
    }

    void fehlermeldungDesPortals_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<QString>("meldung");
        QTest::addColumn<std::optional<QString>>("code");
        const QString allgemein = QStringLiteral("Das hat gerade nicht geklappt.");
        const std::optional<QString> keiner;
        // A field error wins over message, and the first message of the first field is taken. An
        // empty field list falls back to message; nulls and unusable bodies give the general text.
        QTest::newRow("feldfehler vor message")
            << QByteArray(R"({"errors":{"email":["A","B"]},"message":"C","code":"K"})") << "A"
            << std::optional<QString>(QStringLiteral("K"));
        QTest::newRow("leere feldliste") << QByteArray(R"({"errors":{"email":[]},"message":"C"})") << "C" << keiner;
        QTest::newRow("nur message und code") << QByteArray(R"({"message":"C","code":"K"})") << "C"
                                              << std::optional<QString>(QStringLiteral("K"));
        QTest::newRow("null ueberall") << QByteArray(R"({"errors":null,"message":null,"code":null})") << allgemein << keiner;
        QTest::newRow("leer") << QByteArray() << allgemein << keiner;
        QTest::newRow("kein json") << QByteArray("<html>Fehler</html>") << allgemein << keiner;
        QTest::newRow("json liste") << QByteArray(R"(["C"])") << allgemein << keiner;
        // A field of the wrong type anywhere in the body discards the whole body, so neither
        // message nor code is used.
        QTest::newRow("message falscher typ") << QByteArray(R"({"message":5,"code":"K"})") << allgemein << keiner;
        QTest::newRow("errors falscher typ") << QByteArray(R"({"errors":{"f":[1]},"message":"C","code":"K"})")
                                             << allgemein << keiner;
        // Invalid UTF-8 in the body has the same effect.
        QTest::newRow("ungueltiges utf8") << QByteArray("{\"message\":\"\xc3\x28\",\"code\":\"K\"}") << allgemein << keiner;
    }

    void fehlermeldungDesPortals()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(QString, meldung);
        QFETCH(std::optional<QString>, code);
        portal->stoere(QStringLiteral("ich"), Stoerung::antwort(400, inhalt));
        const ApiFehler fehler = erwarteApiFehler(fuehreAus(*client, QStringLiteral("ich"), token, {}));
        // The fourth argument is the timeout flag, which a status answer never sets.
        QCOMPARE(fehler, ApiFehler(400, meldung, code, false));
    }

    void statusfehler_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("ich 401") << "ich" << 401 << "Bitte melde dich an.";
        QTest::newRow("ich 403") << "ich" << 403 << "Verboten.";
        QTest::newRow("ich 422 mit results") << "ich" << 422 << "Ungültig.";
        // Qt reports 407 as a proxy failure; it is the portal's answer all the same.
        QTest::newRow("ich 407") << "ich" << 407 << "Erst am Proxy anmelden.";
        QTest::newRow("ladeHoch 407") << "ladeHoch" << 407 << "Erst am Proxy anmelden.";
        QTest::newRow("ablage 407") << "ablage" << 407 << "Die Ablage ließ sich nicht laden.";
        QTest::newRow("original 407") << "original" << 407 << "Das Original ließ sich nicht laden.";
        QTest::newRow("ladeHoch 413") << "ladeHoch" << 413 << "Zu groß.";
        QTest::newRow("ablage 403") << "ablage" << 403 << "Die Ablage ließ sich nicht laden.";
        QTest::newRow("original 401") << "original" << 401 << "Das Original ließ sich nicht laden.";
    }

    void statusfehler()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, meldung);
        // 401 comes from the portal itself on an unknown token; the other statuses are forced with
        // stoere.
        QString wessen = token;
        if (status == 401)
            wessen = QStringLiteral("falsch");
        else if (status == 403)
            portal->stoere(endpunkt(operation), Stoerung::antwort(403, R"({"message":"Verboten.","code":"verboten"})"));
        else if (status == 422)
            portal->stoere(endpunkt(operation), Stoerung::mitErgebnissen());
        else if (status == 407)
            portal->stoere(endpunkt(operation),
                           Stoerung::antwort(407, R"({"message":"Erst am Proxy anmelden.","code":"proxy"})"));
        else
            portal->stoere(endpunkt(operation), Stoerung::antwort(413, R"({"message":"Zu groß."})"));
        const ApiFehler fehler = erwarteApiFehler(fuehreAus(*client, operation, wessen, ordner->path()));
        QCOMPARE(fehler.status, status);
        // For ablage and original the message is a fixed text of the operation, whatever the body
        // says.
        QCOMPARE(fehler.meldung, meldung);
        QVERIFY(!fehler.zeitgrenze);
        // Only the request core passes the portal's code on.
        const bool ueberSende = operation == QLatin1String("ich") || operation == QLatin1String("ladeHoch");
        // For example, ich 403 carries a code, while ablage 403 and ladeHoch 413 (whose body has
        // none) do not.
        QCOMPARE(fehler.code.has_value(), ueberSende && status != 413 && status != 422);
    }

    void fehlerantwortOhneQtWarnung_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("ablage 401") << "ablage" << 401;
        QTest::newRow("original 401") << "original" << 401;
        QTest::newRow("ablage 403") << "ablage" << 403;
        QTest::newRow("original 404") << "original" << 404;
    }

    // An error answer whose body nobody reads ends the exchange without Qt
    // complaining on stderr about a reply that failed twice.
    void fehlerantwortOhneQtWarnung()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        // Any Qt warning about the reply or about a call allowed only once fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QNetworkReply|only be called once")));
        const QString wessen = status == 401 ? QStringLiteral("falsch") : token;
        // Whether Qt has the error status in hand when our stop comes is a
        // matter of its network thread: asked often enough, the order that
        // makes the noise turns up.
        for (int i = 0; i < 40; ++i) {
            // The fault is set anew each round, as every round makes a new request. 401 needs no
            // fault because the wrong token causes it.
            if (status == 403)
                portal->stoere(endpunkt(operation), Stoerung::antwort(403, R"({"message":"Verboten.","code":"verboten"})"));
            else if (status == 404)
                portal->stoere(endpunkt(operation), Stoerung::antwort(404, R"({"message":"Nicht da."})"));
            const ApiFehler fehler = erwarteApiFehler(fuehreAus(*client, operation, wessen, ordner->path()));
            QCOMPARE(fehler.status, status);
            // The queued stop of the reply runs before the next request.
            QCoreApplication::sendPostedEvents();
        }
    }

    void zeitgrenzeNurUeberDenAnfragekern_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("zeitgrenze");
        QTest::newRow("anmelden") << "anmelden" << true;
        QTest::newRow("ich") << "ich" << true;
        QTest::newRow("ladeHoch") << "ladeHoch" << true;
        QTest::newRow("ablage") << "ablage" << false;
        QTest::newRow("original") << "original" << false;
    }

    void zeitgrenzeNurUeberDenAnfragekern()
    {
        QFETCH(QString, operation);
        QFETCH(bool, zeitgrenze);
        // 100 ms is far below the 30 s delay, so the answer limit strikes first.
        PortalClient ungeduldig(QUrl(portal->apiBasis()), PortalClient::Sitzung{100ms, 60s});
        portal->stoere(endpunkt(operation), Stoerung::verzoegerung(30'000));
        const ApiFehler fehler = erwarteApiFehler(fuehreAus(ungeduldig, operation, token, ordner->path()));
        // Every operation yields status 0 and "Keine Verbindung.", but only anmelden, ich and
        // ladeHoch mark it as a timeout.
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung."), std::nullopt, zeitgrenze));
    }

    void gesamtzeitEndetAuchEinenFliessendenKoerper()
    {
        // Data keeps coming, so only the overall limit can end this.
        PortalClient client2(QUrl(portal->apiBasis()), PortalClient::Sitzung{60s, 300ms});
        // "*" matches any document id.
        portal->stoere(QStringLiteral("belege/*/original"), Stoerung::endlos());
        const ApiFehler fehler = erwarteApiFehler(
            client2.original(QStringLiteral("beleg"), 1, token, ordner->filePath(QStringLiteral("ziel.pdf"))));
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung.")));
        // The aborted download leaves nothing in the folder, not even a hidden partial file.
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void keineVerbindung_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("abbruch");
        // Each operation is tried once against a closed port and once with the connection cut.
        for (const char *operation : {"ich", "ladeHoch", "ablage", "original"}) {
            QTest::addRow("%s geschlossener port", operation) << operation << false;
            QTest::addRow("%s abbruch", operation) << operation << true;
        }
    }

    void keineVerbindung()
    {
        QFETCH(QString, operation);
        QFETCH(bool, abbruch);
        QUrl basis(portal->apiBasis());
        if (abbruch) {
            // The network layer sends a request once more when the
            // connection closes before any answer.
            for (int i = 0; i < 2; ++i)
                portal->stoere(endpunkt(operation), Stoerung::abbruch());
        }
        else
            basis.setPort(geschlossenerPort());
        PortalClient client2(basis, PortalClient::Sitzung{5s, 60s});
        const ApiFehler fehler = erwarteApiFehler(fuehreAus(client2, operation, token, ordner->path()));
        // Both ways end in the same status-0 error.
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung.")));
    }

    void abmeldenUndMeldeFehlerScheiternNie()
    {
        QUrl basis(portal->apiBasis());
        basis.setPort(geschlossenerPort());
        // This client uses the default session limits.
        PortalClient getrennt(basis);
        // abmelden returns normally even when the portal cannot be reached.
        warte(getrennt.abmelden(token));
        // meldeFehler returns no code instead of throwing, whether the portal is unreachable or
        // its answer is broken.
        QCOMPARE(warte(getrennt.meldeFehler(QStringLiteral("x"))), std::optional<QString>());

        portal->stoere(QStringLiteral("fehler-melden"), Stoerung::kaputtesJson());
        QCOMPARE(warte(client->meldeFehler(QStringLiteral("x"))), std::optional<QString>());
        portal->stoere(QStringLiteral("abmelden"), Stoerung::antwort(500, "kaputt"));
        warte(client->abmelden(token));
        // A 500 on logout is swallowed, and the token stays valid on the portal.
        QVERIFY(portal->tokenGueltig(token));
    }

    void abmeldenWiderruftDasToken()
    {
        warte(client->abmelden(token));
        // A successful logout makes the portal reject the token.
        QVERIFY(!portal->tokenGueltig(token));
    }

    void meldeFehlerSendetDie400ErstenZeichen()
    {
        QString text;
        for (int i = 0; i < 1000; ++i)
            text += QChar(u'a' + i % 26);
        // The cut falls right after this two-byte character, so a count in bytes would give a
        // different text.
        text[399] = QChar(0x00E4); // the 400th character is not ASCII
        const auto code = warte(client->meldeFehler(text));
        const auto meldungen = portal->fehlermeldungen();
        QCOMPARE(meldungen.size(), 1);
        // The first 400 characters are sent unchanged, the ä included.
        QCOMPARE(meldungen.first().text, text.left(400));
        QCOMPARE(meldungen.first().seite, QStringLiteral("desktop-linux"));
        // The returned code is the one the portal gave this report.
        QCOMPARE(code, std::optional<QString>(meldungen.first().code));
    }

    void ablageFragtSeiteUndMarke_data()
    {
        QTest::addColumn<std::optional<QString>>("seit");
        QTest::newRow("ohne marke") << std::optional<QString>();
        // A marker with spaces, +, &, =, ; and ä, which the query must carry unchanged.
        QTest::newRow("mit marke") << std::optional<QString>(QStringLiteral("m 1+2&x=3;ä"));
    }

    void ablageFragtSeiteUndMarke()
    {
        QFETCH(std::optional<QString>, seit);
        // The forced answer holds one entry on page 3 of 5 with a new marker.
        portal->stoere(QStringLiteral("ablage"), Stoerung::antwort(200, R"({"eintraege":[{"id":4}],"seite":3,"seiten":5,"marke":"m2"})"));
        const AblageSeite seite = warte(client->ablage(token, 3, seit));
        QCOMPARE(seite.seite, 3);
        // The answer's seiten becomes letzteSeite.
        QCOMPARE(seite.letzteSeite, 5);
        QCOMPARE(seite.marke, std::optional<QString>(QStringLiteral("m2")));
        QCOMPARE(seite.eintraege.size(), 1);

        const auto anfragen = portal->anfragen(QStringLiteral("ablage"));
        QCOMPARE(anfragen.size(), 1);
        QList<QPair<QString, QString>> erwartet{{QStringLiteral("seite"), QStringLiteral("3")}};
        if (seit)
            erwartet.append({QStringLiteral("seit"), *seit});
        // The query always holds seite, and holds seit only when a marker is given, in that order.
        // It decodes back to the exact marker.
        QCOMPARE(anfragen.first().abfrage, erwartet);
    }

    void ablageMitDemEchtenPortal()
    {
        portal->legeAb(0, dokument(QStringLiteral("rechnung"), 12));
        const AblageSeite seite = warte(client->ablage(token, 1, std::nullopt));
        QCOMPARE(seite.eintraege.size(), 1);
        // An entry's key joins art and id with a colon.
        QCOMPARE(seite.eintraege.first().schluessel(), QStringLiteral("rechnung:12"));
        QVERIFY(seite.marke);

        // After the portal's markers expire, the old marker is refused with 410.
        portal->verfalleMarken(0);
        // The wrapper turns the listing task into a Task<void> for erwarteApiFehler. Its arguments
        // are taken by value, so they live in the coroutine frame rather than in the temporary
        // lambda.
        const ApiFehler fehler = erwarteApiFehler([](PortalClient &c, QString t, QString m) -> QCoro::Task<void> {
            co_await c.ablage(t, 1, m);
        }(*client, token, *seite.marke));
        QCOMPARE(fehler, ApiFehler(410, QStringLiteral("Die Ablage ließ sich nicht laden.")));
    }

    void ablageDieNichtDekodiert()
    {
        portal->stoere(QStringLiteral("ablage"), Stoerung::antwort(200, "[]"));
        // A 200 answer holding a JSON array instead of an object throws DekodierFehler, not
        // ApiFehler.
        QVERIFY_THROWS_EXCEPTION(DekodierFehler, warte(client->ablage(token, 1, std::nullopt)));
    }

    void originalErsetztDasZiel_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("endpunkt");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::newRow("rechnung") << "rechnung" << "rechnungen/12/pdf" << QByteArray("%PDF Rechnung 12");
        QTest::newRow("beleg") << "beleg" << "belege/12/original" << QByteArray("%PDF Beleg 12");
        // Only the exact art "rechnung" uses the invoice endpoint; any other art, even "Rechnung",
        // is fetched from belege.
        QTest::newRow("andere art") << "Rechnung" << "belege/12/original" << QByteArray("%PDF Beleg 12");
    }

    void originalErsetztDasZiel()
    {
        QFETCH(QString, art);
        QFETCH(QString, endpunkt);
        QFETCH(QByteArray, inhalt);
        // Both documents share id 12, so the content shows which endpoint was used.
        portal->legeAb(0, dokument(QStringLiteral("rechnung"), 12, "%PDF Rechnung 12"));
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 12, "%PDF Beleg 12"));

        const QString ziel = ordner->filePath(QStringLiteral("ziel.pdf"));
        QFile alt(ziel);
        QVERIFY(alt.open(QIODevice::WriteOnly));
        // The old content is longer than the new, so a write in place that kept the old tail would
        // show.
        alt.write("ein viel längerer alter Inhalt, der ganz verschwinden muss");
        alt.close();

        warte(client->original(art, 12, token, ziel));
        QCOMPARE(lies(ziel), inhalt);
        // One request, and only to the expected endpoint.
        QCOMPARE(portal->anfragen(endpunkt).size(), 1);
        // No temporary file is left behind.
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ziel.pdf")});
    }

    void originalGroesserAlsJedeAntwortImSpeicher()
    {
        // Downloads go to disk, so the limit for answers read into memory
        // does not apply to them.
        QByteArray inhalt(20 * 1024 * 1024 + 1, '\0');
        for (qsizetype i = 0; i < inhalt.size(); ++i)
            inhalt[i] = char(i * 7 % 251);
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 5, inhalt));
        const QString ziel = ordner->filePath(QStringLiteral("gross.pdf"));
        warte(client->original(QStringLiteral("beleg"), 5, token, ziel));
        QVERIFY(lies(ziel) == inhalt);
    }

    void originalMitPruefsummeNimmtDieGeschriebenenBytes()
    {
        // Large enough to arrive in several pieces.
        const QByteArray inhalt = muster(3 * 1024 * 1024 + 17);
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 6, inhalt));
        const QString ziel = ordner->filePath(QStringLiteral("geprueft.pdf"));
        const std::optional<QString> pruefsumme =
            warte(client->originalMitPruefsumme(QStringLiteral("beleg"), 6, token, ziel));
        QVERIFY(lies(ziel) == inhalt);
        // The checksum is the lowercase hex SHA-256 of exactly the bytes written.
        QCOMPARE(pruefsumme,
                 std::optional<QString>(QString::fromLatin1(
                     QCryptographicHash::hash(inhalt, QCryptographicHash::Sha256).toHex())));
    }

    void originalAufVollerPlatteScheitertOhneReste()
    {
        const QByteArray inhalt = muster(2 * 1024 * 1024);
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 7, inhalt));
        const QString voll = ordner->filePath(QStringLiteral("voll"));
        QVERIFY(QDir().mkpath(voll));
        // A 256 KiB file system cannot hold the 2 MiB download, so the write must hit ENOSPC.
        KleinesDateisystem tmpfs(voll, 256 * 1024);
        if (!tmpfs.da())
            QSKIP("needs root to mount a small file system");
        try {
            warte(client->originalMitPruefsumme(QStringLiteral("beleg"), 7, token, voll + QStringLiteral("/ziel.pdf")));
            QFAIL("no error");
        } catch (const std::system_error &fehler) {
            // The error carries the system's error code unchanged.
            QCOMPARE(fehler.code().value(), ENOSPC);
        }
        // Nothing of the partial download remains.
        QCOMPARE(QDir(voll).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void originalFehlerLaesstDasZielStehen()
    {
        const QString ziel = ordner->filePath(QStringLiteral("ziel.pdf"));
        QFile alt(ziel);
        QVERIFY(alt.open(QIODevice::WriteOnly));
        alt.write("alt");
        alt.close();
        // Document 99 was never laid down, so the portal answers 404.
        const ApiFehler fehler = erwarteApiFehler(client->original(QStringLiteral("beleg"), 99, token, ziel));
        QCOMPARE(fehler, ApiFehler(404, QStringLiteral("Das Original ließ sich nicht laden.")));
        // The existing target keeps its content when the download fails.
        QCOMPARE(lies(ziel), QByteArray("alt"));
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ziel.pdf")});
    }

    void originalUeberEinemOrdner_data()
    {
        QTest::addColumn<bool>("mitInhalt");
        QTest::newRow("leerer ordner wird ersetzt") << false;
        QTest::newRow("ordner mit inhalt bleibt") << true;
    }

    void originalUeberEinemOrdner()
    {
        QFETCH(bool, mitInhalt);
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 3, "%PDF drei"));
        const QString ziel = ordner->filePath(QStringLiteral("ziel.pdf"));
        // The target path is a folder, not a file.
        QVERIFY(QDir().mkdir(ziel));
        const QString darin = ziel + QStringLiteral("/darin.txt");
        if (mitInhalt) {
            QFile neu(darin);
            QVERIFY(neu.open(QIODevice::WriteOnly));
            neu.write("bleibt");
            neu.close();
            // A folder with content is not removed; the download fails and the file inside
            // survives.
            QVERIFY_THROWS_EXCEPTION(std::system_error,
                                     warte(client->original(QStringLiteral("beleg"), 3, token, ziel)));
            QCOMPARE(lies(darin), QByteArray("bleibt"));
        } else {
            // An empty folder at the target is replaced by the downloaded file.
            warte(client->original(QStringLiteral("beleg"), 3, token, ziel));
            QCOMPARE(lies(ziel), QByteArray("%PDF drei"));
        }
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ziel.pdf")});
    }

    void originalInEinenFehlendenOrdner()
    {
        portal->legeAb(0, dokument(QStringLiteral("beleg"), 3));
        // A missing parent folder is not created, so the download throws.
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 warte(client->original(QStringLiteral("beleg"), 3, token,
                                                        ordner->filePath(QStringLiteral("fehlt/ziel.pdf")))));
    }

    void portalBasis_data()
    {
        QTest::addColumn<QString>("basis");
        QTest::addColumn<QString>("web");
        // Trailing "api", "v1" or "api/v1" components are stripped, leaving a root that ends in a
        // slash.
        QTest::newRow("api v1") << "https://p.example/api/v1" << "https://p.example/";
        QTest::newRow("api v1 mit schraegstrich") << "https://p.example/api/v1/" << "https://p.example/";
        QTest::newRow("nur api") << "https://p.example/x/api" << "https://p.example/x/";
        // Both trailing v1 components are removed.
        QTest::newRow("zweimal v1") << "https://p.example/x/v1/v1" << "https://p.example/x/";
        // Without such a component the URL stays as given, with no slash added.
        QTest::newRow("ohne") << "https://p.example/portal" << "https://p.example/portal";
        QTest::newRow("v1 vor anderem") << "https://p.example/v1/x" << "https://p.example/v1/x";
        // Only whole path components count, so "apiv1" stays.
        QTest::newRow("apiv1 ist kein api") << "https://p.example/apiv1" << "https://p.example/apiv1";
        QTest::newRow("mit port") << "http://127.0.0.1:8080/api/v1" << "http://127.0.0.1:8080/";
    }

    void portalBasis()
    {
        QFETCH(QString, basis);
        QFETCH(QString, web);
        QCOMPARE(PortalClient(QUrl(basis)).portalBasis().toString(), web);
    }

    void waehleBasis_data()
    {
        QTest::addColumn<std::optional<QString>>("umgebung");
        QTest::addColumn<QString>("gewaehlt");
        // The built-in address passed in, which waehleBasis returns whenever the environment value
        // is unset, empty or refused.
        const QString eingebaut = QStringLiteral("https://portal.quib.example/api/v1");
        QTest::newRow("nicht gesetzt") << std::optional<QString>() << eingebaut;
        QTest::newRow("leer") << std::optional<QString>(QString()) << eingebaut;
        QTest::newRow("https") << std::optional<QString>(QStringLiteral("https://anders.example/api/v1"))
                               << "https://anders.example/api/v1";
        // Plain http is accepted only for a loopback address written as a number, such as any
        // 127.x.x.x or [::1].
        QTest::newRow("http loopback") << std::optional<QString>(QStringLiteral("http://127.0.0.1:9000/api/v1"))
                                       << "http://127.0.0.1:9000/api/v1";
        QTest::newRow("http loopback 127.5") << std::optional<QString>(QStringLiteral("http://127.0.0.5/api/v1"))
                                             << "http://127.0.0.5/api/v1";
        QTest::newRow("http ipv6 loopback") << std::optional<QString>(QStringLiteral("http://[::1]:9000/api/v1"))
                                            << "http://[::1]:9000/api/v1";
        QTest::newRow("http fremd") << std::optional<QString>(QStringLiteral("http://anders.example/api/v1")) << eingebaut;
        // The name localhost is refused; only numeric loopback addresses pass.
        QTest::newRow("http localhost name") << std::optional<QString>(QStringLiteral("http://localhost/api/v1")) << eingebaut;
        QTest::newRow("http 127 als teil eines namens")
            << std::optional<QString>(QStringLiteral("http://127.0.0.1.example/api/v1")) << eingebaut;
        QTest::newRow("ftp") << std::optional<QString>(QStringLiteral("ftp://127.0.0.1/api/v1")) << eingebaut;
        // An https URL without a host, like the unparsable one below, falls back as well.
        QTest::newRow("ohne host") << std::optional<QString>(QStringLiteral("https:///api/v1")) << eingebaut;
        QTest::newRow("kaputt") << std::optional<QString>(QStringLiteral("https://[zz/api")) << eingebaut;
    }

    void waehleBasis()
    {
        QFETCH(std::optional<QString>, umgebung);
        QFETCH(QString, gewaehlt);
        QCOMPARE(PortalClient::waehleBasis(QStringLiteral("https://portal.quib.example/api/v1"), umgebung).toString(),
                 gewaehlt);
    }
};

// Runs the tests inside a QCoreApplication, whose event loop the network replies and coroutines
// need.
QTEST_GUILESS_MAIN(PortalClientTest)
#include "PortalClientTest.moc"
