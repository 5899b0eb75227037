// The drive program as a whole: its control socket, changes made known by
// "melde", and clean or crashed ends.
#include "hilfen/Einhaengung.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <sys/stat.h>

using namespace quib;
using quib::test::Einhaengung;

// Each test starts from the fresh setup made by richteEin in init and is torn down by raeumeAuf in
// cleanup. The drive is started per test with starte, so a test can first file documents in the
// portal or put files into the target folder.
class LaufwerkSteuerungTest : public QObject, public Einhaengung {
    Q_OBJECT

    static Testportal::Dokument beleg(const QString &partner)
    {
        Testportal::Dokument d;
        d.name = QStringLiteral("scan.pdf");
        d.mime = QStringLiteral("application/pdf");
        d.datum = QStringLiteral("2024-05-02");
        d.partner = partner;
        d.status = QStringLiteral("erledigt");
        // The content is the partner's name, so a cat on a path tells which document stands behind
        // it.
        d.inhalt = partner.toUtf8();
        return d;
    }

    // Lists the folder for May 2024, where documents dated 2024-05-02 appear; ls puts one name per
    // line, each ending in a newline.
    QByteArray monat() const
    {
        return fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Belege/2024/05")}).aus;
    }

private slots:
    void init() { QVERIFY(richteEin()); }
    void cleanup() { raeumeAuf(); }

