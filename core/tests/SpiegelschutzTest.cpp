/*
 * Checks Spiegelschutz against real folder trees that Firmenordner builds in a scratch base
 * folder, each reached through a Spiegelzugriff rooted there. pruefe walks the roots Belege,
 * Rechnungen and zuKlaeren and compares each file with a Merkliste. Files without a matching
 * record move into Upload under a free numbered name, changed mirror files are removed together
 * with their record, and unstamped records are stamped and their files locked. ordnerSchutz and
 * gibFrei switch folder and file modes, raeumeLeereOrdner prunes emptied folders upward, and
 * nummeriert builds the numbered names. Symbolic links are moved or skipped but never followed.
 */
#include "ablage/Spiegelschutz.h"
#include "hilfen/Firmenordner.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using hilfen::Firmenordner;
using hilfen::zuKlaeren;
using Spiegel::Merk;

namespace {

// Builds a record with the fixed version "v"; leaving size and time empty gives an unstamped
// record, which pruefe fills from the file on disk.
Merk merk(std::optional<qint64> groesse = {}, std::optional<double> zeit = {})
{
    return Merk{"v", "beleg:1", groesse, zeit};
}

} // namespace

class SpiegelschutzTest : public QObject {
    Q_OBJECT

private slots:
    void ordnerSchutzAnUndAus()
    {
        Firmenordner f;
        f.schreibe("Belege/2024/03/a.pdf");
        f.schreibe("Rechnungen/2024/01/.versteckt/b.pdf");
        f.schreibe(zuKlaeren + "/c.pdf");
        f.schreibe("Upload/d.pdf");
        const Spiegelzugriff z(f.pfad());

        // Switching on makes every folder below Belege, Rechnungen and zuKlaeren read-only (0555),
        // hidden ones included, while the files inside keep 0644.
        Spiegelschutz::ordnerSchutz(z, true);
        for (const QString &o : {QStringLiteral("Belege"), QStringLiteral("Belege/2024"),
                                 QStringLiteral("Belege/2024/03"), QStringLiteral("Rechnungen/2024/01/.versteckt"),
                                 zuKlaeren})
            QCOMPARE(f.modus(o), 0555);
        QCOMPARE(f.modus("Belege/2024/03/a.pdf"), 0644);
        // Upload lies outside the protected roots, so it keeps its normal 0755.
        QCOMPARE(f.modus("Upload"), 0755);

        // Switching off restores 0755 on the same folders and again leaves file modes alone.
        Spiegelschutz::ordnerSchutz(z, false);
        for (const QString &o : {QStringLiteral("Belege"), QStringLiteral("Belege/2024/03"),
                                 QStringLiteral("Rechnungen/2024/01/.versteckt"), zuKlaeren})
            QCOMPARE(f.modus(o), 0755);
        QCOMPARE(f.modus("Belege/2024/03/a.pdf"), 0644);
    }

    void ordnerSchutzFolgtKeinemLink()
    {
        Firmenordner f;
        // The target sits beside the scanned tree, and its 0700 modes differ from both 0555 and
        // 0755, so any change made through the link would show.
        const QString draussen = f.basis() + "/draussen";
        QDir().mkpath(draussen + "/tief");
        ::chmod(QFile::encodeName(draussen).constData(), 0700);
        ::chmod(QFile::encodeName(draussen + "/tief").constData(), 0700);
        QDir().mkpath(f.pfad("Belege"));
        // Belege/2024 is a symbolic link out of the tree; protecting, unprotecting and releasing
        // must all leave its target untouched.
        QVERIFY(QFile::link(draussen, f.pfad("Belege/2024")));
        const Spiegelzugriff z(f.pfad());

        Spiegelschutz::ordnerSchutz(z, true);
        Spiegelschutz::ordnerSchutz(z, false);
        Spiegelschutz::gibFrei(z);
        QCOMPARE(Firmenordner::modusVon(draussen), 0700);
        QCOMPARE(Firmenordner::modusVon(draussen + "/tief"), 0700);
    }

