// The drive on a real FUSE mount, read side: listing, attributes, inodes,
// opening documents and the failures of a fetch.
#include "hilfen/Einhaengung.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace quib;
using quib::test::Einhaengung;

// Each test starts from a fresh setup with one 3000-byte document filed, the drive started and
// told to refresh; the Einhaengung helpers run commands against the mount, and cleanup tears it
// all down.
class LaufwerkLesenTest : public QObject, public Einhaengung {
    Q_OBJECT

    // A thread of this process that opens one file on the mount and keeps
    // the outcome: 0, or the errno. Should the open never end, the drive is
    // stopped before the thread is waited for, which ends it.
    struct Oeffner {
        // Kept so the destructor can stop the drive when the open is still blocked.
        Einhaengung &einhaengung;
        // Both fields are atomic because the test thread polls them while the opener thread writes
        // them; ergebnis stays -1 until the open returns.
        std::atomic<bool> fertig{false};
        std::atomic<int> ergebnis{-1};
        std::thread faden;

        Oeffner(Einhaengung &e, const QString &pfad, int art) : einhaengung(e)
        {
            // The path is encoded into a byte array captured by value, so the thread does not
            // depend on the QString after the constructor returns; errno is read right after open,
            // in the same thread, before close can change it.
            faden = std::thread([this, lokal = QFile::encodeName(pfad), art] {
                const int fd = ::open(lokal.constData(), art | O_CLOEXEC);
                ergebnis = fd < 0 ? errno : 0;
                if (fd >= 0)
                    ::close(fd);
                fertig = true;
            });
        }
        ~Oeffner()
        {
            // Joining first would wait forever on an open the drive never answers; stopping the
            // drive makes that open return, so the join can finish.
            if (!fertig)
                einhaengung.stoppe();
            faden.join();
        }
    };

    // A signal that only interrupts: no handler work, no restart.
    static void nichts(int) {}

    // Every document here is a May 2024 receipt with a fixed change time, so its path and mtime
    // are known in advance.
    static Testportal::Dokument beleg(const QString &partner, const QByteArray &inhalt)
    {
        Testportal::Dokument d;
        d.art = QStringLiteral("beleg");
        d.name = QStringLiteral("scan.pdf");
        d.mime = QStringLiteral("application/pdf");
        d.datum = QStringLiteral("2024-05-02");
        d.partner = partner;
        d.status = QStringLiteral("erledigt");
        d.geaendert = QStringLiteral("2024-05-02T10:00:00Z");
        d.inhalt = inhalt;
        return d;
    }

    QString dokument(const QString &partner) const
    {
        return ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 ") + partner + QStringLiteral(".pdf");
    }

