#include "ablage/Spiegler.h"
#include "hilfen/Spiegelumgebung.h"

#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using hilfen::Spiegelumgebung;
using hilfen::zuKlaeren;

namespace {

// Lets the test change a locked mirror file as a user with the rights could.
void entsperre(const QString &pfad)
{
    const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return;
    int flaggen = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) == 0) {
        flaggen &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flaggen);
    }
    ::fchmod(fd, 0644);
    ::close(fd);
}

bool setzeUnveraenderlich(const QString &pfad, bool an)
{
    const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flaggen = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) == 0;
    if (ok) {
        flaggen = an ? (flaggen | FS_IMMUTABLE_FL) : (flaggen & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flaggen) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

// The round and the company folder: foreign files, changed files, release,
// and logouts that happen while a round waits.
class SpieglerOrtTest : public QObject {
    Q_OBJECT

private slots:
    void fremdeDateiWandertInsUpload()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-03-15", "A");
        u.runde();
        // The folders are locked between rounds; a user with the rights puts
        // a file in anyway, and "Upload" already holds one of that name.
        QVERIFY(::chmod(QFile::encodeName(u.ordner.pfad("Belege/2024/03")).constData(), 0755) == 0);
        u.ordner.schreibe("Belege/2024/03/Name.pdf", "MEINS");
        u.ordner.schreibe("Upload/Name.pdf", "ANDERES");
        u.runde();
        QCOMPARE(u.ordner.lies("Upload/Name (2).pdf"), QByteArray("MEINS"));
        QCOMPARE(u.ordner.lies("Upload/Name.pdf"), QByteArray("ANDERES"));
        QVERIFY(!u.ordner.existiert("Belege/2024/03/Name.pdf"));
        QCOMPARE(u.ordner.lies("Belege/2024/03/2024-03-15.pdf"), QByteArray("A"));
        QCOMPARE(u.downloads().size(), 1);
    }

    void fremdeDateiAmZielBleibt()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-03-15", "A");
        // A file of the user's own where the mirror wants its file, and an
        // "Upload" that cannot take it.
        u.ordner.schreibe("Belege/2024/03/2024-03-15.pdf", "MEINS");
        u.ordner.schreibe("Upload", "keine Mappe");
        u.runde();
        QCOMPARE(u.ordner.lies("Belege/2024/03/2024-03-15.pdf"), QByteArray("MEINS"));
        QVERIFY(u.downloads().isEmpty());
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{0, 1, std::nullopt}));
    }

    void ordnerAmZielWirdNieEntfernt()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-03-15", "A");
        u.ordner.schreibe("Belege/2024/03/2024-03-15.pdf/inhalt.txt", "MEINS");
        u.runde();
        QVERIFY(QFileInfo(u.ordner.pfad("Belege/2024/03/2024-03-15.pdf")).isDir());
        QCOMPARE(u.ordner.lies("Upload/inhalt.txt"), QByteArray("MEINS"));
        QVERIFY(u.downloads().isEmpty());
    }

    void ordnerStattSpiegeldateiWirdNieVerschoben()
    {
        Spiegelumgebung u;
        Testportal::Dokument d = u.legeAenderbar(QString(64, 'a'));
        u.runde();
        // Someone with the rights puts a folder of their own where the
        // mirrored file was; then the document moves to another month.
        const QString alt = "Belege/2024/01/2024-01-01.pdf";
        QVERIFY(::chmod(QFile::encodeName(u.ordner.pfad("Belege/2024/01")).constData(), 0755) == 0);
        entsperre(u.ordner.pfad(alt));
        QVERIFY(QFile::remove(u.ordner.pfad(alt)));
        QVERIFY(QDir().mkpath(u.ordner.pfad(alt + "/Unterordner")));
        d.datum = "2024-02-01";
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        u.runde();
        // The folder stays where it is; the document is fetched as a file.
        QVERIFY(QFileInfo(u.ordner.pfad(alt + "/Unterordner")).isDir());
        QVERIFY(QFileInfo(u.ordner.pfad("Belege/2024/02/2024-02-01.pdf")).isFile());
        QCOMPARE(u.ordner.lies("Belege/2024/02/2024-02-01.pdf"), QByteArray("A"));
        QCOMPARE(u.downloads().size(), 2);
        QCOMPARE(u.zustand().value("merk").toObject().keys(), QStringList{"Belege/2024/02/2024-02-01.pdf"});
    }

    void verschiebungAufFremdesBleibtEigen()
    {
        Spiegelumgebung u;
        Testportal::Dokument d = u.legeAenderbar();
        u.runde();
        // The document moves to another month, where a folder of the user's
        // own has its name.
        const QString alt = "Belege/2024/01/2024-01-01.pdf";
        QVERIFY(::chmod(QFile::encodeName(u.ordner.pfad("Belege/2024")).constData(), 0755) == 0);
        QVERIFY(QDir().mkpath(u.ordner.pfad("Belege/2024/02/2024-02-01.pdf")));
        d.datum = "2024-02-01";
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        for (int i = 0; i < 2; ++i) {
            u.runde();
            // The mirror's copy stays its own and locked; nothing goes to
            // "Upload", and the folder is left alone.
            QCOMPARE(u.ordner.lies(alt), QByteArray("A"));
            QCOMPARE(u.ordner.modus(alt), 0444);
            QVERIFY(u.zustand().value("merk").toObject().contains(alt));
            QVERIFY(!u.ordner.existiert("Upload"));
            QVERIFY(QFileInfo(u.ordner.pfad("Belege/2024/02/2024-02-01.pdf")).isDir());
        }
    }

    void geaenderteSpiegeldatei_data()
    {
        QTest::addColumn<QByteArray>("inhalt"); // empty: content unchanged
        QTest::addColumn<double>("versatz");    // seconds added to the time
        QTest::addColumn<bool>("neuGeladen");
        QTest::newRow("inhalt") << QByteArray("GEAENDERT!") << 0.0 << true;
        QTest::newRow("zeit 2 s") << QByteArray() << 2.0 << false;
        QTest::newRow("zeit 3 s") << QByteArray() << 3.0 << true;
    }

    void geaenderteSpiegeldatei()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(double, versatz);
        QFETCH(bool, neuGeladen);
        Spiegelumgebung u;
        u.lege("rechnung", "r.pdf", "2024-01-31", "ORIGINAL");
        u.runde();
        const QString relativ = "Rechnungen/2024/01/2024-01-31.pdf";
        const QString pfad = u.ordner.pfad(relativ);
        entsperre(pfad);
        if (!inhalt.isEmpty()) {
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(inhalt);
        }
        if (versatz != 0)
            hilfen::Firmenordner::setzeZeit(pfad, 1706659200 + versatz);
        u.runde();
        // A changed file is replaced by the portal's; the user's change is
        // not taken for a foreign file.
        QCOMPARE(u.ordner.lies(relativ), QByteArray("ORIGINAL"));
        QCOMPARE(u.downloads().size(), neuGeladen ? 2 : 1);
        QVERIFY(!u.ordner.existiert("Upload"));
        if (neuGeladen)
            QCOMPARE(u.ordner.modus(relativ), 0444);
    }

    void gibFreiGibtAllesZurueck()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-03-15", "A", QStringLiteral("frage"));
        u.runde();
        test::warte(u.spiegler->gibFrei(u.firma));
        for (const QString &o : {QStringLiteral("Belege"), QStringLiteral("Belege/2024/03"), zuKlaeren})
            QCOMPARE(u.ordner.modus(o), 0755);
        for (const QString &d : {QStringLiteral("Belege/2024/03/2024-03-15.pdf"), zuKlaeren + "/2024-03-15.pdf"}) {
            QCOMPARE(u.ordner.modus(d), 0644);
            QCOMPARE(u.ordner.unveraenderlich(d).value_or(false), false);
        }
    }

    void abmeldenWaehrendDerRunde_data()
    {
        QTest::addColumn<int>("beiMeldung");
        QTest::newRow("nach der planung") << 1;
        QTest::newRow("nach dem zehnten download") << 2;
    }

    void abmeldenWaehrendDerRunde()
    {
        QFETCH(int, beiMeldung);
        Spiegelumgebung u;
        for (int i = 1; i <= 12; ++i)
            u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-02-%1").arg(i, 2, 10, QChar('0')), "x");
        Spiegler *s = u.spiegler.get();
        int meldungen = 0;
        // The logout runs while the round waits for its progress call.
        const Spiegler::Fortschritt fortschritt = [&]() -> QCoro::Task<void> {
            if (++meldungen == beiMeldung) {
                co_await s->gibFrei(u.firma);
                co_await s->vergiss(u.firma.mandant);
            }
        };
        test::warte(s->abgleich(u.firma, u.token, {}, fortschritt));
        QCOMPARE(meldungen, beiMeldung);
        QVERIFY(!QFile::exists(u.zustandsdatei()));
        // The journal of the files placed goes with the state.
        QVERIFY(!QFile::exists(*s->journaldatei(u.firma.mandant)));
        QCOMPARE(u.ordner.modus("Belege"), 0755);
        if (beiMeldung == 2) {
            QCOMPARE(u.ordner.modus("Belege/2024/02"), 0755);
            QCOMPARE(u.ordner.modus("Belege/2024/02/2024-02-12.pdf"), 0644);
        }
        QCOMPARE(s->stand("1"), (Spiegler::Stand{}));
        QCOMPARE(u.downloads().size(), beiMeldung == 1 ? 0 : 10);
    }

    void vergessenAlleinBeendetDieRunde()
    {
        // A new folder for the company forgets the old state without a
        // release first; the round that waits must stop all the same.
        Spiegelumgebung u;
        for (int i = 1; i <= 3; ++i)
            u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-02-0%1").arg(i), "x");
        Spiegler *s = u.spiegler.get();
        int meldungen = 0;
        const Spiegler::Fortschritt fortschritt = [&]() -> QCoro::Task<void> {
            if (++meldungen == 1)
                co_await s->vergiss(u.firma.mandant);
        };
        test::warte(s->abgleich(u.firma, u.token, {}, fortschritt));
        QCOMPARE(meldungen, 1);
        QVERIFY(!QFile::exists(u.zustandsdatei()));
        QVERIFY(u.downloads().isEmpty());
        QCOMPARE(s->stand("1"), (Spiegler::Stand{}));
        // Nothing is locked again after the state is gone.
        QCOMPARE(u.ordner.modus("Belege"), 0755);
    }

    void zerlegteWurzelIstDieWurzel()
    {
        // Another program wrote the root's name decomposed.
        Spiegelumgebung u;
        const QString zerlegt = QStringLiteral("Zu kla\u0308ren");
        u.ordner.schreibe(zerlegt + "/Notiz.pdf", "MEINS");
        u.lege("beleg", "a.pdf", "2024-03-15", "A", QStringLiteral("frage"));
        u.runde();
        // No second root beside it: the copy lies in it, and the foreign file
        // found there went to "Upload".
        QVERIFY(!QFileInfo::exists(u.ordner.pfad(zuKlaeren)));
        QCOMPARE(u.ordner.lies(zerlegt + "/2024-03-15.pdf"), QByteArray("A"));
        QCOMPARE(u.ordner.lies("Upload/Notiz.pdf"), QByteArray("MEINS"));
        QVERIFY(!u.ordner.existiert(zerlegt + "/Notiz.pdf"));
        QCOMPARE(u.ordner.modus(zerlegt), 0555);
        QCOMPARE(u.ordner.modus(zerlegt + "/2024-03-15.pdf"), 0444);
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{2, 2, std::nullopt}));

        // Later rounds find the copy in place.
        u.runde();
        QCOMPARE(u.downloads().size(), 1);
        QVERIFY(!QFileInfo::exists(u.ordner.pfad(zuKlaeren)));
        const QList<Spiegler::Datei> liste = test::warte(u.spiegler->uebersicht(u.firma, {}));
        QCOMPARE(liste.size(), 2);
        QCOMPARE(liste.at(1).pfad, zuKlaeren + "/2024-03-15.pdf");
        QVERIFY(liste.at(1).lokal);

        // The release reaches it too.
        test::warte(u.spiegler->gibFrei(u.firma));
        QCOMPARE(u.ordner.modus(zerlegt), 0755);
        QCOMPARE(u.ordner.modus(zerlegt + "/2024-03-15.pdf"), 0644);
    }

    void fehlgeschlagenesAblegenZaehltImFenster()
    {
        if (geteuid() != 0)
            QSKIP("needs the right to set the immutable flag");
        Spiegelumgebung u(3);
        u.lege("beleg", "a.pdf", "2024-03-15", "A");
        const QString monat = u.ordner.pfad("Belege/2024/03");
        QDir().mkpath(monat);
        // Once the round has opened the folders, the month folder refuses
        // new files: every download of the document fails at its last step.
        bool gesetzt = false;
        const Spiegler::Fortschritt fortschritt = [&]() -> QCoro::Task<void> {
            gesetzt = setzeUnveraenderlich(monat, true) || gesetzt;
            co_return;
        };
        for (int i = 0; i < 4; ++i)
            test::warte(u.spiegler->abgleich(u.firma, u.token, {}, fortschritt));
        setzeUnveraenderlich(monat, false);
        if (!gesetzt)
            QSKIP("the file system keeps no immutable flag");
        // Fetched, refused, counted: after three tries the window is full
        // and the file is not fetched a fourth time.
        QCOMPARE(u.downloads().size(), 3);
        QCOMPARE(u.spiegler->downloads().size(), 3);
        QVERIFY(!u.ordner.existiert("Belege/2024/03/2024-03-15.pdf"));
        QCOMPARE(QDir(u.daten.path()).entryList({"laden-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
    }

    void wurzelAlsLinkBleibtUnberuehrt()
    {
        Spiegelumgebung u;
        u.lege("rechnung", "r.pdf", "2024-01-31", "R");
        u.lege("beleg", "a.pdf", "2024-03-15", "A");
        const QString draussen = u.ordner.basis() + "/draussen";
        QDir().mkpath(draussen);
        ::chmod(QFile::encodeName(draussen).constData(), 0700);
        QVERIFY(QFile::link(draussen, u.ordner.pfad("Rechnungen")));
        u.runde();
        test::warte(u.spiegler->gibFrei(u.firma));
        // Nothing is written, locked or unlocked through the linked root.
        QVERIFY(QDir(draussen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(hilfen::Firmenordner::modusVon(draussen), 0700);
        QVERIFY(QFileInfo(u.ordner.pfad("Rechnungen")).isSymLink());
        QCOMPARE(u.ordner.lies("Belege/2024/03/2024-03-15.pdf"), QByteArray("A"));
    }

    void gepflanzterLinkAendertKeinZiel()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-03-15", "A");
        const QString draussen = u.ordner.draussenMitDatei();
        QVERIFY(!draussen.isEmpty());
        const QString wichtig = draussen + "/wichtig.txt";
        QDir().mkpath(u.ordner.pfad("Belege"));
        QDir().mkpath(u.ordner.pfad(zuKlaeren));
        QVERIFY(QFile::link(draussen, u.ordner.pfad("Belege/2024")));
        QVERIFY(QFile::link(wichtig, u.ordner.pfad(zuKlaeren + "/wichtig.txt")));
        u.runde();
        test::warte(u.spiegler->gibFrei(u.firma));
        QCOMPARE(hilfen::Firmenordner::modusVon(draussen), 0700);
        QCOMPARE(hilfen::Firmenordner::modusVon(wichtig), 0600);
        QStringList drin = QDir(draussen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(drin, QStringList{"wichtig.txt"});
        // The links were the user's; they wait in "Upload".
        QVERIFY(QFileInfo(u.ordner.pfad("Upload/2024")).isSymLink());
        QVERIFY(QFileInfo(u.ordner.pfad("Upload/wichtig.txt")).isSymLink());
        QCOMPARE(u.ordner.lies("Belege/2024/03/2024-03-15.pdf"), QByteArray("A"));
    }
};

QTEST_GUILESS_MAIN(SpieglerOrtTest)
#include "SpieglerOrtTest.moc"
