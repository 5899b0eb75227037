// Moving originals into the outcome folders: never replacing anything, " (n)"
// names, across file systems, and names at the 255-byte limit.
#include "hilfen/Dateiinhalt.h"
#include "hilfen/KleinesDateisystem.h"
#include "upload/Dateiname.h"
#include "upload/Verschieben.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <system_error>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace quib;
using quib::test::lies;

namespace {

// Creates the file's parent folders first, then writes the bytes. A failing QVERIFY or QCOMPARE
// here records the failure and returns only from this helper, so the calling test slot keeps
// running.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).path());
    QFile datei(pfad);
    QVERIFY(datei.open(QIODevice::WriteOnly));
    QCOMPARE(datei.write(inhalt), inhalt.size());
}

// Returns the device number of the file system that holds the path, or 0 when stat fails. The
// cross-file-system test compares two of these to make sure the mount really is a separate device.
dev_t geraet(const QString &pfad)
{
    struct stat info {};
    return ::stat(QFile::encodeName(pfad).constData(), &info) == 0 ? info.st_dev : dev_t(0);
}

} // namespace

class AblaufVerschiebenTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds the original's name, the names already in the outcome folder, and the name
    // the move must choose.
    void freieNamen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("vorhanden");
        QTest::addColumn<QString>("erwartet");

        QTest::newRow("frei") << "Rechnung.pdf" << QStringList{} << "Rechnung.pdf";
        QTest::newRow("dritte") << "Rechnung.pdf" << QStringList{"Rechnung.pdf", "Rechnung (2).pdf"}
                                << "Rechnung (3).pdf";
        QTest::newRow("ohne Endung") << "Scan" << QStringList{"Scan"} << "Scan (2)";
        // The number goes in front of the last dot only, so "a.tar.gz" becomes "a.tar (2).gz" and
        // not "a (2).tar.gz".
        QTest::newRow("zwei Punkte") << "a.tar.gz" << QStringList{"a.tar.gz"} << "a.tar (2).gz";
        // A taken "b (3).pdf" does not push the count past 2: the first free number counting up
        // from 2 is used.
        QTest::newRow("Lücke bleibt") << "b.pdf" << QStringList{"b.pdf", "b (3).pdf"} << "b (2).pdf";
    }

    void freieNamen()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, vorhanden);
        QFETCH(QString, erwartet);

        QTemporaryDir wurzel;
        const QString ziel = wurzel.path() + "/Upload/Nicht angenommen";
        for (const QString &n : vorhanden)
            schreibe(ziel + u'/' + n, "alt " + n.toUtf8());
        // The original sits one level deeper, in "Unter". The expected path below shows that the
        // outcome folder is resolved against the root passed to verschiebe, not against the
        // original's own folder.
        const QString original = wurzel.path() + "/Upload/Unter/" + name;
        schreibe(original, "neu");

        const QString neu = Verschieben::verschiebe(original, wurzel.path() + "/Upload", {"Nicht angenommen"});

        QCOMPARE(neu, ziel + u'/' + erwartet);
        QCOMPARE(lies(neu), QByteArray("neu"));
        QVERIFY(!QFileInfo::exists(original));
        // Each file that was already there still holds its own old content, so none of them was
        // overwritten.
        for (const QString &n : vorhanden)
            QCOMPARE(lies(ziel + u'/' + n), "alt " + n.toUtf8());
    }

    // A link that points nowhere still occupies its name.
    void verwaisterLinkWirdNichtErsetzt()
    {
        QTemporaryDir wurzel;
        const QString ziel = wurzel.path() + "/Schon vorhanden";
        QDir().mkpath(ziel);
        // The link's target does not exist, so QFileInfo::exists on this name would be false. The
        // move must still count the name as taken.
        QVERIFY(QFile::link(wurzel.path() + "/nirgends", ziel + "/Beleg.pdf"));
        const QString original = wurzel.path() + "/Beleg.pdf";
        schreibe(original, "inhalt");

        QCOMPARE(Verschieben::verschiebe(original, wurzel.path(), {"Schon vorhanden"}), ziel + "/Beleg (2).pdf");
        // The link itself is left untouched and is not replaced by the moved file.
        QVERIFY(QFileInfo(ziel + "/Beleg.pdf").isSymLink());
    }

    void legtZielordnerMitElternAn()
    {
        QTemporaryDir wurzel;
        const QString original = wurzel.path() + "/Beleg.pdf";
        schreibe(original, "inhalt");
        const QString ziel = wurzel.path() + "/Hochgeladen/2024-05";

        // Both levels, "Hochgeladen" and the month folder below it, are created on demand from the
        // list of components.
        QCOMPARE(Verschieben::verschiebe(original, wurzel.path(), {"Hochgeladen", "2024-05"}), ziel + "/Beleg.pdf");
        QCOMPARE(lies(ziel + "/Beleg.pdf"), QByteArray("inhalt"));
    }

    void gescheitertLaesstOriginalStehen()
    {
        QTemporaryDir wurzel;
        const QString original = wurzel.path() + "/Beleg.pdf";
        schreibe(original, "inhalt");
        // A plain file named "Hochgeladen" blocks creating the folder path, so the move must fail
        // with ENOTDIR and leave the original where it is.
        schreibe(wurzel.path() + "/Hochgeladen", "eine Datei, kein Ordner");

        try {
            Verschieben::verschiebe(original, wurzel.path(), {"Hochgeladen", "2024-05"});
            QFAIL("no error");
        } catch (const std::system_error &e) {
            QCOMPARE(e.code().value(), ENOTDIR);
        }
        QCOMPARE(lies(original), QByteArray("inhalt"));
    }

    // An outcome folder, or a month folder, that is a link or a file is never
    // entered: the original stays where it is, and nothing arrives where a
    // link points.
    void zielordnerIstKeinOrdner_data()
    {
        QTest::addColumn<QStringList>("ordner");
        QTest::addColumn<QString>("besetzt"); // the component that is taken, relative to the source
        QTest::addColumn<QString>("art");     // "link", "verwaist" or "datei"

        QTest::newRow("Nicht angenommen als link") << QStringList{"Nicht angenommen"} << "Nicht angenommen" << "link";
        QTest::newRow("Schon vorhanden als link") << QStringList{"Schon vorhanden"} << "Schon vorhanden" << "link";
        QTest::newRow("Hochgeladen als link") << QStringList{"Hochgeladen", "2024-05"} << "Hochgeladen" << "link";
        QTest::newRow("Monatsordner als link") << QStringList{"Hochgeladen", "2024-05"} << "Hochgeladen/2024-05"
                                               << "link";
        QTest::newRow("verwaister link") << QStringList{"Schon vorhanden"} << "Schon vorhanden" << "verwaist";
        QTest::newRow("Monatsordner als datei") << QStringList{"Hochgeladen", "2024-05"} << "Hochgeladen/2024-05"
                                                << "datei";
    }

    void zielordnerIstKeinOrdner()
    {
        QFETCH(QStringList, ordner);
        QFETCH(QString, besetzt);
        QFETCH(QString, art);

        QTemporaryDir wurzel;
        const QString quelle = wurzel.path() + "/Upload";
        const QString draussen = wurzel.path() + "/draussen";
        QVERIFY(QDir().mkpath(draussen));
        // Creates the parent of the taken component as a real folder. For "Hochgeladen/2024-05"
        // this makes a real "Hochgeladen", so only the month level is the link or the file; for a
        // top-level entry it is just the source folder.
        QVERIFY(QDir().mkpath(QFileInfo(quelle + u'/' + besetzt).path()));
        const QString platz = quelle + u'/' + besetzt;
        // A "link" points to the real folder "draussen", a "verwaist" link points to a path that
        // does not exist, and any other kind is a plain file.
        if (art == "link")
            QVERIFY(QFile::link(draussen, platz));
        else if (art == "verwaist")
            QVERIFY(QFile::link(wurzel.path() + "/nirgends", platz));
        else
            schreibe(platz, "eine Datei");
        const QString original = quelle + "/Beleg.pdf";
        schreibe(original, "inhalt");

        // Each case only needs to throw std::system_error; the error code is not checked here.
        QVERIFY_THROWS_EXCEPTION(std::system_error, Verschieben::verschiebe(original, quelle, ordner));

        QCOMPARE(lies(original), QByteArray("inhalt"));
        // An empty "draussen" shows that nothing was written through the link. The next check
        // shows that no file or folder was created at the dangling link's target.
        QCOMPARE(QDir(draussen).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{});
        QVERIFY(!QFileInfo::exists(wurzel.path() + "/nirgends"));
        if (art != "datei")
            QVERIFY(QFileInfo(platz).isSymLink());
    }

    void fehlendesOriginal()
    {
        QTemporaryDir wurzel;
        // A missing original throws instead of returning a path.
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 Verschieben::verschiebe(wurzel.path() + "/weg.pdf", wurzel.path(), {"Ziel"}));
    }

    // Across file systems the file is copied under a name that did not exist,
    // keeps its time, and only then is the original removed.
    void ueberDateisystemeHinweg()
    {
        QTemporaryDir wurzel;
        const QString fremd = wurzel.path() + "/fremd";
        QDir().mkpath(fremd);
        // Mounts a 4 MiB file system at "fremd". When da() reports that the mount is not there,
        // the test is skipped rather than failed.
        KleinesDateisystem tmpfs(fremd, 4 * 1024 * 1024);
        if (!tmpfs.da())
            QSKIP("needs root to mount a second file system");
        // Makes sure the source and the target really are on different devices, so the copy path
        // is the one under test.
        QVERIFY(geraet(fremd) != geraet(wurzel.path()));

        const QString original = fremd + "/Rechnung.pdf";
        const QByteArray inhalt(300'000, 'r');
        schreibe(original, inhalt);
        // The first entry sets the access time and the second the modification time. The 250000
        // microseconds come back from stat as 250000000 nanoseconds, which the checks below use to
        // show the sub-second part survives the copy.
        const struct timeval zeiten[2] = {{1'600'000'000, 0}, {1'600'000'000, 250'000}};
        QCOMPARE(::utimes(QFile::encodeName(original).constData(), zeiten), 0);
        const QString ziel = wurzel.path() + "/Hochgeladen/2020-09";
        // An existing "Rechnung.pdf" forces the copy onto the new name "Rechnung (2).pdf".
        schreibe(ziel + "/Rechnung.pdf", "schon da");

        const QString neu = Verschieben::verschiebe(original, wurzel.path(), {"Hochgeladen", "2020-09"});

        QCOMPARE(neu, ziel + "/Rechnung (2).pdf");
        QCOMPARE(lies(neu), inhalt);
        QCOMPARE(lies(ziel + "/Rechnung.pdf"), QByteArray("schon da"));
        QVERIFY(!QFileInfo::exists(original));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(neu).constData(), &info), 0);
        QCOMPARE(qint64(info.st_mtim.tv_sec), qint64(1'600'000'000));
        QCOMPARE(qint64(info.st_mtim.tv_nsec), qint64(250'000'000));
    }

    // A copy across file systems removes the original only while its path
    // still holds the file that was copied, unchanged: a version saved during
    // the copy is kept, and the copy goes.
    void originalAendertSichWaehrendDerKopie_data()
    {
        QTest::addColumn<QString>("wie");
        QTest::newRow("ueberschrieben") << "ueberschrieben";
        QTest::newRow("durch eine andere datei ersetzt") << "ersetzt";
    }

    void originalAendertSichWaehrendDerKopie()
    {
        QFETCH(QString, wie);
        QTemporaryDir wurzel;
        const QString fremd = wurzel.path() + "/fremd";
        QDir().mkpath(fremd);
        KleinesDateisystem tmpfs(fremd, 4 * 1024 * 1024);
        if (!tmpfs.da())
            QSKIP("needs root to mount a second file system");
        const QString original = fremd + "/Rechnung.pdf";
        const QByteArray alt(200'000, 'a');
        schreibe(original, alt);
        // Both timestamps are equal whole seconds. In the "ersetzt" case the new file gets these
        // same times and the same size, so size and time alone cannot reveal the swap.
        const struct timeval zeiten[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        QCOMPARE(::utimes(QFile::encodeName(original).constData(), zeiten), 0);

        QByteArray neu;
        // Handed to verschiebe as its fourth argument. The expected EBUSY and the changed content
        // kept at the original path show that it runs before the original would be removed.
        const auto aendere = [&] {
            if (wie == "ueberschrieben") {
                // A different size, 300000 instead of 200000 bytes, overwritten in place.
                neu = QByteArray(300'000, 'n');
                schreibe(original, neu);
            } else {
                // Another file of the same size and time under the same name.
                neu = QByteArray(200'000, 'e');
                // The new file is written beside the original and renamed over it. The result is a
                // different file with the same size and times but different bytes.
                schreibe(fremd + "/neu.tmp", neu);
                ::utimes(QFile::encodeName(fremd + "/neu.tmp").constData(), zeiten);
                ::rename(QFile::encodeName(fremd + "/neu.tmp").constData(), QFile::encodeName(original).constData());
            }
        };

        try {
            Verschieben::verschiebe(original, wurzel.path(), {"Hochgeladen"}, aendere);
            QFAIL("no error");
        } catch (const std::system_error &e) {
            QCOMPARE(e.code().value(), EBUSY);
        }
        // The original path keeps the changed version, and the target folder holds no leftover
        // copy.
        QCOMPARE(lies(original), neu);
        QCOMPARE(QDir(wurzel.path() + "/Hochgeladen").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{});
    }

    // A full target disk: the half copy goes, the original stays whole.
    void volleZielplatte()
    {
        QTemporaryDir wurzel;
        const QString ziel = wurzel.path() + "/voll";
        QDir().mkpath(ziel);
        // A 64 KiB file system cannot hold the 300000-byte original, so the copy runs out of space
        // partway through.
        KleinesDateisystem tmpfs(ziel, 64 * 1024);
        if (!tmpfs.da())
            QSKIP("needs root to mount a small file system");
        const QString original = wurzel.path() + "/Gross.pdf";
        const QByteArray inhalt(300'000, 'g');
        schreibe(original, inhalt);

        try {
            Verschieben::verschiebe(original, wurzel.path(), {"voll"});
            QFAIL("no error");
        } catch (const std::system_error &e) {
            QCOMPARE(e.code().value(), ENOSPC);
        }
        QCOMPARE(lies(original), inhalt);
        // No partial copy is left behind in the full folder.
        QCOMPARE(QDir(ziel).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }

    // A name of 255 bytes cannot take " (2)" as it is: the stem gives way,
    // at a character boundary, and the name stays a valid one.
    void langerNameBeimZusammenstoss()
    {
        QTemporaryDir wurzel;
        // "ä" as a plus combining diaeresis: 3 bytes each, never torn apart.
        QString stamm;
        // Each "ä" takes 3 bytes. Pairs are added while one more still fits next to the 4 bytes of
        // ".pdf": the loop stops at 83 pairs, 249 bytes, because 249+3+4=256 exceeds 255.
        while ((stamm + QString::fromUtf8("a\xcc\x88")).toUtf8().size() + 4 <= 255)
            stamm += QString::fromUtf8("a\xcc\x88");
        // Fills the rest with "b": 255-4-249 gives 2 characters, so the name comes to exactly 255
        // bytes.
        stamm += QStringLiteral("b").repeated(255 - 4 - stamm.toUtf8().size());
        const QString name = stamm + ".pdf";
        QCOMPARE(name.toUtf8().size(), 255);
        const QString ziel = wurzel.path() + "/Hochgeladen";
        schreibe(ziel + u'/' + name, "alt");
        const QString original = wurzel.path() + u'/' + name;
        schreibe(original, "neu");

        const QString neu = Verschieben::verschiebe(original, wurzel.path(), {"Hochgeladen"});

        const QString neuName = QFileInfo(neu).fileName();
        QVERIFY(neuName.toUtf8().size() <= 255);
        QVERIFY(neuName.endsWith(" (2).pdf"));
        // chopped(8) removes " (2).pdf". What remains must be a prefix of the original name, so
        // the stem was only shortened, never changed, and at least 4 bytes of the 251-byte stem
        // had to go.
        QVERIFY(name.startsWith(neuName.chopped(8)));
        QCOMPARE(lies(neu), QByteArray("neu"));
        QCOMPARE(lies(ziel + u'/' + name), QByteArray("alt"));
    }

    void kuerzungAnZeichengrenze()
    {
        // A stem of 100 pairs makes the name far longer than 255 bytes, so nummeriert has to cut.
        const QString name = QString::fromUtf8("a\xcc\x88").repeated(100) + ".pdf"; // 304 bytes of stem
        // Calls the naming rule directly, without any file system.
        const QString zwei = Dateiname::nummeriert(name, 2);
        QVERIFY(zwei.toUtf8().size() <= 255);
        QVERIFY(zwei.endsWith(" (2).pdf"));
        // Every "a" keeps its diaeresis.
        QCOMPARE(zwei.chopped(8).size() % 2, 0);
        // Compares with that many whole pairs, so the cut stem consists only of complete pairs in
        // their original order.
        QCOMPARE(zwei.chopped(8), QString::fromUtf8("a\xcc\x88").repeated(zwei.chopped(8).size() / 2));
    }
};

QTEST_GUILESS_MAIN(AblaufVerschiebenTest)
#include "AblaufVerschiebenTest.moc"