    void meldeZeigtNeuesUndEntferntes()
    {
        const qint64 alt = portal->legeAb(firma, beleg(QStringLiteral("Alt")));
        QVERIFY(starte());
        // The listings below are checked right after "ok", with no waiting, so the drive's tree
        // must already be current when it answers.
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QCOMPARE(monat(), QByteArray("2024-05-02 Alt.pdf\n"));
        const QString altPfad = ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 Alt.pdf");
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {altPfad}).aus, QByteArray("Alt"));

        portal->legeAb(firma, beleg(QStringLiteral("Neu")));
        // Removed by the id that legeAb returned, while "Neu" was filed at the same time: a single
        // "melde" must bring in both changes.
        QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), alt));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QCOMPARE(monat(), QByteArray("2024-05-02 Neu.pdf\n"));
        const Lauf weg = fuehreAus(QStringLiteral("stat"), {altPfad});
        QCOMPARE(weg.code, 1);
        QVERIFY2(weg.fehler.contains("No such file or directory"), weg.fehler.constData());
    }

    void meldeNachUmbenennung()
    {
        const qint64 id = portal->legeAb(firma, beleg(QStringLiteral("Alt")));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QString alt = ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 Alt.pdf");
        const QString neu = ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 Umbenannt.pdf");
        // The inode number before the rename, compared at the end with that of the new name.
        const Lauf vorher = fuehreAus(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%i"), alt});
        QCOMPARE(vorher.code, 0);
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {alt}).aus, QByteArray("Alt"));

        Testportal::Dokument d = *portal->dokument(firma, QStringLiteral("beleg"), id);
        d.partner = QStringLiteral("Umbenannt");
        d.geaendert.reset();
        QVERIFY(portal->aendere(firma, d));
        QCOMPARE(sende("melde"), QByteArray("ok"));

        // The kernel forgot the old name; the node keeps its number.
        const Lauf weg = fuehreAus(QStringLiteral("stat"), {alt});
        QVERIFY2(weg.fehler.contains("No such file or directory"), weg.fehler.constData());
        // Same inode number under the new name, so the rename kept the node instead of making a
        // new one.
        QCOMPARE(fuehreAus(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%i"), neu}).aus, vorher.aus);
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {neu}).aus, QByteArray("Alt"));
    }

    void statusUndUnbekanntes()
    {
        QVERIFY(starte());
        QCOMPARE(sende("status"), QByteArray("bereit"));
        QCOMPARE(sende("was"), QByteArray("unbekannt"));
        // A line without end, far too long: no answer, the drive goes on.
        QLocalSocket verbindung;
        verbindung.connectToServer(socket());
        QVERIFY(verbindung.waitForConnected(2000));
        verbindung.write(QByteArray(100000, 'x'));
        verbindung.waitForBytesWritten(2000);
        // The drive closes the connection itself; the test waits until the socket is unconnected,
        // then checks that no answer came before that.
        QTRY_COMPARE(verbindung.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(verbindung.readAll(), QByteArray());
        // A new connection is still served after the oversized line.
        QCOMPARE(sende("status"), QByteArray("bereit"));
    }

    void socketNurFuerDenNutzer()
    {
        QVERIFY(starte());
        struct stat info {};
        // The folder that holds the socket is checked, not the socket file itself.
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(socket()).absolutePath()).constData(), &info), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions, so
        // those must be clear as well.
        QCOMPARE(int(info.st_mode & 07777), 0700);
    }

    void endeHaengtAus_data()
    {
        QTest::addColumn<bool>("signal");
        QTest::newRow("stopp") << false;
        QTest::newRow("SIGTERM") << true;
    }

    void endeHaengtAus()
    {
        QFETCH(bool, signal);
        QVERIFY(starte());
        QVERIFY(eingehaengt(ziel()));
        if (signal) {
            // terminate sends SIGTERM, and the program must still end with a normal exit and code
            // 0, just as after "stopp".
            prozess->terminate();
            QVERIFY(prozess->waitForFinished(20000));
            QCOMPARE(prozess->exitStatus(), QProcess::NormalExit);
            QCOMPARE(prozess->exitCode(), 0);
            // The process has already ended here, so it is dropped without calling stoppe.
            prozess.reset();
        } else {
            QVERIFY(stoppe());
        }
        QVERIFY(!eingehaengt(ziel()));
        QVERIFY(!QFile::exists(socket()));
    }

    void stoppWaehrendEinDownloadHaengt()
    {
        portal->legeAb(firma, beleg(QStringLiteral("Alt")));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        // Every later request for an original is held back for 15000 ms, longer than the reader
        // would wait on its own.
        portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::verzoegerung(15000));
        QProcess leser;
        leser.start(QStringLiteral("cat"), {ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 Alt.pdf")});
        QVERIFY(leser.waitForStarted());
        // Stopping only begins once cat's read has reached the portal, so the stop happens while
        // the download is still pending.
        QTRY_COMPARE(portal->anfragen(QStringLiteral("belege/*/original")).size(), 1);
        QVERIFY(stoppe());
        // The stop must not wait for the delayed download: the reader ends within 20 s with an
        // error, and the mount is gone.
        QVERIFY(leser.waitForFinished(20000));
        QVERIFY(leser.exitCode() != 0);
        QVERIFY(!eingehaengt(ziel()));
    }

    void nachKill9StartetNeu()
    {
        portal->legeAb(firma, beleg(QStringLiteral("Alt")));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        toete();
        // After the kill the mount stays, but every access fails with ENOTCONN.
        QVERIFY(eingehaengt(ziel()));
        const Lauf tot = fuehreAus(QStringLiteral("ls"), {ziel()});
        QVERIFY(tot.fehler.contains("Transport endpoint is not connected"));

        // Starting again on that dead mount must succeed.
        QVERIFY(starte());
        // The filing cache shows the tree before any request.
        QCOMPARE(monat(), QByteArray("2024-05-02 Alt.pdf\n"));
    }

    void nichtUeberVolleOrdner()
    {
        QFile fremd(ziel() + QStringLiteral("/fremd.txt"));
        QVERIFY(fremd.open(QIODevice::WriteOnly));
        fremd.close();
        // A file that does not belong to the drive is in the target folder: the start fails with
        // code 1, nothing is mounted, and the file is kept.
        QVERIFY(!starte());
        QCOMPARE(prozess->exitCode(), 1);
        QVERIFY(!eingehaengt(ziel()));
        QVERIFY(QFile::exists(fremd.fileName()));
    }

    void zweitesLaufwerkDerFirmaWirdAbgewiesen()
    {
        QVERIFY(starte());
        const QString anderes = ordner->filePath(QStringLiteral("anderes"));
        QVERIFY(QDir().mkpath(anderes));
        QProcess zweites;
        // The second drive runs with the first one's environment, for the same mandant but with a
        // different target folder.
        QProcessEnvironment umgebung = prozess->processEnvironment();
        zweites.setProcessEnvironment(umgebung);
        zweites.start(QStringLiteral(QUIB_LAUFWERK), {QStringLiteral("--mandant"), mandant, QStringLiteral("--ziel"), anderes});
        QVERIFY(zweites.waitForFinished(20000));
        QCOMPARE(zweites.exitCode(), 1);
        QVERIFY(!eingehaengt(anderes));
        // The refused second start leaves the first drive running and answering.
        QCOMPARE(sende("status"), QByteArray("bereit"));
    }

    void falscheAufrufe_data()
    {
        QTest::addColumn<QStringList>("argumente");
        // Each row is a wrong call: one without "--ziel", and two with a mandant that contains "/"
        // or is "..".
        QTest::newRow("ohne Ziel") << QStringList{QStringLiteral("--mandant"), QStringLiteral("a")};
        QTest::newRow("Mandant mit /")
            << QStringList{QStringLiteral("--mandant"), QStringLiteral("a/b"), QStringLiteral("--ziel"), QStringLiteral("x")};
        QTest::newRow("Mandant ..")
            << QStringList{QStringLiteral("--mandant"), QStringLiteral(".."), QStringLiteral("--ziel"), QStringLiteral("x")};
    }

    void falscheAufrufe()
    {
        QFETCH(QStringList, argumente);
        const Lauf lauf = fuehreAus(QStringLiteral(QUIB_LAUFWERK), argumente);
        // Code 2 for a wrong call, kept apart from code 1, which the tests above get when a start
        // is refused; either way, a message goes to stderr.
        QCOMPARE(lauf.code, 2);
        QVERIFY(!lauf.fehler.isEmpty());
    }
};

QTEST_GUILESS_MAIN(LaufwerkSteuerungTest)
#include "LaufwerkSteuerungTest.moc"
