#include "ablage/Spiegeljournal.h"
#include "ablage/Spiegler.h"
#include "hilfen/Spiegelumgebung.h"

#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using hilfen::Firmenordner;
using hilfen::Spiegelumgebung;

namespace {

QString journalVon(const Spiegelumgebung &u)
{
    return u.daten.path() + QStringLiteral("/spiegel-") + u.firma.mandant + QStringLiteral(".journal");
}

void legeBelege(Spiegelumgebung &u, int anzahl)
{
    for (int i = 1; i <= anzahl; ++i)
        u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-02-%1").arg(i, 2, 10, QChar('0')),
               "inhalt " + QByteArray::number(i));
}

// Files below a folder, relative and sorted.
QStringList dateienUnter(const QString &ordner)
{
    QStringList liste;
    QDirIterator it(ordner, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        liste.append(QDir(ordner).relativeFilePath(it.next()));
    liste.sort();
    return liste;
}

QStringList endpunkte(const QList<Testportal::Anfrage> &anfragen)
{
    QStringList liste;
    for (const Testportal::Anfrage &a : anfragen)
        liste.append(a.endpunkt);
    return liste;
}

// A round run until the n-th download matching `muster` is asked for (the
// test makes that one hang), then left as a crash would leave it: released
// and ended without writing its state. False when that download never came.
bool brichAbBeimDownload(Spiegelumgebung &u, const QString &muster, qsizetype n)
{
    Spiegler *s = u.spiegler.get();
    QCoro::Task<void> runde = s->abgleich(u.firma, u.token, {}, {});
    const bool gekommen = QTest::qWaitFor([&] { return u.portal.anfragen(muster).size() == n; }, 60000);
    test::warte(s->gibFrei(u.firma));
    test::warte(std::move(runde));
    return gekommen;
}

// A new mirror on the same folders, as a restarted quib has.
void starteNeu(Spiegelumgebung &u)
{
    u.spiegler = std::make_unique<Spiegler>(*u.client, u.daten.path(), 90, [&u] { return u.zeit; });
}

} // namespace

// The mirror's state file is written once per round; between, a journal of
// the files placed. A run that ends without writing the state (a crash)
// leaves files the next round knows as the mirror's own.
class SpieglerJournalTest : public QObject {
    Q_OBJECT

private slots:
    void journalLiestNurSeineBasis()
    {
        QTemporaryDir ordner;
        const Spiegeljournal journal(ordner.filePath("j"));
        const Spiegeljournal::Platz a{"Belege/2024/02/a.pdf", {"v1", "beleg:1", 5, 1706745600.0}};
        const Spiegeljournal::Platz b{"Belege/2024/02/b.pdf", {"v2", "beleg:2", std::nullopt, std::nullopt}};
        QVERIFY(journal.schreibe("1:2:3:4", a));
        QVERIFY(journal.schreibe("1:2:3:4", b));
        QVERIFY(journal.lies("1:2:3:4") == std::optional(QList<Spiegeljournal::Platz>{a, b}));
        // Another version of the state file: the journal counts for nothing.
        QVERIFY(!journal.lies("1:2:3:5"));

        // A line cut short by a crash ends the list, and so does one that
        // does not decode.
        QFile datei(journal.datei());
        QVERIFY(datei.open(QIODevice::Append));
        datei.write("{\"pfad\":\"Belege/2024/02/c.pdf\",\"merk\":{\"versi");
        datei.close();
        QVERIFY(journal.lies("1:2:3:4") == std::optional(QList<Spiegeljournal::Platz>{a, b}));
        QVERIFY(datei.open(QIODevice::Append));
        datei.write("\n{\"pfad\":\"Belege/2024/02/d.pdf\",\"merk\":{\"version\":\"v\",\"schluessel\":\"k\"}}\n");
        datei.close();
        QVERIFY(journal.lies("1:2:3:4") == std::optional(QList<Spiegeljournal::Platz>{a, b}));

        journal.loesche();
        QVERIFY(!QFile::exists(journal.datei()));
        QVERIFY(journal.lies("1:2:3:4") == std::optional(QList<Spiegeljournal::Platz>()));
    }

