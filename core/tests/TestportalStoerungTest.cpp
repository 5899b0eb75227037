// The test portal's scripted faults, its answers to hostile requests, its
// control endpoint and the program quib-testportal.
#include "Datenordner.h"
#include "Testportal.h"
#include "hilfen/Portalanfragen.h"
#include "hilfen/HttpUmgebung.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using quib::Testportal;
using namespace quib::testhilfen;

// QTest data columns can only carry types the meta-type system knows, so both Stoerung and
// std::string are declared for the data tables below.
Q_DECLARE_METATYPE(quib::Testportal::Stoerung)
Q_DECLARE_METATYPE(std::string)

namespace {

// Sends raw bytes and reads the answer's head, or until the portal closes
// (at most 5 s).
QByteArray roh(quint16 port, const QByteArray &anfrage, bool auflegen)
{
    // The destructor closes the descriptor on every path out of roh, including the early returns
    // after a failed connect or send.
    struct Sockel {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ~Sockel() { ::close(fd); }
    } s;
    sockaddr_in ziel{};
    ziel.sin_family = AF_INET;
    ziel.sin_port = htons(port);
    ziel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect or send yields an empty answer. A row that expects a status line then
    // fails, while a row with an empty status line still passes, since every array starts with the
    // empty one.
    if (::connect(s.fd, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel) != 0)
        return {};
    timeval frist{5, 0};
    // With SO_RCVTIMEO each recv waits at most 5 s, so a portal that neither answers nor closes
    // ends the loop with recv returning -1 instead of hanging the test.
    setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
    // MSG_NOSIGNAL keeps a portal that has already closed the connection from raising SIGPIPE in
    // the test process; send just fails.
    if (::send(s.fd, anfrage.constData(), static_cast<size_t>(anfrage.size()), MSG_NOSIGNAL) < 0)
        return {};
    // Shutting down only the write side tells the portal that no more bytes are coming, while the
    // answer can still be read.
    if (auflegen)
        ::shutdown(s.fd, SHUT_WR);
    QByteArray antwort;
    char puffer[4096];
    ssize_t n;
    // Reading stops at the blank line that ends the head, when the portal closes (recv returns 0),
    // or on an error or timeout (recv returns -1). Only the head is needed, so a body may arrive
    // partly or not at all.
    while (!antwort.contains("\r\n\r\n") && (n = ::recv(s.fd, puffer, sizeof puffer, 0)) > 0)
        antwort.append(puffer, n);
    return antwort;
}

} // namespace

// Each test works on the portal, klient and firma members that come from HttpUmgebung.
class TestportalStoerungTest : public QObject, quib::test::HttpUmgebung {
    Q_OBJECT

private slots:
    // QtTest runs init before and cleanup after each test function, so every test gets its own
    // richteEin and raeumeAuf.
    void init() { QVERIFY(richteEin()); }

    void cleanup() { raeumeAuf(); }

    // Scripted faults queue per path pattern, and each is used up by one matching request, in the
    // order queued. A request that finds none gets the normal answer.
    void stoerungenGeltenDerReiheNach()
    {
        const QString token = portal->tokenFuer(firma);
        // Two faults for "ich": the first request gets 503 with the given body, the second a 200
        // whose body is not valid JSON, and the third the real account answer.
        portal->stoere(QStringLiteral("ich"), Testportal::Stoerung::antwort(503, R"({"message":"Wartung"})"));
        portal->stoere(QStringLiteral("ich"), Testportal::Stoerung::kaputtesJson());
        // The asterisk in the pattern matches any id, so the abort and the redirect apply to the
        // requests for receipts 5 and 6 alike.
        portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::abbruch());
        portal->stoere(QStringLiteral("belege/*/original"),
                       Testportal::Stoerung::weiterleitung(QStringLiteral("http://127.0.0.2:1/x")));
        QCOMPARE(portal->offeneStoerungen(), 4);