    void fremdeDateiWandertInsUpload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("belegt");
        QTest::addColumn<QString>("ziel");
        // Each row gives the file name, the names already taken in Upload, and the name the
        // foreign file must get: numbering starts at (2) and skips taken names, so two taken names
        // lead to (3).
        QTest::newRow("frei") << "scan.pdf" << QStringList{} << "scan.pdf";
        QTest::newRow("belegt") << "scan.pdf" << QStringList{"scan.pdf"} << "scan (2).pdf";
        QTest::newRow("zweimal belegt") << "scan.pdf" << QStringList{"scan.pdf", "scan (2).pdf"} << "scan (3).pdf";
        QTest::newRow("ohne endung") << "notiz" << QStringList{"notiz"} << "notiz (2)";
    }

    void fremdeDateiWandertInsUpload()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, belegt);
        QFETCH(QString, ziel);
        Firmenordner f;
        f.schreibe("Belege/2024/03/" + name, "fremd");
        for (const QString &b : belegt)
            f.schreibe("Upload/" + b, "schon da");
        const Spiegelzugriff z(f.pfad());
        // An empty Merkliste makes every file under the roots foreign.
        Spiegel::Merkliste m;
        Spiegelschutz::pruefe(z, m);
        QVERIFY(!f.existiert("Belege/2024/03/" + name));
        // The moved file keeps its bytes, and files already in Upload are not overwritten.
        QCOMPARE(f.lies("Upload/" + ziel), QByteArray("fremd"));
        for (const QString &b : belegt)
            QCOMPARE(f.lies("Upload/" + b), QByteArray("schon da"));
        // Folders stay; only files move.
        QVERIFY(QFileInfo(f.pfad("Belege/2024/03")).isDir());
    }

    void gesperrteFremdeDateiWirdEntsperrtUndBewegt()
    {
        Firmenordner f;
        f.schreibe(zuKlaeren + "/alt.pdf", "von frueher");
        const Spiegelzugriff z(f.pfad());
        // A foreign file may be locked; pruefe has to unlock it before moving it, so it arrives in
        // Upload writable with 0644 and without the immutable flag.
        QVERIFY(z.sperre(zuKlaeren + "/alt.pdf"));
        Spiegel::Merkliste m;
        Spiegelschutz::pruefe(z, m);
        QCOMPARE(f.lies("Upload/alt.pdf"), QByteArray("von frueher"));
        QCOMPARE(f.modus("Upload/alt.pdf"), 0644);
        QCOMPARE(f.unveraenderlich("Upload/alt.pdf").value_or(false), false);
    }

    void fremderLinkWirdBewegtNichtSeinZiel()
    {
        Firmenordner f;
        const QString draussen = f.basis() + "/draussen.pdf";
        QFile d(draussen);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.close();
        ::chmod(QFile::encodeName(draussen).constData(), 0600);
        QDir().mkpath(f.pfad("Belege/2024"));
        QVERIFY(QFile::link(draussen, f.pfad("Belege/2024/link.pdf")));
        // A link to a folder, here the base itself, is moved as a link too, never entered.
        QVERIFY(QFile::link(f.basis(), f.pfad("Belege/ordnerlink")));
        const Spiegelzugriff z(f.pfad());
        // Even with a record, a link is no mirrored file: it moves to Upload and its record is
        // dropped, leaving the list empty.
        Spiegel::Merkliste m{{"Belege/2024/link.pdf", merk()}};
        Spiegelschutz::pruefe(z, m);
        QVERIFY(QFileInfo(f.pfad("Upload/link.pdf")).isSymLink());
        QVERIFY(QFileInfo(f.pfad("Upload/ordnerlink")).isSymLink());
        QVERIFY(m.isEmpty());
        QCOMPARE(Firmenordner::modusVon(draussen), 0600);
    }

    void zerlegterNameIstFremd()
    {
        // The mirror writes composed names only; a decomposed twin of a
        // mirrored file is somebody else's.
        Firmenordner f;
        // The combining diaeresis makes this name the decomposed twin of the next one.
        f.schreibe(QStringLiteral("Belege/Mu\u0308ller.pdf"), "fremd");
        f.schreibe(QStringLiteral("Belege/Müller.pdf"), "gespiegelt");
        const Spiegelzugriff z(f.pfad());
        Spiegel::Merkliste m{{QStringLiteral("Belege/Müller.pdf"), merk(10, 0)}};
        // Size 10 matches the ten bytes of "gespiegelt" and time 0 matches the record, so the
        // composed file counts as unchanged and stays.
        Firmenordner::setzeZeit(f.pfad(QStringLiteral("Belege/Müller.pdf")), 0);
        Spiegelschutz::pruefe(z, m);
        QCOMPARE(f.lies(QStringLiteral("Upload/Mu\u0308ller.pdf")), QByteArray("fremd"));
        QCOMPARE(m.size(), 1);
        QCOMPARE(f.lies(QStringLiteral("Belege/Müller.pdf")), QByteArray("gespiegelt"));
    }

    void dsStoreBleibt()
    {
        Firmenordner f;
        // .DS_Store is left in place even when listed: pruefe neither moves it, so no Upload
        // appears, nor stamps its record.
        f.schreibe("Belege/2024/.DS_Store");
        const Spiegelzugriff z(f.pfad());
        Spiegel::Merkliste m{{"Belege/2024/.DS_Store", merk()}};
        Spiegelschutz::pruefe(z, m);
        QVERIFY(f.existiert("Belege/2024/.DS_Store"));
        QVERIFY(!f.existiert("Upload"));
        QCOMPARE(m.value("Belege/2024/.DS_Store"), merk());
    }

    void geaenderteSpiegeldatei_data()
    {
        QTest::addColumn<qint64>("groesse");
        QTest::addColumn<double>("zeitVersatz");
        QTest::addColumn<bool>("bleibt");
        // The rows expect a time difference of up to 2 s in either direction to count as
        // unchanged, and 2.5 s or a different size to count as changed.
        QTest::newRow("unveraendert") << qint64(5) << 0.0 << true;
        QTest::newRow("2 s spaeter") << qint64(5) << 2.0 << true;
        QTest::newRow("2 s frueher") << qint64(5) << -2.0 << true;
        QTest::newRow("2,5 s spaeter") << qint64(5) << 2.5 << false;
        QTest::newRow("andere groesse") << qint64(6) << 0.0 << false;
    }

    void geaenderteSpiegeldatei()
    {
        QFETCH(qint64, groesse);
        QFETCH(double, zeitVersatz);
        QFETCH(bool, bleibt);
        Firmenordner f;
        const QString pfad = "Rechnungen/2024/05/r.pdf";
        // The record always holds the base time; the file holds 5 bytes and its time is shifted by
        // zeitVersatz.
        Firmenordner::setzeZeit(f.schreibe(pfad, "12345"), 1700000000.0 + zeitVersatz);
        const Spiegelzugriff z(f.pfad());
        // Locking first shows that a changed mirror file is removed even while locked.
        QVERIFY(z.sperre(pfad));
        Spiegel::Merkliste m{{pfad, merk(groesse, 1700000000.0)}};
        Spiegelschutz::pruefe(z, m);
        QCOMPARE(f.existiert(pfad), bleibt);
        QCOMPARE(m.contains(pfad), bleibt);
        // Changed mirror files are deleted with their record rather than moved, so no Upload
        // folder appears.
        QVERIFY(!f.existiert("Upload"));
    }

    void fehlendeSpiegeldateien()
    {
        Firmenordner f;
        const QString da = "Belege/2024/03/da.pdf";
        const QString ohneStempel = zuKlaeren + "/neu.pdf";
        const QString geaendert = "Belege/2024/03/geaendert.pdf";
        const QString ordner = "Belege/2024/03/ordner.pdf";
        const QString fremd = "Belege/2024/03/fremd.pdf";
        Firmenordner::setzeZeit(f.schreibe(da, "12345"), 1700000000.0);
        f.schreibe(ohneStempel);
        f.schreibe(geaendert, "123456");
        QVERIFY(QDir().mkpath(f.pfad(ordner)));
        f.schreibe(fremd);
        const Spiegelzugriff z(f.pfad());
        // Expected per record: da matches size and time and stays, ohneStempel gets stamped,
        // geaendert holds 6 bytes against 5 and is dropped, ordner is a folder and is dropped, and
        // both weg.pdf have no file; fremd.pdf has no record and moves.
        Spiegel::Merkliste m{{da, merk(5, 1700000000.0)},
                             {ohneStempel, merk()},
                             {geaendert, merk(5)},
                             {ordner, merk(5)},
                             {"Belege/2024/03/weg.pdf", merk(5)},
                             {"Rechnungen/2023/weg.pdf", merk()}};
        // The stale entry "vorher" must vanish, so pruefe replaces the set instead of adding to
        // it.
        QSet<QString> fehlend{"vorher"};
        Spiegelschutz::pruefe(z, m, &fehlend);
        // Records left whose file is not there; those found, and those
        // dropped by the checks, are not among them.
        QCOMPARE(fehlend, (QSet<QString>{"Belege/2024/03/weg.pdf", "Rechnungen/2023/weg.pdf"}));
        // Four remain: da, ohneStempel and the two missing records, which are reported but kept.
        QCOMPARE(m.size(), 4);

        // All found: none missing.
        m.remove("Belege/2024/03/weg.pdf");
        m.remove("Rechnungen/2023/weg.pdf");
        Spiegelschutz::pruefe(z, m, &fehlend);
        QVERIFY(fehlend.isEmpty());
        // Only da and ohneStempel are left, both found on disk.
        QCOMPARE(m.size(), 2);
    }

    void eintragOhneStempelWirdGestempelt()
    {
        Firmenordner f;
        const QString pfad = zuKlaeren + "/x.pdf";
        // The half second must survive into the stamp, so the time is read with sub-second
        // precision.
        Firmenordner::setzeZeit(f.schreibe(pfad, "abc"), 1700000000.5);
        const Spiegelzugriff z(f.pfad());
        Spiegel::Merkliste m{{pfad, merk()}};
        Spiegelschutz::pruefe(z, m);
        QCOMPARE(m.value(pfad).groesse, std::optional<qint64>(3));
        QCOMPARE(m.value(pfad).zeit, std::optional<double>(1700000000.5));
        QCOMPARE(m.value(pfad).version, QStringLiteral("v"));
        // Stamping also locks the file, giving it 0444.
        QCOMPARE(f.modus(pfad), 0444);
    }

    void raeumtLeereOrdnerBisZurWurzel()
    {
        Firmenordner f;
        f.schreibe("Rechnungen/2024/.DS_Store");
        QDir().mkpath(f.pfad("Rechnungen/2024/05"));
        f.schreibe("Rechnungen/2023/01/r.pdf");
        const Spiegelzugriff z(f.pfad());
        // Pruning starts at the given folder and walks up: 05 is empty, then 2024 holds only
        // .DS_Store and is removed, and the walk stops at the root Rechnungen, whose other child
        // 2023 keeps its file.
        Spiegelschutz::raeumeLeereOrdner(z, "Rechnungen/2024/05");
        QVERIFY(!f.existiert("Rechnungen/2024"));
        QVERIFY(f.existiert("Rechnungen"));
        QVERIFY(f.existiert("Rechnungen/2023/01/r.pdf"));

        // A lone root stays.
        QDir().mkpath(f.pfad("Belege"));
        Spiegelschutz::raeumeLeereOrdner(z, "Belege");
        QVERIFY(f.existiert("Belege"));
        // A folder that still holds something stays, and so do its parents.
        f.schreibe("Belege/2024/03/.versteckt");
        Spiegelschutz::raeumeLeereOrdner(z, "Belege/2024/03");
        QVERIFY(f.existiert("Belege/2024/03/.versteckt"));
    }

    void raeumtNurUnterDenWurzeln()
    {
        Firmenordner f;
        QDir().mkpath(f.pfad("Upload/leer"));
        QDir().mkpath(f.pfad("leer"));
        const Spiegelzugriff z(f.pfad());
        // Upload, a top-level folder that is no root, and the empty path all lie outside the
        // roots, so nothing is removed.
        Spiegelschutz::raeumeLeereOrdner(z, "Upload/leer");
        Spiegelschutz::raeumeLeereOrdner(z, "leer");
        Spiegelschutz::raeumeLeereOrdner(z, "");
        QVERIFY(f.existiert("Upload/leer"));
        QVERIFY(f.existiert("leer"));
    }

    void gibFreiEntsperrtAlles()
    {
        Firmenordner f;
        f.schreibe("Belege/2024/03/a.pdf");
        f.schreibe(zuKlaeren + "/b.pdf");
        const Spiegelzugriff z(f.pfad());
        // Locked files and protected folders together; gibFrei must undo both, leaving folders
        // 0755 and files 0644 without the immutable flag.
        QVERIFY(z.sperre("Belege/2024/03/a.pdf"));
        QVERIFY(z.sperre(zuKlaeren + "/b.pdf"));
        Spiegelschutz::ordnerSchutz(z, true);
        Spiegelschutz::gibFrei(z);
        for (const QString &o : {QStringLiteral("Belege"), QStringLiteral("Belege/2024/03"), zuKlaeren})
            QCOMPARE(f.modus(o), 0755);
        for (const QString &d : {QStringLiteral("Belege/2024/03/a.pdf"), zuKlaeren + "/b.pdf"}) {
            QCOMPARE(f.modus(d), 0644);
            QCOMPARE(f.unveraenderlich(d).value_or(false), false);
        }
    }

    void nummeriert_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("ergebnis");
        // n = 1 keeps the name; from 2 on, " (n)" goes before the last extension, or at the end
        // when there is none.
        QTest::newRow("eins") << QByteArray("scan.pdf") << 1 << QByteArray("scan.pdf");
        QTest::newRow("zwei") << QByteArray("scan.pdf") << 2 << QByteArray("scan (2).pdf");
        QTest::newRow("ohne endung") << QByteArray("notiz") << 3 << QByteArray("notiz (3)");
        // A leading dot starts no extension, so hidden names get the suffix at the end.
        QTest::newRow("versteckt") << QByteArray(".profil") << 2 << QByteArray(".profil (2)");
        // 251 a plus .pdf is 255 bytes; adding " (2)" would exceed that, so the stem is cut to 247
        // a and the result is again 255 bytes.
        QTest::newRow("lang") << QByteArray(255 - 4, 'a') + ".pdf" << 2 << QByteArray(255 - 8, 'a') + " (2).pdf";
        // One a and 127 two-byte ä make 255 bytes; the 4-byte suffix leaves room for 251, and
        // cutting at whole characters keeps one a and 125 ä, 251 bytes, giving 255 again.
        QTest::newRow("lang utf8") << QByteArray("a") + QString(127, QChar(0xe4)).toUtf8() << 2
                                   << QByteArray("a") + QString(125, QChar(0xe4)).toUtf8() + " (2)";
    }

    void nummeriert()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, n);
        QFETCH(QByteArray, ergebnis);
        QCOMPARE(Spiegelschutz::nummeriert(name, n), ergebnis);
    }
};

QTEST_GUILESS_MAIN(SpiegelschutzTest)
#include "SpiegelschutzTest.moc"