    // "%a|%s|%Y|%i|%F" of one path through stat(1).
    QStringList attribute(const QString &pfad) const
    {
        // The fields come out in this order: octal mode, size in bytes, mtime in epoch seconds,
        // inode number, file type; on failure the list holds only stat's error text.
        const Lauf lauf = fuehreAus(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a|%s|%Y|%i|%F"), pfad});
        if (lauf.code != 0)
            return {QString::fromLocal8Bit(lauf.fehler)};
        return QString::fromUtf8(lauf.aus).trimmed().split(QLatin1Char('|'));
    }

    // Counts the portal requests that match the original-content pattern, so it tells how many
    // downloads the drive started.
    int holungen() const { return int(portal->anfragen(QStringLiteral("belege/*/original")).size()); }

    // Files in the content cache, staging and fetch folders included.
    QStringList cachedateien() const
    {
        QStringList namen;
        // Hidden files and subfolders are walked too, so a partial download left in a staging or
        // fetch folder would still be counted.
        QDirIterator it(cache(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            namen.append(it.next());
        return namen;
    }

private slots:
    void init()
    {
        QVERIFY(richteEin());
        portal->legeAb(firma, beleg(QStringLiteral("Bäcker"), QByteArray(3000, 'a')));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
    }

    void cleanup() { raeumeAuf(); }

    void listetOrdnerMitModen()
    {
        // -1 prints one name per line; the split drops the empty piece after the last newline, so
        // the list must match exactly.
        const Lauf lauf = fuehreAus(QStringLiteral("ls"), {QStringLiteral("-1"), ziel()});
        QCOMPARE(lauf.code, 0);
        QCOMPARE(QString::fromUtf8(lauf.aus).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("Belege"), QStringLiteral("Eingang"), QStringLiteral("Rechnungen"),
                              QStringLiteral("Zu klären")}));
        // The root and Belege are read-only directories (555), while Eingang is writable (755).
        QCOMPARE(attribute(ziel() + QStringLiteral("/Belege")).mid(0, 1), QStringList{QStringLiteral("555")});
        QCOMPARE(attribute(ziel() + QStringLiteral("/Eingang")).mid(0, 1), QStringList{QStringLiteral("755")});
        QCOMPARE(attribute(ziel()).mid(0, 1), QStringList{QStringLiteral("555")});
        QCOMPARE(attribute(ziel() + QStringLiteral("/Belege")).at(4), QStringLiteral("directory"));
    }

    void dokumentHatGroesseZeitUndBleibendesInode()
    {
        const QStringList vorher = attribute(dokument(QStringLiteral("Bäcker")));
        QCOMPARE(vorher.size(), 5);
        QCOMPARE(vorher.at(0), QStringLiteral("444"));
        QCOMPARE(vorher.at(1), QStringLiteral("3000"));
        // The mtime comes from the document's geaendert time, 2024-05-02T10:00:00Z, which is
        // 1714644000 seconds after the epoch.
        QCOMPARE(vorher.at(2), QStringLiteral("1714644000"));
        QCOMPARE(vorher.at(4), QStringLiteral("regular file"));

        // A second document rebuilds the tree; the first keeps its number.
        portal->legeAb(firma, beleg(QStringLiteral("Metzger"), QByteArray(10, 'b')));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QCOMPARE(attribute(dokument(QStringLiteral("Metzger"))).value(1), QStringLiteral("10"));
        // Index 3 is the inode: the refresh that adds Metzger must leave Bäcker's number unchanged
        // and give Metzger a different one.
        QCOMPARE(attribute(dokument(QStringLiteral("Bäcker"))).value(3), vorher.at(3));
        QVERIFY(attribute(dokument(QStringLiteral("Metzger"))).value(3) != vorher.at(3));
    }

    void lsRekursivMitAttributen()
    {
        const Lauf lauf = fuehreAus(QStringLiteral("ls"), {QStringLiteral("-lR"), ziel()});
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.aus.contains("-r--r--r-- 1"), lauf.aus.constData());
        // The literal is split after the escape so that the hex escape \xa4 does not swallow the
        // letter c that follows it.
        QVERIFY(lauf.aus.contains("2024-05-02 B\xc3\xa4" "cker.pdf"));
    }

    void lesenHoltEinmal()
    {
        const QString pfad = dokument(QStringLiteral("Bäcker"));
        const Lauf erster = fuehreAus(QStringLiteral("cat"), {pfad});
        QCOMPARE(erster.code, 0);
        QCOMPARE(erster.aus, QByteArray(3000, 'a'));
        // The first read starts exactly one download; the second is served from the cache, so the
        // count stays at 1 and a single cache file holds the content.
        QCOMPARE(holungen(), 1);
        const Lauf zweiter = fuehreAus(QStringLiteral("cat"), {pfad});
        QCOMPARE(zweiter.aus, QByteArray(3000, 'a'));
        QCOMPARE(holungen(), 1);
        QCOMPARE(cachedateien().size(), 1);
    }

