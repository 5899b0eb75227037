/*
 * Tests Ablagestand, the filing state that a company's drive builds from its cache file, its inbox
 * folder and the portal's paged change feed. Each test sets up a Laufwerksumgebung with a test
 * portal, builds a state through neuerStand and runs aktualisiere to completion with warte. It
 * then compares nodes, entries, marker and counter, the bytes of the cache file, and the requests
 * the portal logged. Failures are read as LaufwerkFehler codes through fehlercode, or as a
 * DekodierFehler passed straight through. Covered cases include loading and setting aside cache
 * files, paging limits, restart after a 410, hostile names and reading the inbox.
 */
#include "Ablagestand.h"
#include "LaufwerkFehler.h"
#include "hilfen/Laufwerksumgebung.h"
#include "hilfen/RoherServer.h"
#include "hilfen/Warte.h"

#include "DekodierFehler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using quib::test::Laufwerksumgebung;
using quib::test::warte;

namespace {

QByteArray lies(const QString &pfad)
{
    QFile f(pfad);
    // A file that cannot be opened reads as empty, so a missing file compares equal to an empty
    // expectation.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QFile f(pfad);
    // True only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(inhalt) == inhalt.size();
}

// One answer page of the feed as the portal would send it.
QByteArray seite(const QJsonArray &eintraege, int nummer, int letzte, const QString &marke = QStringLiteral("m"))
{
    // A compact body with the four keys the feed carries: eintraege, marke, seite and
    // letzte_seite.
    return QJsonDocument(QJsonObject{{"eintraege", eintraege}, {"marke", marke}, {"seite", nummer}, {"letzte_seite", letzte}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject eintrag(qint64 id, const QString &name)
{
    // Every such entry has the same date, so in this state it lands under the year and month
    // folders of 2024-05.
    return QJsonObject{{"art", "beleg"}, {"id", id}, {"name", name}, {"datum", "2024-05-02"}};
}

QStringList ids(const QHash<QString, Knoten> &knoten)
{
    // Sorted because QHash keys come in no fixed order.
    QStringList liste = knoten.keys();
    liste.sort();
    return liste;
}

QStringList sortiert(QStringList liste)
{
    liste.sort();
    return liste;
}

QStringList idsVon(const QList<Knoten> &knoten)
{
    QStringList liste;
    for (const Knoten &k : knoten)
        liste.append(k.id);
    liste.sort();
    return liste;
}

// The top-level nodes a state has even when no cache, no portal answer and no inbox contributes
// anything.
const QStringList obenIds{QStringLiteral("belege"), QStringLiteral("eingang"), QStringLiteral("rechnungen"),
                          QStringLiteral("wurzel"), QStringLiteral("zuklaeren")};

// The code of the LaufwerkFehler the task ends with; 0 when it ends well.
template<typename T>
int fehlercode(QCoro::Task<T> task)
{
    // Only LaufwerkFehler is turned into a code; any other exception leaves this function and
    // fails the test.
    try {
        warte(std::move(task));
    } catch (const LaufwerkFehler &f) {
        return f.code();
    }
    return 0;
}

} // namespace

class AblagestandTest : public QObject {
    Q_OBJECT

private slots:
    // Without a token the inbox still shows up, but the refresh fails with -1000 and changes
    // nothing: no feed request, no cache file, and the counter stays at 0.
    void ohneCacheUndOhneToken()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // The file name's part before "__" gives the node id "neu:A1B2".
        u.legeInsEingang(QStringLiteral("A1B2__brief.pdf"));
        u.setzeToken(std::nullopt);
        const auto stand = u.neuerStand();
        QCOMPARE(ids(stand->knoten()), sortiert(obenIds + QStringList{QStringLiteral("neu:A1B2")}));
        QCOMPARE(stand->knoten().value(Knoten::wurzel), Ablagestand::wurzelknoten());
        QCOMPARE(stand->zaehler(), 0);
        QVERIFY(!stand->marke());

        const auto vorher = stand->knoten();
        QCOMPARE(fehlercode(stand->aktualisiere()), -1000);
        QCOMPARE(stand->knoten(), vorher);
        QCOMPARE(stand->zaehler(), 0);
        QVERIFY(u.portal.anfragen(QStringLiteral("ablage")).isEmpty());
        QVERIFY(!QFileInfo::exists(u.cache()));
    }

    void tokenWirdAbseitsGelesen()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // Written on the reading thread, read here only after the read ended.
        auto faden = std::make_shared<QThread *>(nullptr);
        const QString token = u.token;
        const auto stand = std::make_shared<Ablagestand>(u.mandant, std::make_unique<PortalClient>(),
                                                         [faden, token](const QString &) {
                                                             *faden = QThread::currentThread();
                                                             return std::optional<QString>(token);
                                                         });
        warte(stand->aktualisiere());
        QVERIFY(*faden != nullptr);
        // The token callback ran, but not on the test's thread.
        QVERIFY(*faden != QThread::currentThread());
        QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 1);
    }