    void nurDieAbgelegteDateiZaehlt_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("eigen");
        QTest::newRow("wie abgelegt") << "gleich" << true;
        QTest::newRow("Zeit in der Toleranz") << "zeit1" << true;
        QTest::newRow("andere Groesse") << "groesse" << false;
        QTest::newRow("andere Zeit") << "zeit5" << false;
        QTest::newRow("fehlt") << "fehlt" << false;
        QTest::newRow("Link") << "link" << false;
        QTest::newRow("Ordner") << "ordner" << false;
        QTest::newRow("Eintrag ohne Stempel") << "ohneStempel" << false;
    }

    void nurDieAbgelegteDateiZaehlt()
    {
        QFETCH(QString, art);
        QFETCH(bool, eigen);
        Firmenordner ordner;
        const QString pfad = "Belege/2024/02/a.pdf";
        Spiegeljournal::Platz platz{pfad, {"v1", "beleg:1", 5, 1706745600.0}};
        if (art == "link") {
            ordner.schreibe("Belege/2024/02/ziel.pdf", "12345");
            Firmenordner::setzeZeit(ordner.pfad("Belege/2024/02/ziel.pdf"), 1706745600.0);
            QVERIFY(QFile::link(ordner.pfad("Belege/2024/02/ziel.pdf"), ordner.pfad(pfad)));
        } else if (art == "ordner") {
            QVERIFY(QDir().mkpath(ordner.pfad(pfad)));
        } else if (art != "fehlt") {
            ordner.schreibe(pfad, art == "groesse" ? "123456" : "12345");
            const double zeit = art == "zeit1" ? 1706745601.0 : art == "zeit5" ? 1706745605.0 : 1706745600.0;
            Firmenordner::setzeZeit(ordner.pfad(pfad), zeit);
        }
        if (art == "ohneStempel")
            platz.merk.groesse.reset();
        const Spiegelzugriff zugriff(ordner.pfad());
        QCOMPARE(Spiegeljournal::liegtAn(platz, zugriff), eigen);
    }

    // One write of the state file per round: the journal takes the files
    // placed meanwhile, and the overview sees them while the round runs.
    void zustandEinmalJeRunde()
    {
        Spiegelumgebung u;
        legeBelege(u, 12);
        u.runde();
        QCOMPARE(u.zustand().value("merk").toObject().size(), 12);
        QVERIFY(!QFile::exists(journalVon(u)));

        // Twelve more; at the progress call after the tenth download the
        // state file is still the one of the last round.
        for (int i = 13; i <= 24; ++i)
            u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-03-%1").arg(i, 2, 10, QChar('0')), "neu");
        const ino_t vorher = Firmenordner::inodeVon(u.zustandsdatei());
        Spiegler *s = u.spiegler.get();
        QList<ino_t> inodes;
        int lokal = -1;
        const Spiegler::Fortschritt fortschritt = [&]() -> QCoro::Task<void> {
            inodes.append(Firmenordner::inodeVon(u.zustandsdatei()));
            if (inodes.size() == 2) {
                const QList<Spiegler::Datei> liste = co_await s->uebersicht(u.firma, {});
                lokal = int(std::count_if(liste.begin(), liste.end(), [](const Spiegler::Datei &d) { return d.lokal; }));
            }
        };
        test::warte(s->abgleich(u.firma, u.token, {}, fortschritt));
        QCOMPARE(inodes.size(), 3);
        QCOMPARE(inodes.at(0), vorher);
        QCOMPARE(inodes.at(1), vorher);
        QVERIFY(inodes.at(2) != vorher);
        QCOMPARE(lokal, 22);
        QCOMPARE(u.zustand().value("merk").toObject().size(), 24);
        QVERIFY(!QFile::exists(journalVon(u)));
    }

    // A run that ends in the middle of a round, without writing its state
    // (here: released and left while a download hangs; files unlocked as a
    // crash between placing and locking would leave them), and a new
    // mirror on the same folders.
    void abgebrocheneRundeKenntIhreDateien()
    {
        Spiegelumgebung u;
        legeBelege(u, 8);
        const QString muster = "belege/*/original";
        for (int i = 0; i < 3; ++i)
            u.portal.stoere(muster, Testportal::Stoerung{});
        u.portal.stoere(muster, Testportal::Stoerung::verzoegerung(3000));
        QVERIFY(brichAbBeimDownload(u, muster, 4));
        const QStringList geholt = endpunkte(u.portal.anfragen(muster));
        QVERIFY(geholt.size() < 10);
        QVERIFY(QFile::exists(journalVon(u)));
        QVERIFY(!QFile::exists(u.zustandsdatei()));
        const QStringList abgelegt = dateienUnter(u.ordner.pfad("Belege"));
        QVERIFY(abgelegt.size() >= 3);

        u.portal.leereProtokoll();
        starteNeu(u);
        u.runde();
        // Nothing went to "Upload", nothing placed before was fetched again.
        QVERIFY(!u.ordner.existiert("Upload"));
        const QStringList wieder = endpunkte(u.portal.anfragen(muster));
        for (const QString &e : geholt.first(abgelegt.size()))
            QVERIFY2(!wieder.contains(e), qPrintable(e));
        QCOMPARE(wieder.size(), 8 - int(abgelegt.size()));
        const QJsonObject merk = u.zustand().value("merk").toObject();
        QCOMPARE(merk.size(), 8);
        for (const QString &datei : abgelegt) {
            QVERIFY2(merk.contains("Belege/" + datei), qPrintable(datei));
            QCOMPARE(u.ordner.modus("Belege/" + datei), 0444);
        }
        QVERIFY(!QFile::exists(journalVon(u)));
    }

    // A document that moved to another month: the round moves its file,
    // then ends without writing its state (left while the next download
    // hangs); a new mirror knows the moved file as its own.
    void verschobeneDateiBleibtEigen()
    {
        Spiegelumgebung u;
        Testportal::Dokument d = u.legeAenderbar();
        u.runde();
        d.datum = "2024-02-01";
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        u.lege("beleg", "b.pdf", "2024-03-01", "B");
        const QString muster = "belege/*/original";
        u.portal.leereProtokoll();
        u.portal.stoere(muster, Testportal::Stoerung::verzoegerung(3000));
        QVERIFY(brichAbBeimDownload(u, muster, 1));
        const QString neu = "Belege/2024/02/2024-02-01.pdf";
        QCOMPARE(u.ordner.lies(neu), QByteArray("A"));
        QVERIFY(QFile::exists(journalVon(u)));

        u.portal.leereProtokoll();
        starteNeu(u);
        u.runde();
        QVERIFY(!u.ordner.existiert("Upload"));
        QCOMPARE(u.ordner.lies(neu), QByteArray("A"));
        QCOMPARE(u.ordner.modus(neu), 0444);
        QVERIFY(u.zustand().value("merk").toObject().contains(neu));
        QCOMPARE(u.downloads().size(), 1);
        QVERIFY(!QFile::exists(journalVon(u)));
    }

    // A journal that cannot be written (a folder in its place): nothing is
    // placed, since after a crash nothing would tell it from the user's.
    void ohneJournalWirdNichtsAbgelegt()
    {
        Spiegelumgebung u;
        legeBelege(u, 2);
        QVERIFY(QDir().mkpath(journalVon(u)));
        u.runde();
        QCOMPARE(u.downloads().size(), 2);
        QCOMPARE(dateienUnter(u.ordner.pfad("Belege")), QStringList());
        QVERIFY(!u.ordner.existiert("Upload"));
        QVERIFY(u.zustand().value("merk").toObject().isEmpty());
        // Nor does a download stay behind in the data folder.
        QCOMPARE(QDir(u.daten.path()).entryList({"laden-*"}, QDir::Files), QStringList());
    }

    // A journal of another state file version, or one whose file is not the
    // one placed any more: the file there is taken in as foreign, never lost.
    void fremdeDateiBleibtFremd_data()
    {
        QTest::addColumn<bool>("veraltet");
        QTest::newRow("andere Basis") << true;
        QTest::newRow("andere Datei") << false;
    }

    void fremdeDateiBleibtFremd()
    {
        QFETCH(bool, veraltet);
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-02", "A");
        u.runde();
        const QString pfad = "Belege/2024/01/2024-01-05.pdf";
        u.ordner.schreibe(pfad, "MEINS");
        Firmenordner::setzeZeit(u.ordner.pfad(pfad), 1704412800.0);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(u.zustandsdatei()).constData(), &info), 0);
        const QByteArray basis = veraltet ? QByteArray("1:2:3:4")
                                          : QByteArray::number(quint64(info.st_dev)) + ':'
                + QByteArray::number(quint64(info.st_ino)) + ':' + QByteArray::number(qint64(info.st_size)) + ':'
                + QByteArray::number(qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
        // The journal names the path, but with another size than the file.
        const Spiegeljournal journal(journalVon(u));
        QVERIFY(journal.schreibe(basis, {pfad, {"v", "beleg:9", veraltet ? 5 : 4, 1704412800.0}}));
        u.runde();
        QCOMPARE(u.ordner.lies("Upload/2024-01-05.pdf"), QByteArray("MEINS"));
        QVERIFY(!u.ordner.existiert(pfad));
        QVERIFY(!u.zustand().value("merk").toObject().contains(pfad));
        QVERIFY(!QFile::exists(journal.datei()));
    }
};

QTEST_GUILESS_MAIN(SpieglerJournalTest)
#include "SpieglerJournalTest.moc"
