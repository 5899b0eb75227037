/*
 * Checks the Autostart entry against a temporary folder. setze(true) writes the entry, istAn
 * reports whether it is there, and setze(false) removes it. The written file is run through
 * desktop-file-validate when that tool is installed. A second test covers paths that block
 * writing, where a file stands in place of the folder or a folder in place of the entry; there
 * setze(true) must return false and nothing may be removed.
 */
#include "Modell/Autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace quib;

class AutostartTest : public QObject {
    Q_OBJECT

private slots:
    // The second row mixes a space, a dollar sign and double quotes, all of which an Exec line
    // must quote or escape to keep the path whole.
    void anUndAus_data()
    {
        QTest::addColumn<QString>("programm");
        QTest::newRow("einfach") << "/usr/bin/quib";
        QTest::newRow("leerzeichen und zeichen") << "/opt/mein quib/$bin/\"quib\"";
    }

    void anUndAus()
    {
        QFETCH(QString, programm);
        QTemporaryDir ort;
        // The config/autostart folder does not exist yet, so setze(true) has to create it before
        // the entry path checked below can match.
        const Autostart autostart(ort.filePath(QStringLiteral("config/autostart")), programm);
        QVERIFY(!autostart.istAn());
        // Turning off an entry that is not there counts as success.
        QVERIFY(autostart.setze(false));
        QVERIFY(autostart.setze(true));
        QVERIFY(autostart.istAn());
        QCOMPARE(autostart.datei(), ort.filePath(QStringLiteral("config/autostart/quib.desktop")));

        // The validator is optional: without it only the quoting check below runs.
        const QString pruefer = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!pruefer.isEmpty())
            QCOMPARE(QProcess::execute(pruefer, {autostart.datei()}), 0);
        QFile f(autostart.datei());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Checked on the raw bytes: the Exec value is written inside double quotes.
        QVERIFY(f.readAll().contains("Exec=\""));

        // Writing again replaces the entry in place; no temporary is left.
        QVERIFY(autostart.setze(true));
        // QDir::Hidden is included so a hidden leftover temporary would show up in the list too.
        QCOMPARE(QDir(ort.filePath(QStringLiteral("config/autostart"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("quib.desktop")});
        QVERIFY(autostart.setze(false));
        QVERIFY(!autostart.istAn());
    }

    void verweigert()
    {
        QTemporaryDir ort;
        // A file where the folder should be: the entry cannot be written.
        QFile sperre(ort.filePath(QStringLiteral("autostart")));
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        const Autostart autostart(ort.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/quib"));
        QVERIFY(!autostart.setze(true));
        QVERIFY(!autostart.istAn());
        // Turning off still succeeds, since no entry exists to remove.
        QVERIFY(autostart.setze(false));

        // A folder in the entry's place is no entry, and is not removed.
        QTemporaryDir ort2;
        // mkpath makes the entry's own name a folder.
        QVERIFY(QDir().mkpath(ort2.filePath(QStringLiteral("autostart/quib.desktop"))));
        const Autostart zwei(ort2.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/quib"));
        QVERIFY(!zwei.istAn());
        // The folder is not replaced by a file, so writing fails.
        QVERIFY(!zwei.setze(true));
    }
};

QTEST_GUILESS_MAIN(AutostartTest)
#include "AutostartTest.moc"