        auto r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 503);
        QCOMPARE(alsObjekt(r->body)["message"].toString(), QStringLiteral("Wartung"));
        r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).isNull());
        r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(alsObjekt(r->body).contains(QStringLiteral("user")));

        r = klient->Get("/api/v1/belege/5/original", mitToken(token));
        // The abort gives the client no HTTP answer at all, so the result is empty.
        QVERIFY(!r);
        r = klient->Get("/api/v1/belege/6/original", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 302);
        QCOMPARE(r->get_header_value("Location"), std::string("http://127.0.0.2:1/x"));
        // All four faults are used up. The log still records the aborted request, with status 0
        // since no answer was sent.
        QCOMPARE(portal->offeneStoerungen(), 0);
        const auto log = portal->anfragen(QStringLiteral("belege/*/original"));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].status, 0);
    }

    void stoerungVerzoegertBisZurZeitgrenze()
    {
        // The delay applies to the next "ablage" request only.
        portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::verzoegerung(30000));
        // The read timeout is 0 s plus 200000 µs, that is 200 ms, so the delayed answer cannot
        // arrive in time and the read fails.
        klient->set_read_timeout(0, 200000);
        const QString token = portal->tokenFuer(firma);
        auto r = klient->Get("/api/v1/ablage?seite=1", mitToken(token));
        QVERIFY(!r);
        QCOMPARE(r.error(), httplib::Error::Read);
        // Only the one answer was delayed; stopping does not wait it out.
        r = klient->Get("/api/v1/ablage?seite=1", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
    }

    // Two faults that would send without end: one as a chunked body, one declaring a
    // Content-Length that the portal never fills.
    void stoerungLiefertUnendlicheAntworten_data()
    {
        QTest::addColumn<Testportal::Stoerung>("stoerung");
        QTest::addColumn<std::string>("kopf");
        QTest::addColumn<std::string>("wert");
        QTest::newRow("endlos") << Testportal::Stoerung::endlos() << std::string("Transfer-Encoding")
                                << std::string("chunked");
        QTest::newRow("riesige Länge") << Testportal::Stoerung::riesigeLaenge() << std::string("Content-Length")
                                       << std::string("2147483648");
    }

    void stoerungLiefertUnendlicheAntworten()
    {
        QFETCH(Testportal::Stoerung, stoerung);
        QFETCH(std::string, kopf);
        QFETCH(std::string, wert);
        portal->stoere(QStringLiteral("ich"), stoerung);
        std::string gesehen;
        size_t empfangen = 0;
        // The first callback sees the head and records the row's header. The second counts body
        // bytes and, by returning false, cancels the download once 4 * 1024 * 1024 = 4194304 bytes
        // have arrived.
        auto r = klient->Get(
            "/api/v1/ich", mitToken(portal->tokenFuer(firma)),
            [&](const httplib::Response &antwort) {
                gesehen = antwort.get_header_value(kopf);
                return true;
            },
            [&](const char *, size_t laenge) {
                empfangen += laenge;
                return empfangen < 4 * 1024 * 1024;  // the client gives up
            });
        QVERIFY(!r);
        // Canceled rather than Read shows that the client stopped on its own while the portal was
        // still sending; the header check shows which fault answered.
        QCOMPARE(r.error(), httplib::Error::Canceled);
        QCOMPARE(gesehen, wert);
        QVERIFY(empfangen >= 4 * 1024 * 1024);
    }

    void stoerungAntwortformenDesHochladens()
    {
        const QString token = portal->tokenFuer(firma);
        // Two faults are queued for "belege". The first upload is answered in the older form, with
        // a documents list and no results; the second gets per-file results under status 422.
        portal->stoere(QStringLiteral("belege"), Testportal::Stoerung::alteForm());
        portal->stoere(QStringLiteral("belege"), Testportal::Stoerung::mitErgebnissen());
        auto r = hochladen(*klient, token, {{"a.pdf", "%PDF a"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QJsonObject o = alsObjekt(r->body);
        QVERIFY(!o.contains(QStringLiteral("results")));
        QCOMPARE(o["documents"].toArray().at(0)["name"].toString(), QStringLiteral("a.pdf"));
        const qint64 id = o["documents"].toArray().at(0)["id"].toInteger();

        // a.pdf is already filed from the first upload, so it comes back as a duplicate with its
        // old id; b.pdf is new and is accepted despite the 422.
        r = hochladen(*klient, token, {{"a.pdf", "%PDF a"}, {"b.pdf", "%PDF b"}});
        QVERIFY(r);
        QCOMPARE(r->status, 422);
        o = alsObjekt(r->body);
        QCOMPARE(o["results"].toArray().at(0)["status"].toString(), QStringLiteral("dublette"));
        QCOMPARE(o["results"].toArray().at(0)["id"].toInteger(), id);
        QCOMPARE(o["results"].toArray().at(1)["status"].toString(), QStringLiteral("angenommen"));
        // Both uploads filed their new files even under the altered answers: a.pdf once and b.pdf
        // once.
        QCOMPARE(portal->ablage(firma).size(), 2);
    }

    // Raw requests that the HTTP client would not send. Each row gives the bytes, whether to hang
    // up after sending, and the expected start of the answer, which is empty where no answer is
    // required.
    void feindlicheAnfragenSchadenNicht_data()
    {
        QTest::addColumn<QByteArray>("anfrage");
        QTest::addColumn<bool>("auflegen");  // the peer hangs up after sending
        QTest::addColumn<QByteArray>("statuszeile");
        // A path of over 4000 bytes must be refused with 414.
        QTest::newRow("lange Adresse") << QByteArray("GET /api/v1/" + QByteArray(4000, 'a')
                                                     + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                       << false << QByteArray("HTTP/1.1 414");
        // A declared body of 2147483648 bytes must be refused with 413 from the head alone; only 3
        // body bytes follow.
        QTest::newRow("riesige Länge") << QByteArray("POST /api/v1/belege HTTP/1.1\r\nHost: x\r\n"
                                                     "Content-Type: multipart/form-data; boundary=x\r\n"
                                                     "Content-Length: 2147483648\r\n\r\n--x")
                                       << false << QByteArray("HTTP/1.1 413");
        // Bytes that form no request line get 400.
        QTest::newRow("Unsinn") << QByteArray("\x01\x02 \xff\r\n\r\n") << false << QByteArray("HTTP/1.1 400");
        // Announces 100 body bytes, sends 6 and hangs up. No answer is checked, only that the
        // portal goes on serving.
        QTest::newRow("abgebrochener Inhalt") << QByteArray("POST /api/v1/anmelden HTTP/1.1\r\nHost: x\r\n"
                                                            "Content-Length: 100\r\n\r\nemail=")
                                              << true << QByteArray();
        // A chunk size of hex 7fffffff, followed by only 3 bytes and a hang-up.
        QTest::newRow("endlose Blöcke") << QByteArray("POST /api/v1/belege HTTP/1.1\r\nHost: x\r\n"
                                                      "Transfer-Encoding: chunked\r\n\r\n7fffffff\r\nabc")
                                        << true << QByteArray();
        // A path that climbs out with ".." must not reach files outside the API; 404 is expected.
        QTest::newRow("Pfad nach oben") << QByteArray("GET /api/v1/../../etc/passwd HTTP/1.1\r\nHost: x\r\n"
                                                      "Connection: close\r\n\r\n")
                                        << false << QByteArray("HTTP/1.1 404");
    }

    void feindlicheAnfragenSchadenNicht()
    {
        QFETCH(QByteArray, anfrage);
        QFETCH(bool, auflegen);
        QFETCH(QByteArray, statuszeile);
        const QByteArray antwort = roh(portal->port(), anfrage, auflegen);
        // On failure, the first 200 bytes of the answer are shown percent-encoded, since they may
        // hold unprintable bytes.
        QVERIFY2(antwort.startsWith(statuszeile), antwort.left(200).toPercentEncoding().constData());
        // Whatever the raw request did, an ordinary request afterwards must still get 200, which
        // shows the portal survived it.
        auto r = klient->Get("/api/v1/ich", mitToken(portal->tokenFuer(firma)));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
    }

    void steuerungPlantStoerungenUndSchwaerzt()
    {
        const QString token = portal->tokenFuer(firma);
        // The control request asks for the same kind of fault that stoere schedules: an answer
        // with status 500 for "ich".
        auto r = klient->Post("/_steuerung/stoerung", R"({"muster":"ich","art":"antwort","status":500})",
                              "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 404);  // off unless switched on

        // The control endpoint is answered with 404 until setzeSteuerung switches it on.
        portal->setzeSteuerung(true);
        // Clears the log so that it holds only the requests that follow.
        portal->leereProtokoll();
        r = klient->Post("/_steuerung/stoerung", R"({"muster":"ich","art":"antwort","status":500})",
                         "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        r = klient->Get("/api/v1/ich", mitToken(token));
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        // Sends a code and a verifier whose values contain GEHEIM, to check that logged form
        // values are masked.
        klient->Post("/api/v1/anmelden-code", "code=GEHEIMCODE&code_verifier=GEHEIMNACHWEIS", formular);

        r = klient->Get("/_steuerung/protokoll");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // The log read through the control endpoint must name the request path but hold neither
        // the bearer token nor the secret form values, and it must leave out the control requests
        // themselves.
        QVERIFY(r->body.find("/api/v1/ich") != std::string::npos);
        QVERIFY(r->body.find(token.toStdString()) == std::string::npos);
        QVERIFY(r->body.find("GEHEIM") == std::string::npos);
        QVERIFY(r->body.find("_steuerung") == std::string::npos);
    }

    // A folder with ablage.json: each entry names a file in the folder and gives the document's
    // kind, id and fields. lade returns how many documents it filed.
    void datenordnerMitBeschreibung()
    {
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        QFile pdf(ordner.filePath(QStringLiteral("r.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF r");
        pdf.close();
        QFile beschreibung(ordner.filePath(QStringLiteral("ablage.json")));
        QVERIFY(beschreibung.open(QIODevice::WriteOnly));
        beschreibung.write(R"([{"datei": "r.pdf", "art": "rechnung", "id": 12, "datum": "2024-01-31",
                               "partner": "Kunde K", "brutto": 119.0, "waehrung": "EUR", "status": "offen"}])");
        beschreibung.close();
        QCOMPARE(quib::testportal::Datenordner::lade(*portal, firma, ordner.path()), 1);
        const auto d = portal->dokument(firma, QStringLiteral("rechnung"), 12);
        QVERIFY(d);
        QCOMPARE(d->name, QStringLiteral("r.pdf"));
        QCOMPARE(d->partner, QStringLiteral("Kunde K"));
        QCOMPARE(d->brutto, 119.0);
        // The entry names no mime type, yet the filed document has one.
        QCOMPARE(d->mime, QStringLiteral("application/pdf"));
        QCOMPARE(d->inhalt, QByteArray("%PDF r"));

        // An entry may not reach outside the folder.
        QVERIFY(beschreibung.open(QIODevice::WriteOnly | QIODevice::Truncate));
        beschreibung.write(R"([{"datei": "../geheim.pdf"}])");
        beschreibung.close();
        // An entry whose path leads out of the folder makes lade throw std::runtime_error.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 quib::testportal::Datenordner::lade(*portal, firma, ordner.path()));
        // The failed load added nothing, so the document from the first load is still the only
        // one.
        QCOMPARE(portal->ablage(firma).size(), 1);
    }

    void relativerDatenordner_data()
    {
        QTest::addColumn<QString>("angabe");
        QTest::newRow("name") << "ablage";
        QTest::newRow("mit Punkt") << "./ablage";
        QTest::newRow("mit Schrägstrich am Ende") << "ablage/";
    }

    // A folder given relative to the working folder, walked file by file.
    void relativerDatenordner()
    {
        QFETCH(QString, angabe);
        QTemporaryDir basis;
        QVERIFY(basis.isValid());
        // There is no ablage.json here, so the files themselves are walked. As the sorted list
        // below requires, a top-level file becomes a "beleg" and a file in the Rechnungen
        // subfolder becomes a "rechnung".
        const QString ablage = basis.filePath(QStringLiteral("ablage"));
        QVERIFY(QDir(ablage).mkpath(QStringLiteral("Rechnungen")));
        for (const QString &name : {QStringLiteral("quittung.pdf"), QStringLiteral("Rechnungen/r1.pdf")}) {
            QFile datei(ablage + QLatin1Char('/') + name);
            QVERIFY(datei.open(QIODevice::WriteOnly));
            datei.write("%PDF " + name.toUtf8());
        }
        const QString vorher = QDir::currentPath();
        // The working folder is process-wide; the test switches it so that the relative angabe
        // resolves inside basis.
        QVERIFY(QDir::setCurrent(basis.path()));
        // The value -1 stays if lade throws, so the count check fails, but only after the working
        // folder has been restored.
        int anzahl = -1;
        // Catching here makes sure setCurrent(vorher) runs. A throw escaping the slot would leave
        // the later tests in the temporary folder.
        try {
            anzahl = quib::testportal::Datenordner::lade(*portal, firma, angabe);
        } catch (const std::runtime_error &fehler) {
            qWarning("%s", fehler.what());
        }
        QVERIFY(QDir::setCurrent(vorher));
        QCOMPARE(anzahl, 2);
        QStringList gelesen;
        // The listing order is not checked, so the entries are sorted before comparing.
        for (const auto &d : portal->ablage(firma))
            gelesen.append(d.art + QLatin1Char(' ') + d.name + QLatin1Char(' ') + QString::fromUtf8(d.inhalt));
        gelesen.sort();
        QCOMPARE(gelesen, (QStringList{QStringLiteral("beleg quittung.pdf %PDF quittung.pdf"),
                                       QStringLiteral("rechnung r1.pdf %PDF Rechnungen/r1.pdf")}));
    }

    // Runs the standalone portal program on a data folder, talks to it like a client, then stops
    // it.
    void programmStartetMitDatenUndEndetBeiSigterm()
    {
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        QVERIFY(QDir(ordner.path()).mkpath(QStringLiteral("Rechnungen")));
        for (const QString &name : {QStringLiteral("quittung.pdf"), QStringLiteral("Rechnungen/r1.pdf")}) {
            QFile datei(ordner.filePath(name));
            QVERIFY(datei.open(QIODevice::WriteOnly));
            datei.write("%PDF " + name.toUtf8());
        }
        QProcess programm;
        // QUIB_TESTPORTAL names the program to start. Port 0 lets the system choose a free port,
        // and the test later checks that --ohne-id leaves the company without an id.
        programm.start(QStringLiteral(QUIB_TESTPORTAL),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--daten"), ordner.path(),
                        QStringLiteral("--email"), QStringLiteral("demo@example.de"), QStringLiteral("--passwort"),
                        QStringLiteral("demo"), QStringLiteral("--ohne-id")});
        QVERIFY(programm.waitForStarted());
        // The program announces its base address as the first line on standard output, and the
        // port is taken from that line.
        QVERIFY(programm.waitForReadyRead(10000));
        const QUrl basis(QString::fromUtf8(programm.readLine().trimmed()));
        QCOMPARE(basis.path(), QStringLiteral("/api/v1"));
        QCOMPARE(basis.host(), QStringLiteral("127.0.0.1"));

        httplib::Client k("127.0.0.1", basis.port());
        // Logs in with the email and password given on the command line; the form body sends the @
        // as %40.
        auto r = k.Post("/api/v1/anmelden", "email=demo%40example.de&password=demo&geraet=X", formular);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QJsonObject konto = alsObjekt(r->body);
        // --ohne-id shows up as a tenant object without an id.
        QVERIFY(!konto["tenant"].toObject().contains(QStringLiteral("id")));
        r = k.Get("/api/v1/ablage?seite=1", mitToken(konto["token"].toString()));
        QVERIFY(r);
        const QJsonArray eintraege = alsObjekt(r->body)["eintraege"].toArray();
        QCOMPARE(eintraege.size(), 2);
        QStringList arten;
        for (const QJsonValue &e : eintraege)
            arten.append(e["art"].toString() + QLatin1Char(' ') + e["name"].toString());
        arten.sort();
        QCOMPARE(arten, (QStringList{QStringLiteral("beleg quittung.pdf"), QStringLiteral("rechnung r1.pdf")}));

        // terminate sends SIGTERM on Unix. The program must then finish within 10 s, with a normal
        // exit and exit code 0.
        programm.terminate();
        QVERIFY(programm.waitForFinished(10000));
        QCOMPARE(programm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(programm.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestportalStoerungTest)
#include "TestportalStoerungTest.moc"
