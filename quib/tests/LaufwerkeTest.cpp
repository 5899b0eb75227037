/*
 * Exercises Laufwerke end to end against a drive program whose path comes from the build. Each
 * test gets a fresh temporary directory with an owner-only run directory and a command log, and
 * points the environment at them so that detached drive processes inherit both. Laufwerke is built
 * from the four paths in orte(). Its asynchronous answers are resolved with warte(), and checks
 * read the log through befehle() or look at folders on disk. cleanup() kills every process whose
 * command line contains the temporary path and only then deletes the directory, so no test sees
 * another's processes or files.
 */
#include "Modell/Laufwerke.h"
#include "hilfen/Warte.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quib;
using namespace quib::test;
using namespace std::chrono_literals;

// The application's side of the drives, against a stand-in drive program
// that serves the control socket.
class LaufwerkeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> ort;
    // Log the drive program appends one command per line to. It is set anew in init() and read
    // back by befehle().
    QString protokoll;

    // The order is data directory, mount root, runtime directory, then the drive program. The
    // first three lie in the current temporary directory, so this may only be called between
    // init() and cleanup().
    Laufwerke::Orte orte() const
    {
        return {ort->filePath(QStringLiteral("daten")), ort->filePath(QStringLiteral("quib Laufwerk")),
                ort->filePath(QStringLiteral("run")), QStringLiteral(QUIB_FALSCHES_LAUFWERK)};
    }

    QStringList befehle() const
    {
        // A log that was never written cannot be opened; that yields an empty list, on which every
        // contains() check is false.
        QFile f(protokoll);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Blocks on the asynchronous status question, so QTRY_VERIFY can poll it as a plain bool.
    bool istAn(Laufwerke &laufwerke, const QString &mandant) { return warte(laufwerke.istAn(mandant)); }

private slots:
    void init()
    {
        ort = std::make_unique<QTemporaryDir>();
        QVERIFY(ort->isValid());
        QVERIFY(QDir().mkpath(ort->filePath(QStringLiteral("run"))));
        // Owner-only read, write and search, as the XDG base directory rules ask of a runtime
        // directory.
        QFile::setPermissions(ort->filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        protokoll = ort->filePath(QStringLiteral("protokoll"));
        // The drive processes are started detached and inherit these.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ort->filePath(QStringLiteral("run"))));
        qputenv("FALSCHES_LAUFWERK_PROTOKOLL", QFile::encodeName(protokoll));
        // Clears any mode a previous test set, so later drive processes start in their normal
        // mode.
        qunsetenv("FALSCHES_LAUFWERK");
    }

    void cleanup()
    {
        // No stand-in outlives its test, also one that was still starting.
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), ort->path() + u'/'});
        // Deleted only after the kill, so no process still writes into the directory.
        ort.reset();
    }

    void hinzufuegenMeldenEntfernen()
    {
        // The second argument is the time a question to a drive may take before it counts as
        // unanswered.
        Laufwerke laufwerke(orte(), 500ms);
        QVERIFY(!istAn(laufwerke, QStringLiteral("7")));
        QVERIFY(warte(laufwerke.fuegeHinzu(QStringLiteral("7"), QStringLiteral("Muster GmbH"))));
        const QString ziel = ort->filePath(QStringLiteral("quib Laufwerk/Muster GmbH"));
        // The mount point is the mount root joined with the company name.
        QCOMPARE(laufwerke.alle(), std::optional(QList<Laufwerke::Domaene>{{"7", "Muster GmbH", ziel}}));
        QVERIFY(QFileInfo(ziel).isDir());
        // Polled because the process starts detached and needs time before it answers.
        QTRY_VERIFY(istAn(laufwerke, QStringLiteral("7")));

        QVERIFY(warte(laufwerke.melde(QStringLiteral("7"))));
        QVERIFY(befehle().contains(QStringLiteral("melde")));

        QVERIFY(warte(laufwerke.entferne(QStringLiteral("7"))));
        QVERIFY(befehle().contains(QStringLiteral("stopp")));
        QCOMPARE(laufwerke.alle(), std::optional(QList<Laufwerke::Domaene>{}));
        QVERIFY(!QFileInfo::exists(ziel));
        QTRY_VERIFY(!istAn(laufwerke, QStringLiteral("7")));
        // Removing a mandant that is no longer registered reports failure.
        QVERIFY(!warte(laufwerke.entferne(QStringLiteral("7"))));
    }

    void einhaengepunkte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("erwartet");
        // The company folder's rule: a blank for each "/", ":" and "\\".
        QTest::newRow("schraegstrich") << "Müller & Söhne/Nord" << "Müller & Söhne Nord";
        // Blanks at both ends are trimmed after the replacement, so " A:B\\C/ " becomes "A B C".
        QTest::newRow("doppelpunkt und rueckstrich") << " A:B\\C/ " << "A B C";
        // A name that leaves nothing usable, here only dots or only blanks, falls back to "Firma".
        QTest::newRow("punkte") << ".." << "Firma";
        QTest::newRow("leer") << "  " << "Firma";
        // "Belegt" already exists and holds a folder, so the next free name gets " (2)".
        QTest::newRow("besetzt") << "Belegt" << "Belegt (2)";
        // "Doppelt" is already taken by mandant 1, which the test registers first.
        QTest::newRow("doppelt") << "Doppelt" << "Doppelt (2)";
        // 300 characters are cut to 127; in UTF-8 each "ä" takes two bytes, so the result is 254
        // bytes.
        QTest::newRow("lang") << QString(300, u'ä') << QString(127, u'ä');
    }

    void einhaengepunkte()
    {
        QFETCH(QString, name);
        QFETCH(QString, erwartet);
        const QString wurzel = ort->filePath(QStringLiteral("quib Laufwerk"));
        // A folder that holds something is never a mount point; an empty
        // one is.
        QVERIFY(QDir().mkpath(wurzel + QStringLiteral("/Belegt/privat")));
        QVERIFY(QDir().mkpath(wurzel + QStringLiteral("/Leer")));
        Laufwerke laufwerke(orte(), 500ms);
        QVERIFY(warte(laufwerke.fuegeHinzu(QStringLiteral("1"), QStringLiteral("Doppelt"))));
        QVERIFY(warte(laufwerke.fuegeHinzu(QStringLiteral("2"), name)));
        const auto liste = laufwerke.alle();
        QVERIFY(liste && liste->size() == 2);
        // Only the second entry is checked; the first is always mandant 1.
        QCOMPARE(liste->at(1).ziel, wurzel + u'/' + erwartet);
        // Whatever the name, the folder lies directly under the root and never climbs out or nests
        // deeper.
        QCOMPARE(QFileInfo(liste->at(1).ziel).dir().absolutePath(), wurzel);
        // The occupied folder's content is left untouched.
        QVERIFY(QFileInfo::exists(wurzel + QStringLiteral("/Belegt/privat")));
    }

    // A drive registered under the earlier rule ("/" became "-") keeps its
    // mount point: nothing moves under a file manager that shows it.
    void alterEinhaengepunktBleibt()
    {
        // The folder the earlier rule gave "Müller / Nord".
        const QString alt = ort->filePath(QStringLiteral("quib Laufwerk/Müller - Nord"));
        QVERIFY(QDir().mkpath(ort->filePath(QStringLiteral("daten"))));
        QFile datei(ort->filePath(QStringLiteral("daten/laufwerke.json")));
        QVERIFY(datei.open(QIODevice::WriteOnly));
        // Writes the registry in the form Laufwerke reads: an array of objects with mandant, name
        // and ziel.
        datei.write(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("mandant"), QStringLiteral("4")},
                                                         {QStringLiteral("name"), QStringLiteral("Müller / Nord")},
                                                         {QStringLiteral("ziel"), alt}}})
                        .toJson());
        datei.close();
        Laufwerke laufwerke(orte(), 500ms);
        // Adding the registered mandant again keeps the stored ziel instead of the name the
        // current rule would give.
        QVERIFY(warte(laufwerke.fuegeHinzu(QStringLiteral("4"), QStringLiteral("Müller / Nord"))));
        QCOMPARE(laufwerke.alle(),
                 std::optional(QList<Laufwerke::Domaene>{{"4", QStringLiteral("Müller / Nord"), alt}}));
        QTRY_VERIFY(istAn(laufwerke, QStringLiteral("4")));
    }

    void unsichererMandantWirdNichtAngelegt()
    {
        Laufwerke laufwerke(orte(), 500ms);
        // A mandant with a path separator is refused, as is an empty one, and neither is
        // registered.
        QVERIFY(!warte(laufwerke.fuegeHinzu(QStringLiteral("../x"), QStringLiteral("X"))));
        QVERIFY(!warte(laufwerke.fuegeHinzu(QString(), QStringLiteral("X"))));
        QCOMPARE(laufwerke.alle(), std::optional(QList<Laufwerke::Domaene>{}));
    }

    void stummesLaufwerkIstNichtAn()
    {
        // Set before Laufwerke starts any process, so the drive inherits the mode.
        qputenv("FALSCHES_LAUFWERK", "stumm");
        // A shorter time, so the unanswered question ends sooner.
        Laufwerke laufwerke(orte(), 300ms);
        QVERIFY(warte(laufwerke.fuegeHinzu(QStringLiteral("5"), QStringLiteral("Stumm"))));
        // Waits until the process runs: it has either logged a status question or made its socket.
        QTRY_VERIFY(befehle().contains(QStringLiteral("status")) || QFileInfo::exists(laufwerke.socketpfad("5")));
        // Answers nothing: not live, and the question ends after its time.
        QVERIFY(!istAn(laufwerke, QStringLiteral("5")));
        QVERIFY(!warte(laufwerke.melde(QStringLiteral("5"))));
    }

    void fehlendeWerdenGestartet()
    {
        {
            // This instance is destroyed at the end of the block; the registry file in the data
            // directory stays.
            Laufwerke laufwerke(orte(), 500ms);
            QVERIFY(warte(laufwerke.fuegeHinzu(QStringLiteral("9"), QStringLiteral("Neun"))));
            QTRY_VERIFY(istAn(laufwerke, QStringLiteral("9")));
            // The process ends as after a logout of the session.
            QVERIFY(warte(laufwerke.melde(QStringLiteral("9"))));
        }
        // Kills only mandant 9's process, found by its command line.
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), QStringLiteral("laufwerk --mandant 9 --ziel ") + ort->path()});
        // A new instance that only knows the drive from the registry the first one wrote.
        Laufwerke laufwerke(orte(), 500ms);
        QTRY_VERIFY(!istAn(laufwerke, QStringLiteral("9")));
        // The result is not checked; the following poll checks the effect.
        warte(laufwerke.starteFehlende());
        QTRY_VERIFY(istAn(laufwerke, QStringLiteral("9")));
    }

    void kaputtesRegister()
    {
        QVERIFY(QDir().mkpath(ort->filePath(QStringLiteral("daten"))));
        QFile f(ort->filePath(QStringLiteral("daten/laufwerke.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{kaputt");
        f.close();
        Laufwerke laufwerke(orte(), 500ms);
        // An unreadable registry gives nullopt, not an empty list, so "unknown" stays apart from
        // "none".
        QCOMPARE(laufwerke.alle(), std::nullopt);
        // While the registry is unreadable, changes are refused.
        QVERIFY(!warte(laufwerke.entferne(QStringLiteral("1"))));
    }
};

// Runs without widgets, so no GUI application is made.
QTEST_GUILESS_MAIN(LaufwerkeTest)
#include "LaufwerkeTest.moc"