    void cache_data()
    {
        // Each row gives the cache bytes, the entry keys expected after loading, the marker
        // expected and whether the file should be set aside.
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<QStringList>("schluessel"); // empty with beiseite: nothing loaded
        QTest::addColumn<QString>("marke");          // empty: none
        QTest::addColumn<bool>("beiseite");

        const QByteArray a = R"({"art":"beleg","id":1,"name":"a.pdf","datum":"2024-05-02"})";
        const QByteArray b = R"({"art":"rechnung","id":2,"name":"b.pdf","datum":"2023-01-09"})";
        // Entry keys are built as art:id, so these two entries give "beleg:1" and "rechnung:2".
        QTest::newRow("mit Marke") << "{\"eintraege\":[" + a + "," + b + "],\"marke\":\"m1\"}"
                                   << QStringList{"beleg:1", "rechnung:2"} << "m1" << false;
        QTest::newRow("Marke null") << "{\"marke\":null,\"eintraege\":[" + a + "]}" << QStringList{"beleg:1"} << ""
                                    << false;
        QTest::newRow("Marke fehlt") << "{\"eintraege\":[" + b + "]}" << QStringList{"rechnung:2"} << "" << false;
        QTest::newRow("leere Liste") << QByteArray(R"({"eintraege":[],"marke":"m"})") << QStringList{} << "m" << false;
        // Both entries share the key "beleg:1"; the later one, named neu.pdf, is the one that must
        // survive.
        QTest::newRow("doppelter Schlüssel, der spätere gilt")
            << "{\"eintraege\":[" + a + R"(,{"art":"beleg","id":1,"name":"neu.pdf","datum":"2024-06-01"}]})"
            << QStringList{"beleg:1"} << "" << false;
        // From this row on, each file is malformed in its own way; each must load nothing and be
        // moved aside unchanged.
        QTest::newRow("ohne eintraege") << QByteArray(R"({"marke":"m"})") << QStringList{} << "" << true;
        QTest::newRow("eintraege kein Array") << QByteArray(R"({"eintraege":{},"marke":"m"})") << QStringList{} << ""
                                              << true;
        QTest::newRow("Marke ist Zahl") << "{\"eintraege\":[" + a + "],\"marke\":5}" << QStringList{} << "" << true;
        QTest::newRow("Eintrag ohne id") << QByteArray(R"({"eintraege":[{"name":"x.pdf"}]})") << QStringList{} << ""
                                         << true;
        QTest::newRow("Eintrag kein Objekt") << QByteArray(R"({"eintraege":[1]})") << QStringList{} << "" << true;
        QTest::newRow("Liste statt Objekt") << QByteArray("[]") << QStringList{} << "" << true;
        QTest::newRow("abgeschnitten") << "{\"eintraege\":[" + a << QStringList{} << "" << true;
        QTest::newRow("leer") << QByteArray() << QStringList{} << "" << true;
        // The marker holds a byte that is not valid UTF-8.
        QTest::newRow("kein UTF-8") << QByteArray("{\"eintraege\":[],\"marke\":\"\xff\"}") << QStringList{} << ""
                                    << true;
    }
    void cache()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(QStringList, schluessel);
        QFETCH(QString, marke);
        QFETCH(bool, beiseite);

        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // Written before neuerStand because the state reads its cache when it is created.
        QVERIFY(schreibe(u.cache(), inhalt));
        const auto stand = u.neuerStand();

