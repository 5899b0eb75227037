/*
 * Tests Einzelinstanz, which keeps one quib per runtime folder through a lock file and a local
 * socket. The first tests check that kodiere and dekodiere round-trip requests and that malformed
 * payloads decode to nullopt. The rest run instances in this process and the real program as a
 * child process, its HOME and XDG folders pointed into a temporary folder. Messages on the socket
 * are framed as a 4-byte big-endian length followed by the payload. Each test gets a fresh folder
 * in init, and cleanup ends the child processes before that folder is removed.
 */
#include "Programm/Einzelinstanz.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace quib;

// Lets Auftrag be a QTest data column and be read back from QSignalSpy's QVariant arguments.
Q_DECLARE_METATYPE(quib::Einzelinstanz::Auftrag)

namespace {

// Frames a payload the way the socket expects: "zeigen" (6 bytes) becomes 00 00 00 06 followed by
// those six bytes.
QByteArray nachricht(const QByteArray &inhalt)
{
    QByteArray ergebnis(4, '\0');
    qToBigEndian<quint32>(quint32(inhalt.size()), ergebnis.data());
    return ergebnis + inhalt;
}

} // namespace

// One quib per session: the lock, the hand-over socket and what the real
// program does as the second process.
class EinzelinstanzTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init for each test, so no lock or socket survives from one test to the next.
    std::unique_ptr<QTemporaryDir> ort;
    // Ended (killed, if need be) with the test function.
    std::vector<std::unique_ptr<QProcess>> prozesse;

    // The runtime folder given to child processes in zweites, plus "quib"; nachAbsturz waits for
    // quib.sock in exactly this folder.
    QString ordner() const { return ort->filePath(QStringLiteral("run/quib")); }

    // The program as a second process, in this test's runtime folder.
    QProcess *zweites(const QStringList &argumente, const QString &arbeitsordner = {})
    {
        // Owned by prozesse, so the pointer returned below stays valid until cleanup.
        prozesse.push_back(std::make_unique<QProcess>());
        QProcess *prozess = prozesse.back().get();
        QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
        // Every folder the program might use points into this test's temporary folder, so no real
        // user data is read or written.
        umgebung.insert(QStringLiteral("HOME"), ort->filePath(QStringLiteral("home")));
        umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), ort->filePath(QStringLiteral("run")));
        umgebung.insert(QStringLiteral("XDG_DATA_HOME"), ort->filePath(QStringLiteral("daten")));
        umgebung.insert(QStringLiteral("XDG_CONFIG_HOME"), ort->filePath(QStringLiteral("konfiguration")));
        // Offscreen platform, so a child that becomes the first instance needs no display.
        umgebung.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A program that ends up as the first instance asks nobody beyond this machine.
        umgebung.insert(QStringLiteral("QUIB_API"), QStringLiteral("https://127.0.0.1:1/api/v1"));
        prozess->setProcessEnvironment(umgebung);
        // Relative file arguments are resolved against this folder, which zweiterProzessUebergibt
        // expects as "<ort>".
        if (!arbeitsordner.isEmpty())
            prozess->setWorkingDirectory(arbeitsordner);
        // The program path comes from the QUIB_PROGRAMM macro.
        prozess->start(QStringLiteral(QUIB_PROGRAMM), argumente);
        return prozess;
    }