    void neueVersionWirdNeuGeholt()
    {
        const QString pfad = dokument(QStringLiteral("Bäcker"));
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {pfad}).aus, QByteArray(3000, 'a'));
        auto dokumente = portal->ablage(firma);
        QCOMPARE(dokumente.size(), 1);
        Testportal::Dokument neu = dokumente.first();
        neu.inhalt = QByteArray(3000, 'c');
        neu.sha256.reset();
        neu.groesse.reset();
        neu.geaendert = QStringLiteral("2024-05-03T10:00:00Z");
        // Same size, different bytes and a later change time; size and checksum are cleared rather
        // than left at the old version's values.
        QVERIFY(portal->aendere(firma, neu));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {pfad}).aus, QByteArray(3000, 'c'));
        // Reading after the refresh fetched the new version, which makes two downloads in total.
        QCOMPARE(holungen(), 2);
        // The older version has left the cache.
        QCOMPARE(cachedateien().size(), 1);
    }

    void feindlicheNamenWerdenSicher()
    {
        // "/" in a name, a name far beyond 255 bytes, and two spellings of
        // one name (composed and decomposed) in one month.
        portal->legeAb(firma, beleg(QStringLiteral("A/B"), "schraeg"));
        // 300 copies of ä take 600 bytes in UTF-8, well past the 255-byte name limit the loop
        // below checks.
        portal->legeAb(firma, beleg(QString(300, QChar(0x00e4)), "lang"));
        // The decomposed spelling of Bäcker: a plain a followed by a combining diaeresis, so it
        // clashes with the composed Bäcker already filed.
        portal->legeAb(firma, beleg(QStringLiteral("Ba\u0308cker"), "zerlegt"));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const Lauf lauf = fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Belege/2024/05")});
        QCOMPARE(lauf.code, 0);
        const QList<QByteArray> namen = lauf.aus.split('\n');
        QCOMPARE(namen.size(), 5); // four names and the empty rest
        QSet<QByteArray> inhalte;
        for (const QByteArray &name : namen) {
            if (name.isEmpty())
                continue;
            // Each listed name must fit within 255 bytes and still open to one of the four
            // contents.
            QVERIFY(name.size() <= 255);
            const Lauf gelesen = fuehreAus(QStringLiteral("cat"),
                                          {ziel() + QStringLiteral("/Belege/2024/05/") + QString::fromUtf8(name)});
            QCOMPARE(gelesen.code, 0);
            inhalte.insert(gelesen.aus);
        }
        QCOMPARE(inhalte, (QSet<QByteArray>{QByteArray(3000, 'a'), "schraeg", "lang", "zerlegt"}));
        // The slash in A/B is shown as a hyphen.
        QVERIFY(lauf.aus.contains("2024-05-02 A-B.pdf\n"));
        // The twin is told apart by a clash number.
        QVERIFY(lauf.aus.contains("2024-05-02 B\xc3\xa4" "cker.pdf\n"));
        QVERIFY2(lauf.aus.contains("2024-05-02 B\xc3\xa4" "cker ("), lauf.aus.constData());
    }

    void fehlerBeimHolen_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QByteArray>("meldung");
        QTest::newRow("kein Token") << "ohneToken" << QByteArray("Permission denied");
        QTest::newRow("401") << "401" << QByteArray("Permission denied");
        QTest::newRow("403") << "403" << QByteArray("Permission denied");
        QTest::newRow("500") << "500" << QByteArray("Input/output error");
        QTest::newRow("Portal weg") << "weg" << QByteArray("Input/output error");
        QTest::newRow("Verbindung abgebrochen") << "abbruch" << QByteArray("Input/output error");
        QTest::newRow("falsche Prüfsumme") << "pruefsumme" << QByteArray("Input/output error");
    }

    void fehlerBeimHolen()
    {
        QFETCH(QString, fall);
        QFETCH(QByteArray, meldung);
        QString pfad = dokument(QStringLiteral("Bäcker"));
        // Each case breaks the fetch in one way; the path stays the Bäcker document unless the
        // checksum case swaps it.
        if (fall == u"ohneToken") {
            entferneToken(mandant);
        } else if (fall == u"weg") {
            portal->stoppe();
        } else if (fall == u"abbruch") {
            // Twice: the network layer repeats a request once by itself when a
            // kept-alive connection closes.
            portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::abbruch());
            portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::abbruch());
        } else if (fall == u"pruefsumme") {
            Testportal::Dokument falsch = beleg(QStringLiteral("Falsch"), QByteArray(100, 'x'));
            // The stated checksum is overridden so it does not describe the content, and the read
            // of this document must end in EIO.
            falsch.sha256 = QString(64, QLatin1Char('0'));
            portal->legeAb(firma, falsch);
            QCOMPARE(sende("melde"), QByteArray("ok"));
            pfad = dokument(QStringLiteral("Falsch"));
        } else {
            // The remaining rows name an HTTP status, so 401, 403 and 500 become the portal's
            // answer to the download.
            portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::antwort(fall.toInt()));
        }
        const Lauf lauf = fuehreAus(QStringLiteral("cat"), {pfad});
        QVERIFY(!lauf.abgebrochen);
        // cat exits 1 and prints the strerror text: Permission denied for EACCES when credentials
        // are missing or refused, Input/output error for EIO otherwise.
        QCOMPARE(lauf.code, 1);
        QVERIFY2(lauf.fehler.contains(meldung), lauf.fehler.constData());
        QVERIFY(lauf.aus.isEmpty());
        // A failed fetch must leave no file anywhere in the cache, staging and fetch folders
        // included.
        QCOMPARE(cachedateien(), QStringList());
    }

    void langsamesHolenHaeltListenNichtAuf()
    {
        portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::verzoegerung(15000));
        QProcess leser;
        leser.start(QStringLiteral("cat"), {dokument(QStringLiteral("Bäcker"))});
        QVERIFY(leser.waitForStarted());
        // Waiting until the portal has the request ensures that the listing below runs while that
        // download hangs.
        QTRY_COMPARE(holungen(), 1);
        const Lauf lauf = fuehreAus(QStringLiteral("ls"), {QStringLiteral("-lR"), ziel()});
        QCOMPARE(lauf.code, 0);
        QVERIFY(lauf.aus.contains("Eingang"));
        // The listing came while the download was still hanging.
        QCOMPARE(leser.state(), QProcess::Running);
        // 30 seconds covers the 15-second delay; the read then gets the full content.
        QVERIFY(leser.waitForFinished(30000));
        QCOMPARE(leser.readAllStandardOutput(), QByteArray(3000, 'a'));
    }

    void oeffnenWirdUnterbrochen_data()
    {
        QTest::addColumn<int>("art");
        QTest::newRow("lesen") << int(O_RDONLY);
        QTest::newRow("lesen und schreiben") << int(O_RDWR);
    }

    void oeffnenWirdUnterbrochen()
    {
        QFETCH(int, art);
        // Both structs are zero-initialised, so sa_flags lacks SA_RESTART and the blocked open
        // returns EINTR instead of being restarted.
        struct sigaction vorher {};
        struct sigaction unterbrechen {};
        unterbrechen.sa_handler = &nichts;
        sigemptyset(&unterbrechen.sa_mask);
        QCOMPARE(::sigaction(SIGUSR1, &unterbrechen, &vorher), 0);
        // Restores the old SIGUSR1 action on every exit, also when a QVERIFY returns early;
        // declared before the Oeffner, it is destroyed after it, so the handler stays installed
        // while the thread is joined.
        struct Zurueck {
            struct sigaction alt;
            ~Zurueck() { ::sigaction(SIGUSR1, &alt, nullptr); }
        } zurueck{vorher};

        // The download hangs far longer than an interrupt takes.
        portal->stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::verzoegerung(20000));
        const QString pfad = dokument(QStringLiteral("Bäcker"));
        Oeffner oeffner(*this, pfad, art);
        // The portal has the request: the open waits for its download.
        QTRY_COMPARE_WITH_TIMEOUT(holungen(), 1, 30000);
        QVERIFY(!oeffner.fertig);
        // pthread_kill sends the signal to the opener thread only, which is the thread blocked in
        // open.
        QCOMPARE(::pthread_kill(oeffner.faden.native_handle(), SIGUSR1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(oeffner.fertig, 60000);
        QCOMPARE(oeffner.ergebnis.load(), EINTR);

        // The download went on; the next open takes it.
        const Lauf lauf = fuehreAus(QStringLiteral("cat"), {pfad}, 60000);
        QCOMPARE(lauf.code, 0);
        QCOMPARE(lauf.aus, QByteArray(3000, 'a'));
        // Still one request: the interrupted download was not restarted, and it finished and
        // served this read.
        QCOMPARE(holungen(), 1);
    }

    void feindlicheGroessen_data()
    {
        QTest::addColumn<qint64>("groesse");
        QTest::newRow("negativ") << qint64(-616);
        // Two sizes no file can have: below zero, and the largest qint64.
        QTest::newRow("riesig") << std::numeric_limits<qint64>::max();
    }

    void feindlicheGroessen()
    {
        QFETCH(qint64, groesse);
        Testportal::Dokument d = beleg(QStringLiteral("Feind"), QByteArray(616, 'f'));
        d.groesse = groesse;
        portal->legeAb(firma, d);
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QString pfad = dokument(QStringLiteral("Feind"));

        // Listed as a size that is not known, like a missing one.
        const Lauf liste = fuehreAus(QStringLiteral("ls"), {QStringLiteral("-lR"), ziel()});
        QVERIFY2(liste.code == 0, liste.fehler.constData());
        const Lauf alles = fuehreAus(QStringLiteral("find"), {ziel()});
        QVERIFY2(alles.code == 0, alles.fehler.constData());
        QCOMPARE(attribute(pfad).value(1), QStringLiteral("0"));
        const Lauf weg = fuehreAus(QStringLiteral("rm"), {QStringLiteral("-rf"), ziel() + QStringLiteral("/Belege")});
        // rm on the read-only tree may fail with permission errors, but walking it must never hit
        // EIO from the bad size.
        QVERIFY2(!weg.fehler.contains("Input/output error"), weg.fehler.constData());

        // Once fetched, the true size.
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {pfad}).aus, QByteArray(616, 'f'));
        QCOMPARE(attribute(pfad).value(1), QStringLiteral("616"));
        QCOMPARE(fuehreAus(QStringLiteral("ls"), {QStringLiteral("-l"), pfad}).code, 0);
    }

    void falscheGroesseWirdNachDemHolenRichtig()
    {
        // A size that could be true but is not: listed as given, and the
        // kernel asks again once the file is fetched.
        Testportal::Dokument d = beleg(QStringLiteral("Falsch"), QByteArray(616, 'f'));
        // 1000 is plausible but wrong, since the content is 616 bytes.
        d.groesse = 1000;
        portal->legeAb(firma, d);
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QString pfad = dokument(QStringLiteral("Falsch"));
        QCOMPARE(attribute(pfad).value(1), QStringLiteral("1000"));
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {pfad}).aus, QByteArray(616, 'f'));
        // Retried because the kernel may hold the old attributes for a while before asking the
        // drive again.
        QTRY_COMPARE(attribute(pfad).value(1), QStringLiteral("616"));
    }

    void langsamesPortalHaeltListenNichtAuf()
    {
        const qsizetype vorher = portal->anfragen(QStringLiteral("ablage")).size();
        // The next feed request hangs for 15 seconds, so the melde below stays unanswered while
        // the listing runs.
        portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::verzoegerung(15000));
        QLocalSocket melder;
        melder.connectToServer(socket());
        QVERIFY(melder.waitForConnected(2000));
        melder.write("melde\n");
        QVERIFY(melder.waitForBytesWritten(2000));
        // Reaching vorher + 1 shows that the refresh started by melde has reached the portal and
        // is now hanging.
        QTRY_COMPARE(portal->anfragen(QStringLiteral("ablage")).size(), vorher + 1);
        const Lauf lauf = fuehreAus(QStringLiteral("ls"), {QStringLiteral("-lR"), ziel()});
        QCOMPARE(lauf.code, 0);
        QVERIFY(lauf.aus.contains("cker.pdf"));
        // No answer yet and the socket still open: melde is still waiting while the listing has
        // already finished.
        QCOMPARE(melder.bytesAvailable(), 0);
        QCOMPARE(melder.state(), QLocalSocket::ConnectedState);
    }
};

QTEST_GUILESS_MAIN(LaufwerkLesenTest)
#include "LaufwerkLesenTest.moc"
