// Failed uploads: every failure of a request with its row states, retry
// times and one message per batch; no token, a lost id file, a lost working
// copy. Against the test portal over loopback.
#include "hilfen/AblaufPortal.h"
#include "hilfen/AblaufUmgebung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <chrono>
#include <stdexcept>

using namespace quib;
using namespace std::chrono_literals;

// Each slot builds a fresh environment, lays PDFs into the upload folder, scans with sichte and
// uploads with ladeHoch, then checks rows, messages and requests. sichte must run first, because
// ladeHoch only works on rows the scan created. Some slots use AblaufMitPortal against the test
// portal; others use a SkriptPortal whose antworte callback answers each request directly.
class AblaufFehlerTest : public QObject {
    Q_OBJECT

private slots:
    // 413 for three files: three single requests follow; the second times
    // out, so the third waits for the next round.
    void zuGrossDannZeitgrenze()
    {
        // The 300 ms argument is the client's time limit. It sits well below the 3000 delay queued
        // for the third request, so that request times out.
        AblaufMitPortal m(300ms);
        const QString a = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = m.u->lege("b.pdf", AblaufUmgebung::pdf("b"));
        const QString c = m.u->lege("c.pdf", AblaufUmgebung::pdf("c"));
        // Disturbances queue per endpoint and are used up one per request. Here the batch of three
        // gets 413, the first single request goes through untouched, and the second single request
        // is delayed past the limit.
        m.portal.stoere("belege", Testportal::Stoerung::antwort(413, "{\"message\":\"Zu viel auf einmal.\"}"));
        m.portal.stoere("belege", Testportal::Stoerung{});
        m.portal.stoere("belege", Testportal::Stoerung::verzoegerung(3000));
        m.u->sichte();
        m.u->ladeHoch();

        // c stays ready and untouched, because the round stops at the time-out instead of sending
        // c on its own.
        QCOMPARE(zustaende(*m.u, {a, b, c}),
                 (QList<Zustand>{Zustand::hochgeladen, Zustand::wartetAufNetz, Zustand::bereit}));
        const std::optional<Eintrag> zeile = m.u->zeileFuer(b);
        QCOMPARE(zeile->fehler, QStringLiteral("D-3003"));
        // The first failure sets the next try 60 s after the current time and counts one attempt.
        // c was never sent, so its count stays 0.
        QCOMPARE(zeile->naechsterVersuch, m.u->zeit + 60);
        QCOMPARE(zeile->versuche, 1);
        QCOMPARE(m.u->zeileFuer(c)->versuche, 0);
        // The whole batch yields one message. It carries no file name, since a time-out does not
        // concern a single file.
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().nummer, Fehlernummer::d3003);
        QCOMPARE(m.u->meldungen.first().text, Fehlernummer(Fehlernummer::d3003).text());
        QVERIFY(!m.u->meldungen.first().datei);
        const QList<int> stapel = m.stapel();
        // stapel lists the file count of each request in order: the batch of three, then a's
        // single request.
        QCOMPARE(stapel.mid(0, 2), (QList<int>{3, 1}));
        QVERIFY(stapel.size() <= 3); // the third file was not sent on its own
    }

    // Each row sets the answer and the attempt count before the upload, and expects a row state,
    // code, wait, attempt count and message text. Waits grow with the attempts already made: 0
    // gives 60 s, 1 gives 300, 2 gives 900, and 3 or 7 give 3600.
    void fehler_data()
    {
        QTest::addColumn<int>("status"); // -1: nobody listens, 0: no answer in time
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<qint64>("versucheVorher");
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("warte"); // next attempt - now; -1: 0
        QTest::addColumn<qint64>("versucheNachher");
        QTest::addColumn<QString>("text");

        // The 401 text is built with the company name "Muster GmbH", the same text keinToken
        // expects for a missing token.
        const QString firma = Fehlernummer(Fehlernummer::d4001).text({}, "Muster GmbH");
        // 401 and 403 halt the row. The attempt count stays as it was (2 stays 2), and no next try
        // is set (-1 means an expected value of 0).
        QTest::newRow("401") << 401 << QByteArray() << qint64(2) << Zustand::angehalten << "D-4001" << -1.0
                             << qint64(2) << firma;
        QTest::newRow("403") << 403 << QByteArray("{\"message\":\"Das Konto ist gesperrt.\"}") << qint64(0)
                             << Zustand::angehalten << "D-4002" << -1.0 << qint64(0)
                             << "Das Konto ist gesperrt. (D-4002)";
        // A 413 or 422 for a single file rejects that file. The message names the file and quotes
        // the portal's own text before the code.
        QTest::newRow("413 allein") << 413 << QByteArray("{\"message\":\"Die Datei ist zu groß.\"}") << qint64(0)
                                    << Zustand::abgelehnt << "D-2003" << -1.0 << qint64(0)
                                    << QString::fromUtf8("„a.pdf“ wurde nicht angenommen: Die Datei ist zu groß. (D-2003)");
        QTest::newRow("422 allein") << 422 << QByteArray("{\"message\":\"Unlesbar.\"}") << qint64(1)
                                    << Zustand::abgelehnt << "D-2003" << -1.0 << qint64(1)
                                    << QString::fromUtf8("„a.pdf“ wurde nicht angenommen: Unlesbar. (D-2003)");
        const QString bremst = Fehlernummer(Fehlernummer::d3004).text();
        const QString server = Fehlernummer(Fehlernummer::d3002).text();
        const QString netz = Fehlernummer(Fehlernummer::d3001).text();
        const QString lange = Fehlernummer(Fehlernummer::d3003).text();
        // 429 waits like any retryable failure. With 0 attempts before, the wait is 60 s and the
        // count becomes 1.
        QTest::newRow("429") << 429 << QByteArray() << qint64(0) << Zustand::wartetAufNetz << "D-3004" << 60.0
                             << qint64(1) << bremst;
        QTest::newRow("500") << 500 << QByteArray() << qint64(1) << Zustand::wartetAufNetz << "D-3002" << 300.0
                             << qint64(2) << server;
        QTest::newRow("502") << 502 << QByteArray() << qint64(2) << Zustand::wartetAufNetz << "D-3002" << 900.0
                             << qint64(3) << server;
        // Seven earlier attempts still wait 3600 s, the same as three, so the wait stops growing
        // at that step.
        QTest::newRow("503") << 503 << QByteArray() << qint64(7) << Zustand::wartetAufNetz << "D-3002" << 3600.0
                             << qint64(8) << server;
        // 404 counts as a network failure (D-3001), not as a rejection of the file.
        QTest::newRow("404") << 404 << QByteArray() << qint64(0) << Zustand::wartetAufNetz << "D-3001" << 60.0
                             << qint64(1) << netz;
        QTest::newRow("keine Verbindung") << -1 << QByteArray() << qint64(3) << Zustand::wartetAufNetz << "D-3001"
                                     << 3600.0 << qint64(4) << netz;
        // Time-outs climb the same ladder as server and network failures: 60, 300, then 3600 after
        // three attempts.
        QTest::newRow("Zeitgrenze 0") << 0 << QByteArray() << qint64(0) << Zustand::wartetAufNetz << "D-3003" << 60.0
                                      << qint64(1) << lange;
        QTest::newRow("Zeitgrenze 1") << 0 << QByteArray() << qint64(1) << Zustand::wartetAufNetz << "D-3003"
                                      << 300.0 << qint64(2) << lange;
        QTest::newRow("Zeitgrenze 3") << 0 << QByteArray() << qint64(3) << Zustand::wartetAufNetz << "D-3003"
                                      << 3600.0 << qint64(4) << lange;
    }

    void fehler()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, inhalt);
        QFETCH(qint64, versucheVorher);
        QFETCH(Zustand, zustand);
        QFETCH(QString, code);
        QFETCH(double, warte);
        QFETCH(qint64, versucheNachher);
        QFETCH(QString, text);

        // The 300 ms limit is used only for the time-out rows, so other rows never run into it.
        // The second argument is true only for the -1 row, which the column marks as nobody
        // listening.
        AblaufMitPortal m(status == 0 ? 300ms : 60'000ms, status == -1);
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->sichte();
        const qint64 id = m.u->zeileFuer(pfad)->id;
        // Resets the row to ready with next try 0 and the table's attempt count, so the back-off
        // starts from a known number.
        m.u->schlange->setze(id, Zustand::bereit, std::nullopt, 0, versucheVorher, std::nullopt, m.u->zeit);
        // Status 0 queues a 3000 delay against the 300 ms limit. A positive status queues that
        // answer, and -1 queues nothing because no request arrives.
        if (status == 0)
            m.portal.stoere("belege", Testportal::Stoerung::verzoegerung(3000));
        else if (status > 0)
            m.portal.stoere("belege", Testportal::Stoerung::antwort(status, inhalt));
        // Advancing the clock by 100 shows that the row's time and next try are stamped at the
        // upload, not at the scan.
        m.u->zeit += 100;

        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, zustand);
        QCOMPARE(zeile->fehler, code);
        // A wait of -1 expects no next try (0). Any other wait expects the current time plus that
        // many seconds.
        QCOMPARE(zeile->naechsterVersuch, warte < 0 ? 0.0 : m.u->zeit + warte);
        QCOMPARE(zeile->versuche, versucheNachher);
        QCOMPARE(zeile->zeit, m.u->zeit);
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().nummer.rawValue(), code);
        QCOMPARE(m.u->meldungen.first().text, text);
        // A rejected file is moved into "Nicht angenommen" and loses its working copy. In every
        // other case the original stays where it is, and the copy is kept for the next try.
        if (zustand == Zustand::abgelehnt) {
            QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("a.pdf"));
            QCOMPARE(m.u->dateienIn("Nicht angenommen"), QStringList{"a.pdf"});
            QVERIFY(!zeile->kopie);
        } else {
            QVERIFY(!m.u->meldungen.first().datei);
            QVERIFY(QFileInfo::exists(pfad));
            QVERIFY(QFileInfo::exists(*zeile->kopie)); // kept for the next try
        }
        // Nothing reaches the portal when nobody listens. Otherwise exactly one request carrying
        // one file is recorded.
        QCOMPARE(m.stapel(), status == -1 ? QList<int>{} : QList<int>{1});
    }

    // Token, permission and network failures give one message per batch.
    void eineMeldungJeStapel()
    {
        AblaufMitPortal m;
        QStringList pfade;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            pfade << m.u->lege(name, AblaufUmgebung::pdf(name));
        // One 503 for the single request that carries all three files.
        m.portal.stoere("belege", Testportal::Stoerung::antwort(503));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(zustaende(*m.u, pfade), QList<Zustand>(3, Zustand::wartetAufNetz));
        QCOMPARE(m.u->meldungen.size(), 1);

        // Due again after 60 s, not before.
        m.u->zeit += 59;
        // At 59 s the rows are not yet due, so no second request is made and stapel is still {3}.
        m.u->ladeHoch();
        QCOMPARE(m.stapel(), QList<int>{3});
        m.u->zeit += 1;
        // At 60 s all three are due and go out again as one batch. No disturbance is left, so they
        // are uploaded.
        m.u->ladeHoch();
        QCOMPARE(m.stapel(), (QList<int>{3, 3}));
        QCOMPARE(zustaende(*m.u, pfade), QList<Zustand>(3, Zustand::hochgeladen));
    }

    void keinToken()
    {
        AblaufMitPortal m;
        // With no token set, nothing is sent; every row due for upload is halted instead.
        m.u->token = std::nullopt;
        const QString a = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = m.u->lege("b.pdf", AblaufUmgebung::pdf("b"));
        m.u->sichte();
        // b failed before and is due again
        m.u->schlange->setze(m.u->zeileFuer(b)->id, Zustand::wartetAufNetz, QStringLiteral("D-3001"), m.u->zeit, 1,
                             std::nullopt, m.u->zeit);

        m.u->ladeHoch();

        // Both the ready row and the row that was due for a retry are halted with D-4001 and have
        // no next try.
        for (const QString &pfad : {a, b}) {
            QCOMPARE(m.u->zeileFuer(pfad)->zustand, Zustand::angehalten);
            QCOMPARE(m.u->zeileFuer(pfad)->fehler, QStringLiteral("D-4001"));
            QCOMPARE(m.u->zeileFuer(pfad)->naechsterVersuch, 0.0);
        }
        // The halt does not count an attempt: b keeps its one earlier failure.
        QCOMPARE(m.u->zeileFuer(b)->versuche, 1);
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().text, Fehlernummer(Fehlernummer::d4001).text({}, "Muster GmbH"));
        QVERIFY(!m.u->meldungen.first().datei);
        // The token is checked before any request, so the portal sees none.
        QVERIFY(m.portal.anfragen("belege").isEmpty());
    }

    // The id file went or names another company after the scan.
    void kennungWeg_data()
    {
        // An empty value only removes the id file; "8" writes a different id in its place.
        QTest::addColumn<QString>("kennung");
        QTest::newRow("fehlt") << "";
        QTest::newRow("fremd") << "8";
    }

    void kennungWeg()
    {
        QFETCH(QString, kennung);
        AblaufMitPortal m;
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->sichte();
        // The id file is removed after the scan, so the scan still saw it.
        QVERIFY(QFile::remove(m.u->upload + "/.quib"));
        if (!kennung.isEmpty())
            m.u->lege(".quib", kennung.toUtf8());

        m.u->ladeHoch();

        // The upload is skipped without a message or a request, and the row stays ready for a
        // later round.
        QCOMPARE(m.u->zeileFuer(pfad)->zustand, Zustand::bereit);
        QVERIFY(m.u->meldungen.isEmpty());
        QVERIFY(m.portal.anfragen("belege").isEmpty());
    }

    // A working copy that is gone costs only its own row: reported, dropped,
    // and the original taken in afresh by the next scan; the others travel.
    void arbeitskopieWeg()
    {
        AblaufMitPortal m;
        QStringList pfade;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            pfade << m.u->lege(name, AblaufUmgebung::pdf(name));
        m.u->sichte();
        const QString kopie = *m.u->zeileFuer(pfade[1])->kopie;
        // Making the copy owner-writable first lets the removal succeed, whatever permissions the
        // copy was given.
        QVERIFY(QFile::setPermissions(kopie, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::remove(kopie));

        m.u->ladeHoch();

        // Only a and c travel, together in one request.
        QCOMPARE(m.stapel(), QList<int>{2});
        QCOMPARE(m.u->zeileFuer(pfade[0])->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->zeileFuer(pfade[2])->zustand, Zustand::hochgeladen);
        // b's row is dropped, and a D-1001 message names b.pdf. The original in the upload folder
        // is left alone.
        QVERIFY(!m.u->zeileFuer(pfade[1]));
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().nummer, Fehlernummer::d1001);
        QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("b.pdf"));
        QVERIFY(QFileInfo::exists(pfade[1]));

        // The next scan finds the original again and creates a fresh ready row for it. The second
        // upload then files it beside a and c.
        m.u->sichte();
        QCOMPARE(m.u->zeileFuer(pfade[1])->zustand, Zustand::bereit);
        m.u->ladeHoch();
        QCOMPARE(m.u->zeileFuer(pfade[1])->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
    }

    // The client finds a working copy unreadable after the check before the
    // request (it went in between, or it opens but cannot be read): that row
    // still goes on its own, and the others are sent again at once. When
    // every copy reads well, the failure counts as a lost connection.
    void arbeitskopieBeimSendenUnlesbar_data()
    {
        QTest::addColumn<bool>("kopieWeg");
        QTest::newRow("Kopie verschwindet") << true;
        QTest::newRow("alle Kopien lesbar") << false;
    }

    void arbeitskopieBeimSendenUnlesbar()
    {
        QFETCH(bool, kopieWeg);
        // SkriptPortal answers each request through the antworte callback instead of the network.
        auto skript = std::make_shared<SkriptPortal>();
        AblaufUmgebung u(skript);
        QStringList pfade;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            pfade << u.lege(name, AblaufUmgebung::pdf(name));
        u.sichte();
        const QString kopie = *u.zeileFuer(pfade[1])->kopie;
        QList<int> anfragen;
        // Records the file count of each request. The first request fails with a portal error of
        // status -1 and, in the first row of the table, also deletes b's copy beforehand.
        skript->antworte = [&](const QList<Uploaddatei> &dateien) {
            anfragen.append(int(dateien.size()));
            if (anfragen.size() == 1) {
                if (kopieWeg) {
                    QFile::setPermissions(kopie, QFile::ReadOwner | QFile::WriteOwner);
                    QFile::remove(kopie);
                }
                throw ApiFehler(-1, QStringLiteral("Arbeitskopie nicht lesbar."));
            }
            return SkriptPortal::alleAngenommen(dateien);
        };

        u.ladeHoch();

        // One message in both cases: D-3001 for the batch, or D-1001 for the lost copy.
        QCOMPARE(u.meldungen.size(), 1);
        if (!kopieWeg) {
            // When every copy still reads, the batch is not resent. All three rows wait for the
            // network with D-3001.
            QCOMPARE(anfragen, QList<int>{3});
            QCOMPARE(zustaende(u, pfade), QList<Zustand>(3, Zustand::wartetAufNetz));
            QCOMPARE(u.zeileFuer(pfade[0])->fehler, QStringLiteral("D-3001"));
            QCOMPARE(u.meldungen.first().nummer, Fehlernummer::d3001);
            return;
        }
        // With b's copy gone, a second request of the remaining two follows at once.
        QCOMPARE(anfragen, (QList<int>{3, 2}));
        QCOMPARE(u.zeileFuer(pfade[0])->zustand, Zustand::hochgeladen);
        QCOMPARE(u.zeileFuer(pfade[2])->zustand, Zustand::hochgeladen);
        QVERIFY(!u.zeileFuer(pfade[1]));
        QCOMPARE(u.meldungen.first().nummer, Fehlernummer::d1001);
        QCOMPARE(u.meldungen.first().datei, QStringLiteral("b.pdf"));
        QCOMPARE(u.meldungen.first().text, Fehlernummer(Fehlernummer::d1001).text("b.pdf"));
        // b's original keeps its content, and no working copy is left behind.
        QCOMPARE(AblaufUmgebung::lies(pfade[1]), AblaufUmgebung::pdf("b.pdf"));
        QCOMPARE(u.arbeitskopien().size(), 0);

        // The next scan takes the original in afresh.
        u.sichte();
        QCOMPARE(u.zeileFuer(pfade[1])->zustand, Zustand::bereit);
    }

    // The time-out flag is looked at only after 413/422, 429 and 5xx: a
    // time-out that comes with such a status maps by the status.
    void zeitgrenzeMitStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<QString>("code");
        QTest::newRow("429") << 429 << Zustand::wartetAufNetz << "D-3004";
        QTest::newRow("500") << 500 << Zustand::wartetAufNetz << "D-3002";
        QTest::newRow("503") << 503 << Zustand::wartetAufNetz << "D-3002";
        QTest::newRow("413") << 413 << Zustand::abgelehnt << "D-2003";
        QTest::newRow("401") << 401 << Zustand::angehalten << "D-4001";
        // 408 and a status of 0 map to the time-out code, whether or not the flag is set.
        QTest::newRow("408") << 408 << Zustand::wartetAufNetz << "D-3003";
        QTest::newRow("0") << 0 << Zustand::wartetAufNetz << "D-3003";
    }

    void zeitgrenzeMitStatus()
    {
        QFETCH(int, status);
        QFETCH(Zustand, zustand);
        QFETCH(QString, code);

        auto skript = std::make_shared<SkriptPortal>();
        // Every request throws a portal error with the given status and the time-out flag (the
        // fourth argument) set.
        skript->antworte = [status](const QList<Uploaddatei> &) -> Uploadergebnisse {
            throw ApiFehler(status, QStringLiteral("Zu langsam."), std::nullopt, true);
        };
        AblaufUmgebung u(skript);
        const QString pfad = u.lege("a.pdf", AblaufUmgebung::pdf("a"));
        u.sichte();
        // One earlier attempt, so a waiting row should get 300 s and a count of 2.
        u.schlange->setze(u.zeileFuer(pfad)->id, Zustand::bereit, std::nullopt, 0, 1, std::nullopt, u.zeit);

        u.ladeHoch();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, zustand);
        QCOMPARE(zeile->fehler, code);
        // Rejected and halted rows have no retry schedule to check.
        if (zustand == Zustand::wartetAufNetz) {
            QCOMPARE(zeile->naechsterVersuch, u.zeit + 300);
            QCOMPARE(zeile->versuche, 2);
        }
        QCOMPARE(u.meldungen.size(), 1);
        QCOMPARE(u.meldungen.first().nummer.rawValue(), code);
    }

    // A failure that is no portal failure: retried like a lost connection,
    // without a message.
    void keinApiFehler()
    {
        auto skript = std::make_shared<SkriptPortal>();
        skript->antworte = [](const QList<Uploaddatei> &) -> Uploadergebnisse {
            // A plain std::runtime_error, not an ApiFehler.
            throw std::runtime_error("kaputt");
        };
        AblaufUmgebung u(skript);
        const QString pfad = u.lege("a.pdf", AblaufUmgebung::pdf("a"));
        u.sichte();
        // Three earlier attempts would give a 3600 s wait for a portal failure.
        u.schlange->setze(u.zeileFuer(pfad)->id, Zustand::bereit, std::nullopt, 0, 3, std::nullopt, u.zeit);

        u.ladeHoch();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::wartetAufNetz);
        QCOMPARE(zeile->fehler, QStringLiteral("D-3001"));
        // This failure waits only 60 s, although the count still rises from 3 to 4.
        QCOMPARE(zeile->naechsterVersuch, u.zeit + 60);
        QCOMPARE(zeile->versuche, 4);
        QVERIFY(u.meldungen.isEmpty());
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(AblaufFehlerTest)
#include "AblaufFehlerTest.moc"