        QCOMPARE(sortiert(stand->eintraege().keys()), schluessel);
        // An empty column means the state must have no marker at all.
        QCOMPARE(stand->marke(), marke.isEmpty() ? std::nullopt : std::optional<QString>(marke));
        QCOMPARE(stand->zaehler(), 0);
        for (const QString &s : schluessel)
            QVERIFY(stand->knoten().contains(s));
        // Only the duplicate row checks which of the two names won.
        if (QTest::currentDataTag() == QLatin1String("doppelter Schlüssel, der spätere gilt"))
            QCOMPARE(stand->eintraege().value(QStringLiteral("beleg:1")).name, QStringLiteral("neu.pdf"));

        // A bad file is kept aside as it was; a good one stays where it is.
        QCOMPARE(QFileInfo::exists(u.cache()), !beiseite);
        QCOMPARE(QFileInfo::exists(u.cache() + QStringLiteral(".defekt")), beiseite);
        // The set-aside file keeps exactly the bytes that were written.
        QCOMPARE(lies(beiseite ? u.cache() + QStringLiteral(".defekt") : u.cache()), inhalt);
        // Loading from the cache never asks the portal.
        QVERIFY(u.portal.anfragen(QStringLiteral("ablage")).isEmpty());
    }

    void fremderCacheWirdNichtGelesen_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("Link auf eine gute Datei") << "link";
        QTest::newRow("Ordner") << "ordner";
        QTest::newRow("FIFO") << "fifo";
    }
    // A cache path that is not a regular file must not be read, even when a link points at a valid
    // cache; it is moved aside, and the link's target stays untouched.
    void fremderCacheWirdNichtGelesen()
    {
        QFETCH(QString, art);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const QByteArray gut = R"({"eintraege":[{"art":"beleg","id":1,"name":"a.pdf"}],"marke":"m"})";
        const QString draussen = u.pfad(QStringLiteral("draussen.json"));
        QVERIFY(schreibe(draussen, gut));
        if (art == QLatin1String("link"))
            QVERIFY(QFile::link(draussen, u.cache()));
        else if (art == QLatin1String("ordner"))
            QVERIFY(QDir().mkpath(u.cache()));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(u.cache()).constData(), 0600), 0);

        const auto stand = u.neuerStand();
        QVERIFY(stand->eintraege().isEmpty());
        QVERIFY(!stand->marke());
        // QFileInfo::exists follows links, so isSymLink is checked as well to catch a dangling
        // link left in place.
        QVERIFY(!QFileInfo::exists(u.cache()) && !QFileInfo(u.cache()).isSymLink());
        // The moved-aside link may dangle, so either form counts as present.
        QVERIFY(QFileInfo(u.cache() + QStringLiteral(".defekt")).exists()
                || QFileInfo(u.cache() + QStringLiteral(".defekt")).isSymLink());
        QCOMPARE(lies(draussen), gut);

        // The next refresh writes a cache of its own, not through the link.
        QVERIFY(warte(stand->aktualisiere()).entfernt.isEmpty());
        // After the refresh the cache is a regular file of its own, and the outside file still
        // holds its original bytes.
        QVERIFY(QFileInfo(u.cache()).isFile() && !QFileInfo(u.cache()).isSymLink());
        QCOMPARE(lies(draussen), gut);
    }

    void beiseiteErsetztNichts()
    {
        // A second bad cache must not overwrite an earlier .defekt file; it takes the next free
        // name, .defekt-2.
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        QVERIFY(schreibe(u.cache() + QStringLiteral(".defekt"), "erster"));
        QVERIFY(schreibe(u.cache(), "zweiter"));
        u.neuerStand();
        QCOMPARE(lies(u.cache() + QStringLiteral(".defekt")), QByteArray("erster"));
        QCOMPARE(lies(u.cache() + QStringLiteral(".defekt-2")), QByteArray("zweiter"));
        QVERIFY(!QFileInfo::exists(u.cache()));
    }

    void aktualisierenSchreibtDenCache()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // lege returns the id the portal gave the document.
        const qint64 a = u.lege(QStringLiteral("a.pdf"), "A", QStringLiteral("2024-05-02"));
        const qint64 b = u.lege(QStringLiteral("b.pdf"), "B", QStringLiteral("2023-11-20"), QStringLiteral("rechnung"));
        const auto stand = u.neuerStand();
        const Ablagestand::Aenderung aenderung = warte(stand->aktualisiere());

        const QString ka = QStringLiteral("beleg:%1").arg(a);
        const QString kb = QStringLiteral("rechnung:%1").arg(b);
        // A first refresh reports both documents, their year and year-month folders and both top
        // folders as changed; the root is not among them.
        QCOMPARE(idsVon(aenderung.geaendert),
                 sortiert({ka, kb, "belege/2024", "belege/2024-05", "rechnungen/2023", "rechnungen/2023-11",
                           "belege", "rechnungen"}));
        QVERIFY(aenderung.entfernt.isEmpty());
        QVERIFY(stand->marke());
        QCOMPARE(stand->zaehler(), 1);

        // The cache holds what the state holds; a new process starts from it
        // without asking the portal.
        const Ablagestand::Gespeichert gespeichert = Ablagestand::Gespeichert::ausJson(lies(u.cache()));
        QCOMPARE(gespeichert.marke, stand->marke());
        QCOMPARE(gespeichert.eintraege.size(), 2);
        QFile::Permissions rechte = QFileInfo(u.cache()).permissions();
        // The cache file grants no read or write rights to group or others.
        QCOMPARE(rechte & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        // After the write, the container holds only the cache file, hidden files included.
        QCOMPARE(QDir(u.container()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(u.cache()).fileName()});

        u.portal.leereProtokoll();
        // A second state loads the same nodes and marker from the cache alone and sends no request
        // of any kind, and its counter starts at 0 again.
        const auto wieder = u.neuerStand();
        QCOMPARE(wieder->knoten(), stand->knoten());
        QCOMPARE(wieder->marke(), stand->marke());
        QCOMPARE(wieder->zaehler(), 0);
        QVERIFY(u.portal.protokoll().isEmpty());
    }

    void aenderungenMitMarke()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const qint64 alt = u.lege(QStringLiteral("alt.pdf"), "A", QStringLiteral("2022-03-01"));
        const qint64 bleibt = u.lege(QStringLiteral("bleibt.pdf"), "B", QStringLiteral("2024-05-02"));
        const auto stand = u.neuerStand();
        warte(stand->aktualisiere());
        const QString marke = *stand->marke();

        QVERIFY(u.portal.entferne(0, QStringLiteral("beleg"), alt));
        const qint64 neu = u.lege(QStringLiteral("neu.pdf"), "N", QStringLiteral("2025-01-15"));
        u.portal.leereProtokoll();
        const Ablagestand::Aenderung aenderung = warte(stand->aktualisiere());

        const auto feed = u.portal.anfragen(QStringLiteral("ablage"));
        QCOMPARE(feed.size(), 1);
        // The second refresh asks only for changes since the marker stored by the first one.
        QCOMPARE(feed.first().abfragewert(QStringLiteral("seit")), std::optional<QString>(marke));
        const QStringList geaendert = idsVon(aenderung.geaendert);
        QVERIFY(geaendert.contains(QStringLiteral("beleg:%1").arg(neu)));
        // The new document brings its new 2025 folders along as changed nodes.
        QVERIFY(geaendert.contains(QStringLiteral("belege/2025")));
        QVERIFY(geaendert.contains(QStringLiteral("belege/2025-01")));
        QVERIFY(!geaendert.contains(QStringLiteral("beleg:%1").arg(bleibt)));
        QVERIFY(!geaendert.contains(Knoten::wurzel));
        // Removing the only 2022 document also removes its now empty year and month folders.
        QCOMPARE(sortiert(aenderung.entfernt),
                 sortiert({QStringLiteral("beleg:%1").arg(alt), "belege/2022", "belege/2022-03"}));
        // Two successful refreshes, two steps of the counter.
        QCOMPARE(stand->zaehler(), 2);
    }

    void dreiSeiten()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        u.lege(QStringLiteral("a.pdf"), "A");
        const auto stand = u.neuerStand();
        warte(stand->aktualisiere());
        const QString marke = *stand->marke();

        // With a page size of 2, the five new documents come in three pages of 2, 2 and 1. Each
        // page is requested with its own number and the same "seit" marker.
        u.portal.setzeSeitengroesse(2);
        for (int i = 1; i <= 5; ++i)
            u.lege(QStringLiteral("d%1.pdf").arg(i), QByteArray::number(i));
        u.portal.leereProtokoll();
        warte(stand->aktualisiere());
        const auto feed = u.portal.anfragen(QStringLiteral("ablage"));
        QCOMPARE(feed.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(feed.at(i).abfragewert(QStringLiteral("seite")), std::optional<QString>(QString::number(i + 1)));
            QCOMPARE(feed.at(i).abfragewert(QStringLiteral("seit")), std::optional<QString>(marke));
        }
        // The one document from the first refresh plus the five new ones.
        QCOMPARE(stand->eintraege().size(), 6);

        // The marker stored is the last page's: nothing new comes with it.
        u.portal.leereProtokoll();
        const Ablagestand::Aenderung nichts = warte(stand->aktualisiere());
        // A single request with the stored marker finds nothing new, so there was no need to page
        // again.
        QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 1);
        QVERIFY(nichts.geaendert.isEmpty() && nichts.entfernt.isEmpty());
    }

    void letzteSeiteDerErstenAntwortGilt()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const auto stand = u.neuerStand();
        // The second page claims more pages than the first named.
        u.portal.stoere(QStringLiteral("ablage"),
                        Testportal::Stoerung::antwort(200, seite({eintrag(1, "a.pdf")}, 1, 2, "m1")));
        u.portal.stoere(QStringLiteral("ablage"),
                        Testportal::Stoerung::antwort(200, seite({eintrag(2, "b.pdf")}, 2, 5, "m2")));
        warte(stand->aktualisiere());
        QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 2);
        QCOMPARE(stand->marke(), std::optional<QString>(QStringLiteral("m2")));
        QCOMPARE(sortiert(stand->eintraege().keys()), (QStringList{"beleg:1", "beleg:2"}));
    }

    void endloserFeedScheitert()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // Every page says it is page 1 of more than any filing has; a bare
        // peer answers the ten thousand requests quickly.
        test::RoherServer server;
        server.antworte({test::RoherServer::Art::einmal, test::RoherServer::http(200, seite({}, 1, 1000000, "m")), {}});
        const auto stand = std::make_shared<Ablagestand>(u.mandant, std::make_unique<PortalClient>(server.basis()),
                                                         u.tokenquelle());
        QCOMPARE(fehlercode(stand->aktualisiere()), -1004);
        QCOMPARE(server.anfragen().size(), int(Ablagestand::maxSeiten));
        QVERIFY(!stand->marke());
        QCOMPARE(stand->zaehler(), 0);
        QVERIFY(!QFileInfo::exists(u.cache()));
    }

    void neustartNach410_data()
    {
        QTest::addColumn<int>("anzahl410");
        QTest::newRow("einmal") << 1;
        QTest::newRow("zweimal") << 2;
    }
    // Queued answers: page 1 with seit=alt succeeds and names 2 pages, and page 2 gets a 410. The
    // state then restarts at page 1 without "seit". With a single 410 the restart succeeds, and
    // only what the fresh reading lists survives, dropping beleg:999 and the beleg:5 from the
    // abandoned reading. With a second 410 the restart fails with -1004, and nodes, marker "alt",
    // counter and cache bytes all stay as they were.
    void neustartNach410()
    {
        QFETCH(int, anzahl410);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const qint64 da = u.lege(QStringLiteral("da.pdf"), "D");
        // The cache knows a document the portal no longer lists and a
        // marker the portal no longer knows.
        const QByteArray cache = R"({"eintraege":[{"art":"beleg","id":999,"name":"weg.pdf","datum":"2020-01-01"}],"marke":"alt"})";
        QVERIFY(schreibe(u.cache(), cache));
        const auto stand = u.neuerStand();
        QVERIFY(stand->knoten().contains(QStringLiteral("beleg:999")));
        const auto vorher = stand->knoten();

        u.portal.stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, seite({eintrag(5, "f.pdf")}, 1, 2, "x")));
        for (int i = 0; i < anzahl410; ++i)
            u.portal.stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(410, R"({"message":"abgelaufen"})"));

        if (anzahl410 == 1) {
            const Ablagestand::Aenderung aenderung = warte(stand->aktualisiere());
            const auto feed = u.portal.anfragen(QStringLiteral("ablage"));
            QCOMPARE(feed.size(), 3);
            QCOMPARE(feed.at(1).abfragewert(QStringLiteral("seite")), std::optional<QString>(QStringLiteral("2")));
            QCOMPARE(feed.at(2).abfragewert(QStringLiteral("seite")), std::optional<QString>(QStringLiteral("1")));
            QVERIFY(!feed.at(2).abfragewert(QStringLiteral("seit")));
            // Only what the fresh reading lists is left.
            QCOMPARE(stand->eintraege().keys(), QStringList{QStringLiteral("beleg:%1").arg(da)});
            QVERIFY(aenderung.entfernt.contains(QStringLiteral("beleg:999")));
            QVERIFY(stand->marke() && *stand->marke() != QLatin1String("alt"));
        } else {
            QCOMPARE(fehlercode(stand->aktualisiere()), -1004);
            QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 3);
            QCOMPARE(stand->knoten(), vorher);
            QCOMPARE(stand->marke(), std::optional<QString>(QStringLiteral("alt")));
            QCOMPARE(stand->zaehler(), 0);
            QCOMPARE(lies(u.cache()), cache);
        }
    }

    void portalfehler_data()
    {
        QTest::addColumn<Testportal::Stoerung>("stoerung");
        QTest::addColumn<int>("code"); // 0: the undecodable answer is passed on
        // On this feed, 401 and 403 give -1000, while 404, 500 and a dropped connection give
        // -1004.
        QTest::newRow("401") << Testportal::Stoerung::antwort(401, "{}") << -1000;
        QTest::newRow("403") << Testportal::Stoerung::antwort(403, "{}") << -1000;
        QTest::newRow("404") << Testportal::Stoerung::antwort(404, "{}") << -1004;
        QTest::newRow("500") << Testportal::Stoerung::antwort(500, "{}") << -1004;
        QTest::newRow("abgebrochen") << Testportal::Stoerung::abbruch() << -1004;
        QTest::newRow("kaputtes JSON") << Testportal::Stoerung::kaputtesJson() << 0;
    }
    void portalfehler()
    {
        QFETCH(Testportal::Stoerung, stoerung);
        QFETCH(int, code);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        u.lege(QStringLiteral("a.pdf"), "A");
        const auto stand = u.neuerStand();
        warte(stand->aktualisiere());
        const QByteArray cache = lies(u.cache());
        const auto vorher = stand->knoten();
        const auto marke = stand->marke();
        u.lege(QStringLiteral("b.pdf"), "B");

        // The network layer sends a request once more when the connection
        // closes before any answer.
        for (int i = 0; i < (stoerung.art == Testportal::Stoerung::Art::abbruch ? 2 : 1); ++i)
            u.portal.stoere(QStringLiteral("ablage"), stoerung);
        if (code != 0) {
            QCOMPARE(fehlercode(stand->aktualisiere()), code);
        } else {
            QVERIFY_THROWS_EXCEPTION(DekodierFehler, warte(stand->aktualisiere()));
        }
        // Whatever the failure, the state keeps its nodes and marker, the counter stays at 1 from
        // the first refresh, and the cache file keeps its bytes.
        QCOMPARE(stand->knoten(), vorher);
        QCOMPARE(stand->marke(), marke);
        QCOMPARE(stand->zaehler(), 1);
        QCOMPARE(lies(u.cache()), cache);
    }

    void portalNichtDa()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        u.portal.stoppe();
        const auto stand = u.neuerStand();
        // With the portal not reachable at all, the refresh fails with -1004 and the counter stays
        // at 0.
        QCOMPARE(fehlercode(stand->aktualisiere()), -1004);
        QCOMPARE(stand->zaehler(), 0);
    }

    void feindlicheNamen()
    {
        // The partner names cover an NFC and an NFD spelling of the same name, a lone surrogate, a
        // slash with a NUL, and 300 characters. Entry 4 has a lone surrogate in its date.
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const auto stand = u.neuerStand();
        // Raw JSON text: a lone surrogate has no UTF-8 form, so no file name
        // can lead back to its node.
        const QByteArray antwort = "{\"eintraege\":["
            "{\"id\":1,\"name\":\"a.pdf\",\"datum\":\"2024-05-02\",\"partner\":\"M\\u00fcller\"},"
            "{\"id\":2,\"name\":\"b.pdf\",\"datum\":\"2024-05-02\",\"partner\":\"Mu\\u0308ller\"},"
            "{\"id\":3,\"name\":\"c.pdf\",\"datum\":\"2024-05-02\",\"partner\":\"x\\ud800y\"},"
            "{\"id\":4,\"name\":\"d.pdf\",\"datum\":\"\\ud800024-05-02\"},"
            "{\"id\":5,\"name\":\"e.pdf\",\"datum\":\"2024-05-02\",\"partner\":\"A/B\\u0000C\"},"
            "{\"id\":6,\"name\":\"f.pdf\",\"datum\":\"2024-05-02\",\"partner\":\"" + QByteArray(300, 'z') + "\"}"
            "],\"marke\":\"m\",\"seite\":1,\"letzte_seite\":1}";
        u.portal.stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, antwort));
        warte(stand->aktualisiere());

        const auto &baum = stand->knoten();
        QCOMPARE(stand->eintraege().size(), 6);
        // Entries 3 and 4 are kept as entries but get no node, since no file name can reach them.
        QVERIFY(!baum.contains(QStringLiteral("beleg:3")));
        QVERIFY(!baum.contains(QStringLiteral("beleg:4")));
        // Entry 4's broken date creates no folder of its own; only the 2024 folders exist.
        QCOMPARE(sortiert(baum.keys()).filter(QStringLiteral("belege/")),
                 (QStringList{"belege/2024", "belege/2024-05"}));
        QSet<QString> namen;
        for (const QString &id : QStringList{"beleg:1", "beleg:2", "beleg:5", "beleg:6"}) {
            QVERIFY2(baum.contains(id), qPrintable(id));
            const QString name = baum.value(id).name;
            QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)));
            // Each name fits the 255-byte limit for a single file name once encoded.
            QVERIFY(QFile::encodeName(name).size() <= 255);
            // The name survives a round trip through UTF-8 unchanged.
            QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
            namen.insert(name.normalized(QString::NormalizationForm_C));
        }
        // The canonically equal twins got two names.
        QCOMPARE(namen.size(), 4);
    }

    void eingang_data()
    {
        QTest::addColumn<QByteArray>("dateiname");
        QTest::addColumn<QString>("id");   // empty: not listed
        QTest::addColumn<QString>("name");
        // The part before the first "__" is the id and the rest is the shown name, so
        // "Rechnung__März.pdf" keeps its inner separator.
        QTest::newRow("mit Trenner") << QByteArray("0F8A-11__Rechnung__März.pdf") << "neu:0F8A-11"
                                     << QStringLiteral("Rechnung__März.pdf");
        // Without a separator the whole file name serves as both id and name.
        QTest::newRow("ohne Trenner") << QByteArray("ohne.pdf") << "neu:ohne.pdf" << "ohne.pdf";
        // A leading separator leaves an empty id part, giving just "neu:".
        QTest::newRow("Trenner vorne") << QByteArray("__x.pdf") << "neu:" << "x.pdf";
        // Hidden files, including the ".quib" marker, and names that are not UTF-8 are not listed.
        QTest::newRow("Kennungsdatei") << QByteArray(".quib") << "" << "";
        QTest::newRow("versteckt") << QByteArray(".A__b.pdf") << "" << "";
        QTest::newRow("kein UTF-8") << QByteArray("B1__\xff\xfe.pdf") << "" << "";
    }
    void eingang()
    {
        QFETCH(QByteArray, dateiname);
        QFETCH(QString, id);
        QFETCH(QString, name);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        QVERIFY(QDir().mkpath(u.eingang()));
        // Made with the raw bytes: a name that is not UTF-8 has no QString.
        const QByteArray roh = QFile::encodeName(u.eingang()) + '/' + dateiname;
        const int fd = ::open(roh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QList<Ablagestand::Eingangsdatei> dateien = Ablagestand::eingangsdateien(u.mandant);
        if (id.isEmpty()) {
            ::unlink(roh.constData());
            QVERIFY(dateien.isEmpty());
            return;
        }
        QCOMPARE(dateien, (QList<Ablagestand::Eingangsdatei>{{id, name}}));
        const auto stand = u.neuerStand();
        // A listed file becomes a node under the inbox, with the name taken from the listing.
        QCOMPARE(stand->knoten().value(id).eltern, Knoten::eingang);
        QCOMPARE(stand->knoten().value(id).name, name);
        // The same id can be looked up on its own through eingangsdatei.
        QVERIFY(Ablagestand::eingangsdatei(u.mandant, id));
    }

    void eingangOhneOrdnerUndLinks()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        QVERIFY(Ablagestand::eingangsdateien(u.mandant).isEmpty());
        u.legeInsEingang(QStringLiteral("A__a.pdf"));
        QVERIFY(QDir(u.eingang()).mkpath(QStringLiteral("Hochgeladen/2024-05")));
        QVERIFY(QDir(u.eingang()).mkdir(QStringLiteral("B__ordner")));
        const QString draussen = u.pfad(QStringLiteral("draussen.pdf"));
        QVERIFY(schreibe(draussen, "x"));
        QVERIFY(QFile::link(draussen, u.eingang() + QStringLiteral("/C__link.pdf")));
        // Only regular files directly in the inbox are listed; folders, nested paths and symlinks
        // are skipped.
        QCOMPARE(Ablagestand::eingangsdateien(u.mandant),
                 (QList<Ablagestand::Eingangsdatei>{{QStringLiteral("neu:A"), QStringLiteral("a.pdf")}}));

        // Without a container there is no inbox, and no cache.
        u.setzeUmgebung("XDG_DATA_HOME", QFile::encodeName(draussen));
        QVERIFY(Ablagestand::eingangsdateien(u.mandant).isEmpty());
        const auto stand = u.neuerStand();
        QCOMPARE(ids(stand->knoten()), obenIds);
    }

    void eingangNeu()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const auto stand = u.neuerStand();
        // eingangNeu rescans only the inbox, so the portal gets no request and no cache file is
        // written. Each call steps the counter, even one that finds nothing.
        Ablagestand::Aenderung nichts = stand->eingangNeu();
        QVERIFY(nichts.geaendert.isEmpty() && nichts.entfernt.isEmpty());
        QCOMPARE(stand->zaehler(), 1);

        const QString datei = u.legeInsEingang(QStringLiteral("AB12__scan.pdf"));
        const Ablagestand::Aenderung neu = stand->eingangNeu();
        QCOMPARE(idsVon(neu.geaendert), QStringList{QStringLiteral("neu:AB12")});
        QVERIFY(neu.entfernt.isEmpty());
        QCOMPARE(stand->zaehler(), 2);

        QVERIFY(QFile::remove(datei));
        const Ablagestand::Aenderung weg = stand->eingangNeu();
        QVERIFY(weg.geaendert.isEmpty());
        // A file deleted from the inbox comes back as a removed id rather than as a changed node.
        QCOMPARE(weg.entfernt, QStringList{QStringLiteral("neu:AB12")});
        QVERIFY(u.portal.protokoll().isEmpty());
        QVERIFY(!QFileInfo::exists(u.cache()));
    }
};

// A QCoreApplication is enough here, since the tests need an event loop but no GUI.
QTEST_GUILESS_MAIN(AblagestandTest)
#include "AblagestandTest.moc"
