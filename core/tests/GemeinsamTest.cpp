/*
 * Tests Gemeinsam's per-user storage paths and its token lookup. container places a folder under
 * XDG_DATA_HOME and forces it to mode 0700, but gives none when something other than a real folder
 * stands in the way. eingang and ablageCache derive per-mandant paths inside that folder and
 * refuse mandant values that could name another path. liesToken reads a token from the Secret
 * Service, which the tests fill and clear with the secret-tool command, while Umgebung sets and
 * restores environment variables around each case.
 */
#include "upload/Gemeinsam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

using namespace quib;

namespace {

// Sets (or, without a value, removes) an environment variable for one scope
// and restores it afterwards.
class Umgebung {
public:
    // Records whether the variable was set, as well as its value, because an unset variable and an
    // empty one differ and the destructor must bring back the right state.
    Umgebung(const char *name, std::optional<QByteArray> wert)
        : name_(name), vorher_(qgetenv(name)), hatte_(qEnvironmentVariableIsSet(name))
    {
        if (wert)
            qputenv(name_, *wert);
        else
            qunsetenv(name_);
    }
    ~Umgebung()
    {
        if (hatte_)
            qputenv(name_, vorher_);
        else
            qunsetenv(name_);
    }
    Umgebung(const Umgebung &) = delete;
    Umgebung &operator=(const Umgebung &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char *name_;
    QByteArray vorher_;
    bool hatte_;
};

int modus(const QString &pfad)
{
    struct stat info {};
    // lstat reports a symbolic link's own mode rather than its target's; -1 marks a path that
    // cannot be examined.
    if (::lstat(QFile::encodeName(pfad).constData(), &info) != 0)
        return -1;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return int(info.st_mode & 07777);
}

// Runs secret-tool; false when it is missing, fails or does not end.
bool secretTool(const QStringList &argumente, const QByteArray &eingabe = {})
{
    QProcess prozess;
    prozess.start(QStringLiteral("secret-tool"), argumente);
    // 5 s to start and 20 s to finish; a call that hangs is killed and then waited for, so no
    // child is left running.
    if (!prozess.waitForStarted(5000))
        return false;
    // secret-tool store reads the secret from standard input, and closing the channel ends that
    // input.
    prozess.write(eingabe);
    prozess.closeWriteChannel();
    if (!prozess.waitForFinished(20000)) {
        prozess.kill();
        prozess.waitForFinished();
        return false;
    }
    return prozess.exitStatus() == QProcess::NormalExit && prozess.exitCode() == 0;
}

bool speichereToken(const QString &mandant, const QByteArray &token)
{
    // Stores the token under service = dienst() and account = mandant; the token test shows that
    // liesToken finds entries stored this way.
    return secretTool({QStringLiteral("store"), QStringLiteral("--label=x"), QStringLiteral("service"),
                       Gemeinsam::dienst(), QStringLiteral("account"), mandant},
                      token);
}

void loescheToken(const QString &mandant)
{
    // The result is ignored, because clearing an entry that was never stored is normal in the rows
    // without one.
    secretTool({QStringLiteral("clear"), QStringLiteral("service"), Gemeinsam::dienst(), QStringLiteral("account"), mandant});
}

} // namespace

class GemeinsamTest : public QObject {
    Q_OBJECT
private slots:
    void containerUndPfade()
    {
        QTemporaryDir tmp;
        const Umgebung daten("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("daten"))));
        // The container is XDG_DATA_HOME/<dienst>/gruppe, created on demand.
        const QString erwartet = tmp.filePath(QStringLiteral("daten/")) + Gemeinsam::dienst() + QStringLiteral("/gruppe");

        QCOMPARE(Gemeinsam::container(), std::optional<QString>(erwartet));
        QVERIFY(QFileInfo(erwartet).isDir());
        QCOMPARE(modus(erwartet), 0700);

        // eingang is <container>/eingang/<mandant>, and the cache file is
        // <container>/ablage-<mandant>.json.
        QCOMPARE(Gemeinsam::eingang(QStringLiteral("m-1")), std::optional<QString>(erwartet + QStringLiteral("/eingang/m-1")));
        QCOMPARE(Gemeinsam::ablageCache(QStringLiteral("m-1")),
                 std::optional<QString>(erwartet + QStringLiteral("/ablage-m-1.json")));
        // The inbox is only named, not created.
        QVERIFY(!QFileInfo::exists(erwartet + QStringLiteral("/eingang")));
    }

    void containerWirdAufNurBenutzerGesetzt()
    {
        QTemporaryDir tmp;
        const Umgebung daten("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
        const QString pfad = tmp.filePath(Gemeinsam::dienst() + QStringLiteral("/gruppe"));
        QVERIFY(QDir().mkpath(pfad));
        // An existing folder with wider rights is narrowed to 0700 rather than refused.
        QCOMPARE(::chmod(QFile::encodeName(pfad).constData(), 0755), 0);
        QCOMPARE(Gemeinsam::container(), std::optional<QString>(pfad));
        QCOMPARE(modus(pfad), 0700);
    }

    void ohneContainer_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("Datenordner ist eine Datei") << "datei";
        QTest::newRow("Container ist eine Datei") << "containerdatei";
        QTest::newRow("Container ist ein Link") << "link";
    }
    void ohneContainer()
    {
        QFETCH(QString, art);
        QTemporaryDir tmp;
        QString daten = tmp.filePath(QStringLiteral("daten"));
        const QString container = daten + QLatin1Char('/') + Gemeinsam::dienst() + QStringLiteral("/gruppe");
        // Three ways a path part fails to be a real folder: the data folder is a file, the
        // container is a file, or the container is a symbolic link to a folder elsewhere; each
        // makes the container and both derived paths give none.
        if (art == u"datei") {
            QFile datei(daten);
            QVERIFY(datei.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(container).path()));
            if (art == u"containerdatei") {
                QFile datei(container);
                QVERIFY(datei.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("anderswo"))));
                QVERIFY(QFile::link(tmp.filePath(QStringLiteral("anderswo")), container));
            }
        }
        const Umgebung umgebung("XDG_DATA_HOME", QFile::encodeName(daten));
        QVERIFY(!Gemeinsam::container());
        QVERIFY(!Gemeinsam::eingang(QStringLiteral("m-1")));
        QVERIFY(!Gemeinsam::ablageCache(QStringLiteral("m-1")));
    }

    void mandantSteuertKeinenPfad_data()
    {
        QTest::addColumn<QString>("mandant");
        // An empty value, a dot name, a slash or a NUL character is refused outright, even though
        // a container exists.
        QTest::newRow("leer") << QString();
        QTest::newRow("Punkt") << ".";
        QTest::newRow("zwei Punkte") << "..";
        QTest::newRow("Schrägstrich") << "../../etc";
        QTest::newRow("Nullzeichen") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    }
    void mandantSteuertKeinenPfad()
    {
        QFETCH(QString, mandant);
        QTemporaryDir tmp;
        const Umgebung daten("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
        QVERIFY(Gemeinsam::container());
        QVERIFY(!Gemeinsam::eingang(mandant));
        QVERIFY(!Gemeinsam::ablageCache(mandant));
    }

    void token_data()
    {
        QTest::addColumn<QByteArray>("gespeichert"); // empty: no item
        QTest::addColumn<QString>("erwartet");       // empty: none
        QTest::newRow("gefunden") << QByteArray("tok-\xc3\xa4-123") << QStringLiteral("tok-ä-123");
        QTest::newRow("kein Eintrag") << QByteArray() << QString();
        QTest::newRow("kein UTF-8") << QByteArray("tok\xff\xfe") << QString();
        QTest::newRow("UTF-8 mitten im Zeichen abgeschnitten") << QByteArray("tok\xe2\x82") << QString();
    }
    void token()
    {
        QFETCH(QByteArray, gespeichert);
        QFETCH(QString, erwartet);
        // A fresh UUID keeps the test items apart from any real entry and from earlier runs.
        const QString mandant = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString anderer = mandant + QStringLiteral("-anders");
        // scripts/test (which sets QUIB_BAU_ORDNER) always runs a keyring; a
        // store that fails there is a failure. Elsewhere the test needs one.
        const bool mussLaufen = qEnvironmentVariableIsSet("QUIB_BAU_ORDNER");
        // The entry stored under another mandant must not be returned for this one, and storing it
        // also checks that a Secret Service is reachable.
        if (!speichereToken(anderer, "fremd")) {
            if (mussLaufen)
                QFAIL("secret-tool store scheitert in der Schlüsselbund-Sitzung");
            QSKIP("kein Secret Service erreichbar");
        }
        if (!gespeichert.isEmpty())
            QVERIFY(speichereToken(mandant, gespeichert));

        // The token is read before cleanup and compared after it, because a failed QCOMPARE
        // returns at once and would leave the items in the keyring.
        const std::optional<QString> token = Gemeinsam::liesToken(mandant);
        loescheToken(mandant);
        loescheToken(anderer);
        QCOMPARE(token.has_value(), !erwartet.isEmpty());
        if (token)
            QCOMPARE(*token, erwartet);
    }

    void tokenOhneSitzungsbus()
    {
        const QString mandant = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const bool gespeichert = speichereToken(mandant, "geheim");
        if (!gespeichert && !qEnvironmentVariableIsSet("QUIB_BAU_ORDNER"))
            QSKIP("kein Secret Service erreichbar");
        QVERIFY(gespeichert);
        std::optional<QString> token;
        {
            // Both the session bus address and the runtime folder are removed for this scope only,
            // and liesToken must then give none.
            const Umgebung ohneBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
            const Umgebung ohneLaufzeit("XDG_RUNTIME_DIR", std::nullopt);
            token = Gemeinsam::liesToken(mandant);
        }
        // Once the variables are back, the same lookup finds the stored token, so the empty result
        // above came from the missing bus and not from the store.
        const std::optional<QString> mitBus = Gemeinsam::liesToken(mandant);
        loescheToken(mandant);
        QVERIFY(!token);
        QCOMPARE(mitBus, std::optional<QString>(QStringLiteral("geheim")));
    }
};

QTEST_GUILESS_MAIN(GemeinsamTest)
#include "GemeinsamTest.moc"
