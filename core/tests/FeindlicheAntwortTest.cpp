/*
 * Feeds PortalClient malformed, oversized, cut short, stalled, badly packed or redirecting HTTP
 * answers and checks that each operation fails in the expected way instead of handing back data.
 * Answers come either from the test portal, whose endpoints are disturbed with a Stoerung through
 * stoere, or from a RoherServer that sends raw bytes the test lays out itself. fuehreAus runs one
 * of four client operations by name and ausgang maps how it ended to an Ausgang, so table rows can
 * give operation and expected outcome as plain data. Several tests also seed ziel.pdf and verify
 * that a failed download leaves it untouched and adds no other file.
 */
#include "DekodierFehler.h"
#include "Testportal.h"
#include "hilfen/Portalumgebung.h"
#include "hilfen/RoherServer.h"
#include "hilfen/Warte.h"
#include "upload/ApiFehler.h"
#include "upload/PortalClient.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quib;
using namespace quib::test;
using namespace std::chrono_literals;

namespace {

using Stoerung = Testportal::Stoerung;

// The outcomes ausgang can report: a DekodierFehler was thrown, an ApiFehler was thrown, or, for
// ladeHoch only, the call returned with an empty result map.
enum class Ausgang { dekodierFehler, apiFehler, leereKarte };

// Runs one operation; the rows of a table name it.
QCoro::Task<void> fuehreAus(PortalClient &client, QString operation, QString token, QString ordner)
{
    if (operation == QLatin1String("ich")) {
        co_await client.ich(token);
    } else if (operation == QLatin1String("ablage")) {
        co_await client.ablage(token, 1, std::nullopt);
    } else if (operation == QLatin1String("original")) {
        // original writes to ziel.pdf in the test folder, the same file several tests seed
        // beforehand to see whether it gets replaced.
        co_await client.original(QStringLiteral("beleg"), 1, token, ordner + QStringLiteral("/ziel.pdf"));
    } else if (operation == QLatin1String("ladeHoch")) {
        // ladeHoch gets an empty list, so any result at all is unexpected; the logic_error is not
        // caught by ausgang and so fails the test.
        const Uploadergebnisse karte = co_await client.ladeHoch({}, token);
        if (!karte.empty())
            throw std::logic_error("unerwartete Ergebnisse");
    } else {
        // A misspelt operation in a data row aborts the run rather than passing silently.
        qFatal("unbekannte Operation");
    }
}

QString endpunkt(const QString &operation)
{
    if (operation == QLatin1String("ladeHoch"))
        return QStringLiteral("belege");
    if (operation == QLatin1String("original"))
        return QStringLiteral("belege/*/original");
    return operation;
}

} // namespace

// portal, token, ordner, richteEin and raeumeAuf are used here through the Portalumgebung base.
class FeindlicheAntwortTest : public QObject, Portalumgebung {
    Q_OBJECT

    // Which failure the operation ended with; fails the test on success.
    std::optional<Ausgang> ausgang(PortalClient &client, const QString &operation, ApiFehler *api = nullptr)
    {
        // warte blocks until the coroutine ends; a ladeHoch that returns yields leereKarte, while
        // any other operation that returns yields nullopt, which wiederholteLaenge expects for its
        // accepted row.
        try {
            warte(fuehreAus(client, operation, token, ordner->path()));
            if (operation == QLatin1String("ladeHoch"))
                return Ausgang::leereKarte;
        } catch (const DekodierFehler &) {
            return Ausgang::dekodierFehler;
        } catch (const ApiFehler &fehler) {
            // The error is copied out only when the caller passed a pointer, so those tests can
            // then compare status and message.
            if (api)
                *api = fehler;
            return Ausgang::apiFehler;
        }
        return std::nullopt;
    }

private slots:
    // init and cleanup run around every data row, so each row gets a fresh portal, token and
    // folder.
    void init() { QVERIFY(richteEin()); }

    void cleanup() { raeumeAuf(); }

