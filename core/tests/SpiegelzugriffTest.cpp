/*
 * Checks Spiegelzugriff, which performs file operations by path relative to one base folder,
 * against trees that Firmenordner builds. Locking sets 0444 and, with privileges, the immutable
 * flag; unlocking restores 0644 for files and 0755 for folders. Top-level root folders are found
 * by canonical Unicode equivalence, while deeper names must match exactly. Operations refuse
 * symbolic links, paths through them, and components that are ".", "..", empty or longer than 255
 * characters. Removal refuses folders, and moving or bringing in never replaces an existing file.
 */
#include "ablage/Spiegelzugriff.h"
#include "hilfen/Firmenordner.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using hilfen::Firmenordner;

class SpiegelzugriffTest : public QObject {
    Q_OBJECT

private slots:
    void sperreUndEntsperre()
    {
        Firmenordner f;
        f.schreibe("Belege/2024/03/a.pdf");
        const Spiegelzugriff z(f.pfad());
        QVERIFY(z.gueltig());

        QVERIFY(z.sperre("Belege/2024/03/a.pdf"));
        QCOMPARE(f.modus("Belege/2024/03/a.pdf"), 0444);
        // The immutable flag is only asserted when it can be read and the test runs as uid 0, the
        // case in which sperre is expected to set it.
        if (const auto flagge = f.unveraenderlich("Belege/2024/03/a.pdf"); flagge && geteuid() == 0)
            QVERIFY(*flagge);
        // Locking again works on an already immutable file.
        QVERIFY(z.sperre("Belege/2024/03/a.pdf"));

        QVERIFY(z.entsperre("Belege/2024/03/a.pdf"));
        QCOMPARE(f.modus("Belege/2024/03/a.pdf"), 0644);
        QCOMPARE(f.unveraenderlich("Belege/2024/03/a.pdf").value_or(false), false);

        ::chmod(QFile::encodeName(f.pfad("Belege/2024")).constData(), 0555);
        QVERIFY(z.entsperre("Belege/2024"));
        QCOMPARE(f.modus("Belege/2024"), 0755);
        // A missing item counts as a file that cannot be unlocked.
        QVERIFY(!z.entsperre("Belege/fehlt.pdf"));
    }

    void wurzelnNachKanonischerGleichheit()
    {
        // zerlegt spells the root with a combining diaeresis and komponiert with the precomposed
        // ä; only the decomposed folder exists on disk.
        const QString zerlegt = QStringLiteral("Zu kla\u0308ren");
        const QString komponiert = QStringLiteral("Zu kl\u00e4ren");
        Firmenordner f;
        f.schreibe(zerlegt + "/a.pdf", "A");
        // A file of that name in decomposed form elsewhere is no root.
        f.schreibe("Belege/" + zerlegt, "B");
        {
            const Spiegelzugriff z(f.pfad());
            QVERIFY(z.existiert(komponiert + "/a.pdf"));
            QVERIFY(z.istOrdner(komponiert));
            // Opening with creation reuses the decomposed root rather than creating a composed
            // second one, as the checks after this block confirm.
            QVERIFY(z.oeffneOrdner(komponiert, true));
            // Canonical matching applies only to the top-level root: below Belege the composed
            // name does not find the decomposed file.
            QVERIFY(!z.existiert("Belege/" + komponiert));
            QVERIFY(z.oeffneOrdner(komponiert + "/2024", true));
        }
        QVERIFY(!QFileInfo::exists(f.pfad(komponiert)));
        QVERIFY(QFileInfo(f.pfad(zerlegt + "/2024")).isDir());

        // Where the root exists under its own name as well, that one counts.
        QDir().mkpath(f.pfad(komponiert));
        f.schreibe(komponiert + "/b.pdf", "B");
        const Spiegelzugriff beide(f.pfad());
        QVERIFY(beide.existiert(komponiert + "/b.pdf"));
        // With both spellings present, a.pdf in the decomposed folder is no longer reachable by
        // the composed path.
        QVERIFY(!beide.existiert(komponiert + "/a.pdf"));
    }

    void wurzelNameAlsDateiIstKeineWurzel()
    {
        const QString zerlegt = QStringLiteral("Zu kla\u0308ren");
        const QString komponiert = QStringLiteral("Zu kl\u00e4ren");
        Firmenordner f;
        f.schreibe(zerlegt, "keine Mappe");
        const Spiegelzugriff z(f.pfad());
        // A file carrying the root name is not taken as the root; the composed folder is created
        // beside it and the file keeps its content.
        QVERIFY(z.oeffneOrdner(komponiert, true));
        QVERIFY(QFileInfo(f.pfad(komponiert)).isDir());
        QCOMPARE(f.lies(zerlegt), QByteArray("keine Mappe"));
    }

    void nichtsDurchSymbolischeLinks()
    {
        Firmenordner f;
        const QString draussen = f.draussenMitDatei();
        QVERIFY(!draussen.isEmpty());
        const QString wichtig = draussen + "/wichtig.txt";
        QDir().mkpath(f.pfad("Belege"));
        // One link points at a file and one at a folder outside the base; the last mode checks
        // show that nothing behind them changed.
        QVERIFY(QFile::link(wichtig, f.pfad("Belege/link.pdf")));
        QVERIFY(QFile::link(draussen, f.pfad("Belege/2024")));

        const Spiegelzugriff z(f.pfad());
        QVERIFY(!z.sperre("Belege/link.pdf"));
        QVERIFY(!z.entsperre("Belege/link.pdf"));
        QVERIFY(!z.entsperre("Belege/2024"));
        // Paths through the linked folder lead nowhere.
        QVERIFY(!z.existiert("Belege/2024/wichtig.txt"));
        QVERIFY(!z.sperre("Belege/2024/wichtig.txt"));
        QVERIFY(!z.entferne("Belege/2024/wichtig.txt"));
        QVERIFY(!z.oeffneOrdner("Belege/2024/neu", true));
        QVERIFY(!QFileInfo::exists(draussen + "/neu"));
        // The link itself still counts as existing; only following it is refused.
        QVERIFY(z.existiert("Belege/link.pdf"));

        QCOMPARE(Firmenordner::modusVon(wichtig), 0600);
        QCOMPARE(Firmenordner::modusVon(draussen), 0700);
    }