private slots:
    void init()
    {
        // Registered before data functions or spies use the type.
        qRegisterMetaType<Einzelinstanz::Auftrag>();
        ort = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qei-XXXXXX"));
        QVERIFY(ort->isValid());
        QVERIFY(QDir().mkpath(ort->filePath(QStringLiteral("run"))));
        // Owner-only permissions, the mode nurEinErstes also expects for the quib folder inside.
        QFile::setPermissions(ort->filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void cleanup()
    {
        // Processes go first: destroying a QProcess kills it if it still runs, and only then is
        // its folder removed.
        prozesse.clear();
        ort.reset();
    }

    void kodierung_data()
    {
        QTest::addColumn<Einzelinstanz::Auftrag>("auftrag");
        using Art = Einzelinstanz::Auftrag::Art;
        QTest::newRow("zeigen") << Einzelinstanz::Auftrag{Art::zeigen, {}};
        // Non-ASCII characters and a newline inside a file name must survive the round trip.
        QTest::newRow("Adresse") << Einzelinstanz::Auftrag{Art::adresse, {QStringLiteral("quib://verbinden?code=ä&state=x")}};
        QTest::newRow("Dateien") << Einzelinstanz::Auftrag{Art::senden, {QStringLiteral("/a/Beleg\n1.pdf"), QStringLiteral("/b/ü.png")}};
        // senden with no files is still a valid request.
        QTest::newRow("keine Dateien") << Einzelinstanz::Auftrag{Art::senden, {}};
    }

    void kodierung()
    {
        QFETCH(Einzelinstanz::Auftrag, auftrag);
        QCOMPARE(Einzelinstanz::dekodiere(Einzelinstanz::kodiere(auftrag)), std::optional(auftrag));
    }

    void unsinn_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        QTest::newRow("leer") << QByteArray();
        QTest::newRow("unbekannt") << QByteArray("loesche");
        // The payload is a command name followed by NUL-separated values; each row breaks one
        // rule: a wrong number of values, a relative path, invalid UTF-8, or a size past groesste.
        QTest::newRow("zeigen mit Wert") << QByteArray("zeigen\0x", 8);
        QTest::newRow("Adresse ohne Wert") << QByteArray("adresse");
        QTest::newRow("zwei Adressen") << QByteArray("adresse\0a\0b", 11);
        QTest::newRow("relative Datei") << QByteArray("senden\0Beleg.pdf", 16);
        QTest::newRow("kein UTF-8") << QByteArray("senden\0/\xff", 9);
        QTest::newRow("zu groß") << QByteArray("senden\0/", 8) + QByteArray(Einzelinstanz::groesste, 'x');
    }

    void unsinn()
    {
        QFETCH(QByteArray, inhalt);
        QCOMPARE(Einzelinstanz::dekodiere(inhalt), std::nullopt);
    }

    void nurEinErstes()
    {
        Einzelinstanz erstes(ordner());
        QVERIFY(erstes.werdeErste());
        QVERIFY(erstes.lausche());
        struct stat st{};
        // lausche created the quib folder with mode 0700.
        QCOMPARE(::stat(QFile::encodeName(ordner()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        Einzelinstanz zweites(ordner());
        // While the first instance holds the lock, a second in the same folder can neither become
        // first nor listen.
        QVERIFY(!zweites.werdeErste());
        QVERIFY(!zweites.lausche());
    }

    // A crashed quib leaves its lock and socket: the next one takes over.
    void nachAbsturz()
    {
        // Started with no arguments and no other instance, so the child becomes the first instance
        // itself.
        QProcess *erstes = zweites({});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ordner() + QStringLiteral("/quib.sock")), 20000);
        QCOMPARE(erstes->state(), QProcess::Running);
        Einzelinstanz daneben(ordner());
        QVERIFY(!daneben.werdeErste());
        // kill gives the child no chance to clean up; the next line confirms its socket file is
        // left behind.
        erstes->kill();
        QVERIFY(erstes->waitForFinished(10000));
        QVERIFY(QFileInfo::exists(ordner() + QStringLiteral("/quib.sock")));

        Einzelinstanz instanz(ordner());
        // The leftover socket and lock do not stop a new instance, and the message below shows it
        // really listens.
        QVERIFY(instanz.werdeErste());
        QVERIFY(instanz.lausche());
        QSignalSpy erhalten(&instanz, &Einzelinstanz::auftragErhalten);
        QLocalSocket socket;
        socket.connectToServer(instanz.socketpfad());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(nachricht("zeigen"));
        QTRY_COMPARE_WITH_TIMEOUT(erhalten.size(), 1, 10000);
    }

    void zweiterProzessUebergibt_data()
    {
        QTest::addColumn<QStringList>("argumente");
        QTest::addColumn<Einzelinstanz::Auftrag>("erwartet");
        using Art = Einzelinstanz::Auftrag::Art;
        const QString rueckruf = QStringLiteral("quib://verbinden?code=abc&state=def");
        QTest::newRow("Adresse") << QStringList{rueckruf} << Einzelinstanz::Auftrag{Art::adresse, {rueckruf}};
        QTest::newRow("Dateien") << QStringList{QStringLiteral("--senden"), QStringLiteral("Beleg 1.pdf"), QStringLiteral("/tmp/x/../b.png")}
                                 << Einzelinstanz::Auftrag{Art::senden, {QStringLiteral("<ort>/Beleg 1.pdf"), QStringLiteral("/tmp/b.png")}};
        QTest::newRow("nichts") << QStringList{} << Einzelinstanz::Auftrag{Art::zeigen, {}};
    }

    void zweiterProzessUebergibt()
    {
        QFETCH(QStringList, argumente);
        QFETCH(Einzelinstanz::Auftrag, erwartet);
        // The temporary path is only known at run time, so the placeholder is filled in here.
        for (QString &wert : erwartet.werte)
            wert.replace(QStringLiteral("<ort>"), ort->path());
        Einzelinstanz erstes(ordner());
        QVERIFY(erstes.werdeErste());
        QVERIFY(erstes.lausche());
        QSignalSpy erhalten(&erstes, &Einzelinstanz::auftragErhalten);

        QProcess *prozess = zweites(argumente, ort->path());
        // A second process that has handed its request over ends with a normal exit and code 0.
        QTRY_COMPARE_WITH_TIMEOUT(prozess->state(), QProcess::NotRunning, 20000);
        QCOMPARE(prozess->exitStatus(), QProcess::NormalExit);
        QCOMPARE(prozess->exitCode(), 0);
        QCOMPARE(erhalten.size(), 1);
        QCOMPARE(erhalten.first().first().value<Einzelinstanz::Auftrag>(), erwartet);
    }

    // An instance that takes the connection but never answers: the second
    // process gives up after its time-out and says so.
    void erstesHaengt()
    {
        // Imitates a live first instance: the lock is held and a server listens but never reads or
        // answers.
        QVERIFY(QDir().mkpath(ordner()));
        QLockFile sperre(ordner() + QStringLiteral("/quib.lock"));
        QVERIFY(sperre.tryLock(0));
        QLocalServer stumm;
        QVERIFY(stumm.listen(ordner() + QStringLiteral("/quib.sock")));

        QProcess *prozess = zweites({QStringLiteral("quib://verbinden?code=a&state=b")});
        QTRY_COMPARE_WITH_TIMEOUT(prozess->state(), QProcess::NotRunning, 30000);
        // Exit code 1, with "antwortet nicht" on stderr.
        QCOMPARE(prozess->exitCode(), 1);
        QVERIFY(prozess->readAllStandardError().contains("antwortet nicht"));
    }

    void schlechteNachrichten_data()
    {
        QTest::addColumn<QByteArray>("daten");
        // Rows: a length field of 0x7fffffff, a length of zero, an unknown command, and bytes
        // beyond the announced length.
        QTest::newRow("zu lang angekündigt") << nachricht("zeigen").replace(0, 4, QByteArray("\x7f\xff\xff\xff", 4));
        QTest::newRow("Länge null") << QByteArray(4, '\0');
        QTest::newRow("unbekannter Befehl") << nachricht("formatiere");
        QTest::newRow("mehr als angekündigt") << nachricht("zeigen") + "mehr";
    }

    void schlechteNachrichten()
    {
        QFETCH(QByteArray, daten);
        Einzelinstanz erstes(ordner());
        QVERIFY(erstes.werdeErste());
        QVERIFY(erstes.lausche());
        QSignalSpy erhalten(&erstes, &Einzelinstanz::auftragErhalten);

        QLocalSocket socket;
        socket.connectToServer(erstes.socketpfad());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(daten);
        socket.flush();
        // The server drops the connection without sending "ok" and without emitting
        // auftragErhalten.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
        QVERIFY(!socket.readAll().contains("ok"));
        QCOMPARE(erhalten.size(), 0);

        // A good message still gets through afterwards.
        QLocalSocket gut;
        gut.connectToServer(erstes.socketpfad());
        QVERIFY(gut.waitForConnected(5000));
        gut.write(nachricht("zeigen"));
        QTRY_COMPARE_WITH_TIMEOUT(erhalten.size(), 1, 10000);
    }

    // A queue that cannot be opened: the reason on stderr, exit code 1.
    void warteschlangeDefekt()
    {
        // 4096 bytes of 'x' in place of the queue database, which the program cannot open.
        const QString daten = ort->filePath(QStringLiteral("daten/quib/warteschlange.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(daten).absolutePath()));
        QFile datei(daten);
        QVERIFY(datei.open(QIODevice::WriteOnly));
        datei.write(QByteArray(4096, 'x'));
        datei.close();

        QProcess *prozess = zweites({});
        QTRY_COMPARE_WITH_TIMEOUT(prozess->state(), QProcess::NotRunning, 20000);
        QCOMPARE(prozess->exitCode(), 1);
        QVERIFY(QString::fromUtf8(prozess->readAllStandardError()).contains(QStringLiteral("Warteschlange")));
    }
};

QTEST_MAIN(EinzelinstanzTest)
#include "EinzelinstanzTest.moc"