    void uebergrosseAntworten_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("stoerung");
        QTest::addColumn<int>("erwartet");
        // ich and ablage must end in a DekodierFehler for each of the three disturbances; ladeHoch
        // has no endless row here and for the two rows it does have ends with an empty result map
        // instead of an error.
        for (const char *operation : {"ich", "ablage"}) {
            QTest::addRow("%s 2 GiB laenge", operation) << operation << int(Stoerung::Art::riesigeLaenge)
                                                        << int(Ausgang::dekodierFehler);
            QTest::addRow("%s endlos", operation) << operation << int(Stoerung::Art::endlos) << int(Ausgang::dekodierFehler);
            QTest::addRow("%s kaputtes json", operation) << operation << int(Stoerung::Art::kaputtesJson)
                                                         << int(Ausgang::dekodierFehler);
        }
        QTest::addRow("ladeHoch 2 GiB laenge") << "ladeHoch" << int(Stoerung::Art::riesigeLaenge) << int(Ausgang::leereKarte);
        QTest::addRow("ladeHoch kaputtes json") << "ladeHoch" << int(Stoerung::Art::kaputtesJson) << int(Ausgang::leereKarte);
    }

    void uebergrosseAntworten()
    {
        QFETCH(QString, operation);
        QFETCH(int, stoerung);
        QFETCH(int, erwartet);
        // Qt hands a chunked answer over in few large pieces: on a busy
        // machine the pauses between them must not be what ends the read.
        // (An upload's endless answer is read from the raw server below:
        // Qt does not bound what it buffers of it, so the test portal's
        // chunked one depended on how fast this machine was.)
        PortalClient client(QUrl(portal->apiBasis()), PortalClient::Sitzung{60s, 120s});
        Stoerung s;
        s.art = static_cast<Stoerung::Art>(stoerung);
        // The endpoint is disturbed before the call, so the client's first request already meets
        // the bad answer.
        portal->stoere(endpunkt(operation), s);
        QCOMPARE(ausgang(client, operation), std::optional(static_cast<Ausgang>(erwartet)));
    }

    void endloserKoerperWirdNichtZuEndeGelesen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("200 ich") << 200 << "ich" << QString();
        QTest::newRow("500 ich") << 500 << "ich" << "Das hat gerade nicht geklappt.";
        QTest::newRow("200 ablage") << 200 << "ablage" << QString();
        QTest::newRow("200 ladeHoch") << 200 << "ladeHoch" << QString();
        QTest::newRow("500 ablage") << 500 << "ablage" << "Die Ablage ließ sich nicht laden.";
        QTest::newRow("500 original") << 500 << "original" << "Das Original ließ sich nicht laden.";
    }

    void endloserKoerperWirdNichtZuEndeGelesen()
    {
        QFETCH(int, status);
        QFETCH(QString, operation);
        QFETCH(QString, meldung);
        RoherServer server;
        // Headers carry no Content-Length and the body opens a JSON string that never closes; the
        // server then keeps sending blocks of 64 KiB of 'a'.
        server.antworte({RoherServer::Art::endlos,
                         "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n\r\n{\"message\":\"",
                         QByteArray(64 * 1024, 'a')});
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(0, QString());
        const auto ende = ausgang(client, operation, &fehler);
        // For 500 the client gives the operation's fixed message, e.g. "Das Original ließ sich
        // nicht laden." for original, not text from the endless body.
        if (status == 200) {
            // An upload's answer too large to read is no result for any file.
            const Ausgang erwartet = operation == QLatin1String("ladeHoch") ? Ausgang::leereKarte : Ausgang::dekodierFehler;
            QCOMPARE(ende, std::optional(erwartet));
        } else {
            QCOMPARE(ende, std::optional(Ausgang::apiFehler));
            QCOMPARE(fehler, ApiFehler(500, meldung));
        }
        // Reading stopped near the 16 MiB limit; only what was already in
        // flight went out beyond it (socket buffers and what Qt read before
        // the abort took effect, more of it on a busy machine).
        QVERIFY2(server.nachgeschoben() < 96 * 1024 * 1024, QByteArray::number(server.nachgeschoben()).constData());
    }

    void abgeschnittenerKoerperIstKeineAntwort()
    {
        RoherServer server;
        // Content-Length promises 100 bytes but only the 8 of {"user": follow, so this must read
        // as a lost connection, status 0, not as a decode error.
        server.antworte({RoherServer::Art::einmal,
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"user\":", {}});
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        // Status -9 is never produced by the client, so a 0 afterwards proves ausgang overwrote
        // it.
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, QStringLiteral("ich"), &fehler), std::optional(Ausgang::apiFehler));
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung.")));
    }

    // A body shorter than its announced length, or with a length that is no
    // plain 64-bit number, is no answer, even when what came decodes: nothing
    // is decoded, nothing is put in place, and the next try fetches it anew.
    void unvollstaendigerKoerperIstKeineAntwort_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("laenge"); // the announced length; empty: 100 more than sent
        for (const char *operation : {"ich", "ablage", "original", "ladeHoch"}) {
            QTest::addRow("%s endet zu frueh", operation) << operation << QByteArray();
            QTest::addRow("%s laenge jenseits von 64 bit", operation) << operation
                                                                      << QByteArray("99999999999999999999999");
            QTest::addRow("%s laenge keine zahl", operation) << operation << QByteArray("12x");
        }
    }

    void unvollstaendigerKoerperIstKeineAntwort()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, laenge);
        QByteArray koerper;
        // Each body would decode if it were accepted, so the failure can come only from the length
        // check; original gets bytes that begin like a PDF.
        if (operation == QLatin1String("ich"))
            koerper = R"({"user":{"name":"A","email":"a@b"},"tenant":{"id":1}})";
        else if (operation == QLatin1String("ablage"))
            koerper = R"({"eintraege":[]})";
        else if (operation == QLatin1String("ladeHoch"))
            koerper = R"({"results":[]})";
        else
            koerper = "%PDF-1.4 der Anfang eines Belegs";
        if (laenge.isEmpty())
            laenge = QByteArray::number(koerper.size() + 100);
        RoherServer server;
        server.antworte({RoherServer::Art::einmal,
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + laenge
                             + "\r\nConnection: close\r\n\r\n" + koerper,
                         {}});
        // The seeded file lets the original rows show that nothing replaces it; for the other
        // operations it just must stay untouched.
        const QString ziel = ordner->filePath(QStringLiteral("ziel.pdf"));
        QFile alt(ziel);
        QVERIFY(alt.open(QIODevice::WriteOnly));
        alt.write("%PDF alt");
        alt.close();
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, operation, &fehler), std::optional(Ausgang::apiFehler));
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung.")));
        QVERIFY(alt.open(QIODevice::ReadOnly));
        QCOMPARE(alt.readAll(), QByteArray("%PDF alt"));
        // Listing hidden entries too catches any partial or temporary file left behind beside
        // ziel.pdf.
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ziel.pdf")});
    }

    // A length sent twice is one length when both agree (Qt joins them into
    // "n, n", as it may after a redirect); two different lengths are no answer.
    void wiederholteLaenge_data()
    {
        QTest::addColumn<int>("zweite"); // added to the true length
        QTest::addColumn<bool>("angenommen");
        QTest::newRow("gleich") << 0 << true;
        QTest::newRow("verschieden") << 1 << false;
    }

    void wiederholteLaenge()
    {
        QFETCH(int, zweite);
        QFETCH(bool, angenommen);
        const QByteArray koerper = R"({"user":{"name":"A","email":"a@b"},"tenant":{"id":4}})";
        RoherServer server;
        // The second header adds zweite to the true length: 0 repeats the same value, 1 makes the
        // two lengths differ by one.
        server.antworte({RoherServer::Art::einmal,
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                             + QByteArray::number(koerper.size()) + "\r\nContent-Length: "
                             + QByteArray::number(koerper.size() + zweite) + "\r\nConnection: close\r\n\r\n"
                             + koerper,
                         {}});
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(-9, QString());
        const auto ende = ausgang(client, QStringLiteral("ich"), &fehler);
        if (angenommen) {
            // Accepted means ich returned normally, which ausgang reports as nullopt.
            QCOMPARE(ende, std::nullopt);
        } else {
            QCOMPARE(ende, std::optional(Ausgang::apiFehler));
            QCOMPARE(fehler.status, 0);
        }
    }

    // An error answer read for its text is held to its length too.
    void unvollstaendigeFehlerantwortIstKeineAntwort()
    {
        const QByteArray koerper = R"({"message":"Gesperrt."})";
        RoherServer server;
        // A 403 that announces 50 bytes more than it sends ends as status 0 with "Keine
        // Verbindung.", not as 403 with "Gesperrt.".
        server.antworte({RoherServer::Art::einmal,
                         "HTTP/1.1 403 X\r\nContent-Type: application/json\r\nContent-Length: "
                             + QByteArray::number(koerper.size() + 50) + "\r\nConnection: close\r\n\r\n" + koerper,
                         {}});
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, QStringLiteral("ich"), &fehler), std::optional(Ausgang::apiFehler));
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung.")));
    }

    // A packed body is whole when it unpacks; its length counts packed bytes.
    void gepackterKoerperMitSeinerLaenge()
    {
        const QByteArray klar = R"({"user":{"name":"A","email":"a@b"},"tenant":{"id":4}})";
        // A zlib stream without qCompress's length prefix: what HTTP calls "deflate".
        const QByteArray gepackt = qCompress(klar).mid(4);
        // The sizes must differ, or a length checked against the unpacked bytes would pass as well
        // and the test would prove nothing.
        QVERIFY(gepackt.size() != klar.size());
        RoherServer server;
        server.antworte({RoherServer::Art::einmal,
                         RoherServer::http(200, gepackt, {"Content-Type: application/json", "Content-Encoding: deflate"}),
                         {}});
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        const Konto konto = warte(client.ich(token));
        // Mandant "4" comes from tenant id 4 in the unpacked body.
        QCOMPARE(konto.mandant(), QStringLiteral("4"));
    }

    void kaputtGepackterKoerperIstKeineAntwort_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("packung");
        for (const char *operation : {"ich", "ablage", "original"}) {
            QTest::addRow("%s gzip", operation) << operation << QByteArray("gzip");
            QTest::addRow("%s deflate", operation) << operation << QByteArray("deflate");
        }
    }

    void kaputtGepackterKoerperIstKeineAntwort()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, packung);
        // A success status whose packed body does not unpack.
        RoherServer server;
        // 5000 bytes of 'x' are neither valid gzip nor deflate, yet the status is 200; the outcome
        // must be a lost connection, status 0.
        server.antworte({RoherServer::Art::einmal,
                         RoherServer::http(200, QByteArray(5000, 'x'),
                                           {"Content-Type: application/json", "Content-Encoding: " + packung}),
                         {}});
        const QString ziel = ordner->filePath(QStringLiteral("ziel.pdf"));
        QFile alt(ziel);
        QVERIFY(alt.open(QIODevice::WriteOnly));
        alt.write("%PDF alt");
        alt.close();
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, operation, &fehler), std::optional(Ausgang::apiFehler));
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung.")));
        // The document already there stays as it was.
        QVERIFY(alt.open(QIODevice::ReadOnly));
        QCOMPARE(alt.readAll(), QByteArray("%PDF alt"));
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ziel.pdf")});
    }

    void stockenderKoerperLaeuftInDieZeitgrenze_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("zeitgrenze");
        QTest::newRow("ich") << "ich" << true;
        QTest::newRow("ablage") << "ablage" << false;
        QTest::newRow("original") << "original" << false;
    }

    void stockenderKoerperLaeuftInDieZeitgrenze()
    {
        QFETCH(QString, operation);
        QFETCH(bool, zeitgrenze);
        RoherServer server;
        // The server keeps the connection open after sending 8 of 100 announced bytes, so only the
        // 150 ms limit below ends the read.
        server.antworte({RoherServer::Art::offen,
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"user\":", {}});
        PortalClient client(server.basis(), PortalClient::Sitzung{150ms, 120s});
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, operation, &fehler), std::optional(Ausgang::apiFehler));
        // The fourth argument must equal the row's zeitgrenze flag, true for ich and false for
        // ablage and original.
        QCOMPARE(fehler, ApiFehler(0, QStringLiteral("Keine Verbindung."), std::nullopt, zeitgrenze));
        // Nothing is seeded here, so the folder must stay empty: a stalled original leaves no file
        // behind.
        QCOMPARE(QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void unsinnigeKonten_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<bool>("dekodiert");
        QTest::newRow("ungueltiges utf8") << QByteArray("{\"user\":{\"name\":\"\xed\xa0\x80\",\"email\":\"a@b\"},\"tenant\":{}}") << false;
        // 9223372036854775808 is one past the largest qint64, 1e400 lies beyond double range and
        // -1e19 below the smallest qint64; each must fail to decode.
        QTest::newRow("belegt 2 hoch 63")
            << QByteArray(R"({"user":{"name":"A","email":"a@b"},"tenant":{},"speicher":{"belegt_bytes":9223372036854775808}})") << false;
        QTest::newRow("belegt 1e400")
            << QByteArray(R"({"user":{"name":"A","email":"a@b"},"tenant":{},"speicher":{"belegt_bytes":1e400}})") << false;
        QTest::newRow("belegt negativ gross")
            << QByteArray(R"({"user":{"name":"A","email":"a@b"},"tenant":{},"speicher":{"belegt_bytes":-1e19}})") << false;
        // This one decodes: 1e19 exceeds qint64, so the account has no tenant id and a provisional
        // mandant instead.
        QTest::newRow("tenant id zu gross")
            << QByteArray(R"({"user":{"name":"A","email":"a@b"},"tenant":{"id":1e19}})") << true;
        // 100000 opening brackets must end in a DekodierFehler rather than be taken as an account.
        QTest::newRow("tief verschachtelt") << QByteArray(100000, '[') << false;
    }

    void unsinnigeKonten()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(bool, dekodiert);
        PortalClient client(QUrl(portal->apiBasis()), PortalClient::Sitzung{10s, 120s});
        portal->stoere(QStringLiteral("ich"), Stoerung::antwort(200, inhalt));
        try {
            const Konto konto = warte(client.ich(token));
            QVERIFY(dekodiert);
            // Every row that decodes must lack a tenant id and get a mandant beginning with
            // "vorlaeufig-".
            QVERIFY(!konto.tenant.id);
            QVERIFY(konto.mandant().startsWith(QLatin1String("vorlaeufig-")));
        } catch (const DekodierFehler &) {
            QVERIFY(!dekodiert);
        }
    }

    void umleitungZuEinemAnderenUrsprungWirdNichtVerfolgt_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("ich") << "ich" << "Das hat gerade nicht geklappt.";
        QTest::newRow("ladeHoch") << "ladeHoch" << "Das hat gerade nicht geklappt.";
        QTest::newRow("ablage") << "ablage" << "Die Ablage ließ sich nicht laden.";
        QTest::newRow("original") << "original" << "Das Original ließ sich nicht laden.";
    }

    void umleitungZuEinemAnderenUrsprungWirdNichtVerfolgt()
    {
        QFETCH(QString, operation);
        QFETCH(QString, meldung);
        // Another port on the same machine is another origin already.
        RoherServer fremd;
        // fremd would answer 200 with {} if it were reached, so reaching it would make the call
        // succeed.
        fremd.antworte({RoherServer::Art::einmal, RoherServer::http(200, "{}"), {}});
        portal->stoere(endpunkt(operation), Stoerung::weiterleitung(fremd.basis().toString() + QStringLiteral("/ich")));
        PortalClient client(QUrl(portal->apiBasis()), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, operation, &fehler), std::optional(Ausgang::apiFehler));
        // The 302 itself becomes the error, with each operation's own message.
        QCOMPARE(fehler, ApiFehler(302, meldung));
        // fremd received no request at all, so the token never left for another origin.
        QVERIFY(fremd.anfragen().isEmpty());
    }

    void umleitungImSelbenUrsprungBehaeltDasToken()
    {
        // A 307 to the portal's own /ich must be followed and still yield the account.
        portal->stoere(QStringLiteral("ich"), Stoerung::weiterleitung(portal->apiBasis() + QStringLiteral("/ich"), 307));
        PortalClient client(QUrl(portal->apiBasis()), PortalClient::Sitzung{10s, 120s});
        const Konto konto = warte(client.ich(token));
        QCOMPARE(konto.mandant(), QStringLiteral("1"));
        // The redirect and the request it leads to (the network layer may
        // send that one once more on a fresh connection).
        const auto anfragen = portal->anfragen(QStringLiteral("ich"));
        // At least the redirect and the request it leads to; the first one logged is the 307.
        QVERIFY(anfragen.size() >= 2);
        QCOMPARE(anfragen.first().status, 307);
        // Every logged request, the retried one included, carries the same Bearer token.
        for (const auto &anfrage : anfragen)
            QCOMPARE(anfrage.kopf("Authorization"), std::optional<QByteArray>("Bearer " + token.toUtf8()));
    }

    void kaputteStatuszeile()
    {
        RoherServer server;
        // A status line without a number must end as an ApiFehler with status 0.
        server.antworte({RoherServer::Art::einmal, "HTTP/1.1 zweihundert\r\n\r\n{}", {}});
        PortalClient client(server.basis(), PortalClient::Sitzung{10s, 120s});
        ApiFehler fehler(-9, QString());
        QCOMPARE(ausgang(client, QStringLiteral("ich"), &fehler), std::optional(Ausgang::apiFehler));
        QCOMPARE(fehler.status, 0);
    }
};

QTEST_GUILESS_MAIN(FeindlicheAntwortTest)
#include "FeindlicheAntwortTest.moc"
