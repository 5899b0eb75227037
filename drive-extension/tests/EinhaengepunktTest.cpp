/*
 * Tests Einhaengepunkt::pruefe, which returns no reason only for a target it can use as a mount
 * point, and raeumeAuf on a living folder. For each case the pruefe test builds a target named
 * "ziel" in a fresh temporary folder. Suitable cases are an empty folder or a missing path, and
 * pruefe creates the missing one. A folder with any entry, hidden ones included, a plain file in
 * its place, or a symbolic link to a folder must each give a reason.
 */
#include "host/Einhaengepunkt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;

class EinhaengepunktTest : public QObject {
    Q_OBJECT

private slots:
    void pruefe_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::addColumn<bool>("geeignet");
        QTest::newRow("leerer Ordner") << "leer" << true;
        QTest::newRow("fehlt, wird angelegt") << "fehlt" << true;
        QTest::newRow("mit Datei") << "datei" << false;
        QTest::newRow("mit versteckter Datei") << "versteckt" << false;
        QTest::newRow("mit Unterordner") << "unterordner" << false;
        QTest::newRow("eine Datei statt Ordner") << "keinOrdner" << false;
        QTest::newRow("Verweis auf einen Ordner") << "verweis" << false;
    }

    void pruefe()
    {
        QFETCH(QString, fall);
        QFETCH(bool, geeignet);
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        const QString ziel = ordner.filePath(QStringLiteral("ziel"));
        // Only the three cases that need no real folder at the target skip creating it.
        if (fall != u"fehlt" && fall != u"keinOrdner" && fall != u"verweis")
            QVERIFY(QDir().mkdir(ziel));
        if (fall == u"datei" || fall == u"versteckt") {
            // The hidden case uses a dot name, so pruefe must count entries that a plain listing
            // leaves out.
            QFile datei(ziel + (fall == u"datei" ? QStringLiteral("/a.pdf") : QStringLiteral("/.a")));
            QVERIFY(datei.open(QIODevice::WriteOnly));
        } else if (fall == u"unterordner") {
            QVERIFY(QDir().mkdir(ziel + QStringLiteral("/u")));
        } else if (fall == u"keinOrdner") {
            QFile datei(ziel);
            QVERIFY(datei.open(QIODevice::WriteOnly));
        } else if (fall == u"verweis") {
            QVERIFY(QDir().mkdir(ordner.filePath(QStringLiteral("echt"))));
            // Makes "ziel" a symbolic link to a real, empty folder; the link must still be
            // refused.
            QVERIFY(QFile::link(ordner.filePath(QStringLiteral("echt")), ziel));
        }
        const std::optional<QString> grund = Einhaengepunkt::pruefe(ziel);
        // pruefe returns a reason only when the target is unsuitable, so no value means suitable.
        QCOMPARE(!grund.has_value(), geeignet);
        if (fall == u"fehlt")
            QVERIFY(QFileInfo(ziel).isDir());
    }

    void lebendesZielBleibtUnberuehrt()
    {
        // Only a dead mount (ENOTCONN) is cleared; a plain folder is left.
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        // Clearing a plain, living folder still reports success and leaves the folder in place.
        QVERIFY(Einhaengepunkt::raeumeAuf(ordner.path()));
        QVERIFY(QFileInfo(ordner.path()).isDir());
    }
};

QTEST_GUILESS_MAIN(EinhaengepunktTest)
#include "EinhaengepunktTest.moc"