    void unsichereKomponentenWerdenAbgelehnt_data()
    {
        QTest::addColumn<QString>("pfad");
        // The rows cover parent and current components, an empty component from a double slash,
        // and a 256-character component, one over the 255 limit.
        QTest::newRow("punktpunkt") << "Belege/../../draussen/x";
        QTest::newRow("punkt") << "Belege/./x";
        QTest::newRow("leer") << "Belege//x";
        QTest::newRow("zu lang") << "Belege/" + QString(256, 'a');
    }

    void unsichereKomponentenWerdenAbgelehnt()
    {
        QFETCH(QString, pfad);
        Firmenordner f;
        QDir().mkpath(f.basis() + "/draussen");
        f.schreibe("Belege/x");
        const Spiegelzugriff z(f.pfad());
        QVERIFY(!z.existiert(pfad));
        QVERIFY(!z.oeffneOrdner(pfad, true));
        QVERIFY(!z.entferne(pfad));
        // Had ".." been followed, creating the folder could have put x into draussen beside the
        // tree.
        QVERIFY(!QFileInfo::exists(f.basis() + "/draussen/x"));
    }

    void entferntNieOrdner()
    {
        Firmenordner f;
        f.schreibe("Belege/2024/03/a.pdf");
        const Spiegelzugriff z(f.pfad());
        // Removing a folder fails, and its contents stay.
        QVERIFY(!z.entferne("Belege/2024/03"));
        QVERIFY(f.existiert("Belege/2024/03/a.pdf"));
        QVERIFY(z.entferne("Belege/2024/03/a.pdf"));
        QVERIFY(!f.existiert("Belege/2024/03/a.pdf"));
    }

    void bewegenErsetztNie()
    {
        Firmenordner f;
        f.schreibe("Belege/a.pdf", "alt");
        f.schreibe("Belege/b.pdf", "b");
        const Spiegelzugriff z(f.pfad());
        // Moving onto an existing file fails and leaves the target's content as it was.
        QVERIFY(!z.bewege("Belege/a.pdf", "Belege/b.pdf"));
        QCOMPARE(f.lies("Belege/b.pdf"), QByteArray("b"));
        QVERIFY(z.oeffneOrdner("Belege/2025/01", true));
        QVERIFY(z.bewege("Belege/a.pdf", "Belege/2025/01/a.pdf"));
        QCOMPARE(f.lies("Belege/2025/01/a.pdf"), QByteArray("alt"));
        QVERIFY(!f.existiert("Belege/a.pdf"));
    }

    void verlinktGesperrteDatei()
    {
        Firmenordner f;
        f.schreibe("Belege/a.pdf", "inhalt");
        QDir().mkpath(f.pfad(QStringLiteral("Zu klären")));
        const Spiegelzugriff z(f.pfad());
        QVERIFY(z.sperre("Belege/a.pdf"));
        // verlinke makes a hard link: both paths share one inode, and the source stays locked
        // afterwards.
        QVERIFY(z.verlinke("Belege/a.pdf", QStringLiteral("Zu klären/a.pdf")));
        QCOMPARE(f.lies(QStringLiteral("Zu klären/a.pdf")), QByteArray("inhalt"));
        struct stat a {}, b {};
        ::stat(QFile::encodeName(f.pfad("Belege/a.pdf")).constData(), &a);
        ::stat(QFile::encodeName(f.pfad(QStringLiteral("Zu klären/a.pdf"))).constData(), &b);
        QCOMPARE(a.st_ino, b.st_ino);
        QCOMPARE(f.modus("Belege/a.pdf"), 0444);
        if (const auto flagge = f.unveraenderlich("Belege/a.pdf"); flagge && geteuid() == 0)
            QVERIFY(*flagge);
    }

    void holtDownloadHereinUndSetztZeit()
    {
        Firmenordner f;
        // The download starts outside the base, in a separate temporary folder.
        QTemporaryDir daten;
        const QString tmp = daten.path() + "/laden-1";
        QFile d(tmp);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("pdf");
        d.close();
        const Spiegelzugriff z(f.pfad());
        QVERIFY(z.oeffneOrdner("Rechnungen/2024/01", true));
        QVERIFY(z.holeHerein(tmp, "Rechnungen/2024/01/r.pdf"));
        // Bringing the file in moves it, so the source path is gone afterwards.
        QVERIFY(!QFileInfo::exists(tmp));
        QVERIFY(z.setzeZeit("Rechnungen/2024/01/r.pdf", 1706659200));
        // stempel reads back the size in bytes and the modification time in seconds.
        const auto s = z.stempel("Rechnungen/2024/01/r.pdf");
        QVERIFY(s);
        QCOMPARE(s->groesse, 3);
        QCOMPARE(s->zeit, 1706659200.0);
        // Never over an existing file.
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.close();
        QVERIFY(!z.holeHerein(tmp, "Rechnungen/2024/01/r.pdf"));
        QCOMPARE(f.lies("Rechnungen/2024/01/r.pdf"), QByteArray("pdf"));
    }
};

QTEST_GUILESS_MAIN(SpiegelzugriffTest)
#include "SpiegelzugriffTest.moc"
