/*
 * Tests the SQLite-backed upload queue Warteschlange. It checks how states are stored as text, the
 * exact schema and indexes, what reopening changes, and how an older file or a foreign write lock
 * is handled. It also checks that unusable files are refused and how every read and write call
 * behaves, up to two threads using one queue at once. init gives each test function and data row
 * its own fresh file in a shared temporary folder and opens a queue on it, and cleanup closes that
 * queue. Direkt opens a second connection to look at or alter the file, and WarteMelder reports
 * when SQLite sleeps while waiting for a lock.
 */
#include "hilfen/Dateiinhalt.h"
#include "upload/Schlangenabfrage.h"
#include "upload/SqlAnweisung.h"
#include "upload/SqlVerbindung.h"
#include "upload/Warteschlange.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace quib;
using quib::test::lies;

namespace {

// Two tenants: most rows belong to firma, while andere checks that per-tenant reads keep rows
// apart.
const QString firma = QStringLiteral("m-1");
const QString andere = QStringLiteral("m-2");
// 64 characters, the length of a hash written in hex.
const QString hashA = QString(64, QLatin1Char('a'));

// A second connection to the queue file, for looking behind the queue's back
// and for preparing states the queue itself would never write.
class Direkt {
public:
    // sqlite3_open creates the file if it is absent; the handle goes to m_db for the lifetime of
    // the object.
    explicit Direkt(const QString &pfad)
    {
        sqlite3 *roh = nullptr;
        sqlite3_open(pfad.toUtf8().constData(), &roh);
        m_db.reset(roh);
    }

    // Runs only the first step, so a query counts as success whether or not it returns a first
    // row, and no further rows are read.
    bool fuehreAus(const char *text, const std::vector<SqlWert> &werte = {})
    {
        SqlAnweisung a(m_db.get(), text);
        a.binde(werte);
        const int s = a.schritt();
        return s == SQLITE_DONE || s == SQLITE_ROW;
    }

    // Every row of a query, each column as text ("NULL" for NULL).
    QList<QStringList> zeilen(const char *text)
    {
        QList<QStringList> ergebnis;
        SqlAnweisung a(m_db.get(), text);
        // Stops at the first step that is not a row, so an error ends the list just as the last
        // row does.
        while (a.schritt() == SQLITE_ROW) {
            QStringList zeile;
            for (int i = 0; i < a.spalten(); ++i)
                zeile << a.text(i).value_or(QStringLiteral("NULL"));
            ergebnis << zeile;
        }
        return ergebnis;
    }

private:
    SqlVerbindung m_db;
};

// The system's file layer with one change: a connection that sleeps because
// another one holds the lock says so first. That is how a test knows a
// connection is waiting for a lock rather than refusing at once, without
// guessing at durations. Made the default while it lives, so the queue's
// own connection opens through it.
class WarteMelder {
public:
    // Copies the current default file layer so that every function other than xSleep stays the
    // system's own, then registers the copy as the new default.
    WarteMelder()
    {
        s_system = sqlite3_vfs_find(nullptr);
        m_vfs = *s_system;
        m_vfs.zName = "quib-wartemelder";
        m_vfs.xSleep = &WarteMelder::schlafe;
        // Reset for each guard, since the flag is static and an earlier test may have set it.
        s_geschlafen = false;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~WarteMelder()
    {
        // Registering the saved system layer again with 1 makes it the default once more after the
        // copy is gone.
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_system, 1);
    }
    // A copy would register and unregister the same static layer a second time.
    WarteMelder(const WarteMelder &) = delete;
    WarteMelder &operator=(const WarteMelder &) = delete;

    // Blocks until a connection slept in its busy wait or `fertig` holds.
    template<typename Bedingung>
    static void warteAufSchlaf(Bedingung fertig)
    {
        std::unique_lock halte(s_sperre);
        // The second condition lets the caller return when the opening thread finished without
        // ever sleeping, so the test fails instead of hanging.
        s_signal.wait(halte, [&] { return s_geschlafen || fertig(); });
    }
    static void melde()
    {
        // Notifying under the lock means a waiter cannot check its condition, miss the
        // notification and then wait forever.
        std::lock_guard halte(s_sperre);
        s_signal.notify_all();
    }
    static bool geschlafen()
    {
        std::lock_guard halte(s_sperre);
        return s_geschlafen;
    }

private:
    // SQLite calls xSleep between retries while another connection holds the lock; the flag is set
    // under the lock before any waiter is woken.
    static int schlafe(sqlite3_vfs *, int mikrosekunden)
    {
        {
            std::lock_guard halte(s_sperre);
            s_geschlafen = true;
        }
        s_signal.notify_all();
        // The real sleep still happens, so timing and the busy wait behave as they would without
        // the guard.
        return s_system->xSleep(s_system, mikrosekunden);
    }

    // Static: connections opened through it may outlive the guard.
    static inline sqlite3_vfs m_vfs{};
    // The layer that was the default before construction: it performs the delegated sleep and is
    // what the destructor restores.
    static inline sqlite3_vfs *s_system = nullptr;
    static inline std::mutex s_sperre;
    static inline std::condition_variable s_signal;
    // Set once any connection has slept; only the constructor clears it.
    static inline bool s_geschlafen = false;
};

} // namespace

class WarteschlangeTest : public QObject {
    Q_OBJECT

    QTemporaryDir ordner;
    // Path of the current test's queue file, set in init.
    QString pfad;
    // The queue under test; reset closes its connection before reopening it or opening another
    // file.
    std::unique_ptr<Warteschlange> schlange;

    // Every row gets the name name.pdf and Stand{10, 5.5}, values that erledigt relies on. A
    // missing id aborts the whole run, since no later step could use the row.
    qint64 neuerEintrag(const QString &mandant, const QString &quelle, double jetzt = 100)
    {
        const auto id = schlange->neu(mandant, quelle, QStringLiteral("name.pdf"), Stand{10, 5.5}, jetzt);
        if (!id)
            qFatal("neu gab keine id");
        return *id;
    }

    // Moves the new row into zustand with no error, a next attempt of 0, no added attempts and no
    // receipt, at time 100.
    qint64 eintragIn(Zustand zustand, const QString &mandant = firma,
                     const QString &quelle = QStringLiteral("/u/a.pdf"))
    {
        const qint64 id = neuerEintrag(mandant, quelle);
        schlange->setze(id, zustand, std::nullopt, 0, 0, std::nullopt, 100);
        return id;
    }

    static QList<qint64> ids(const QList<Eintrag> &eintraege)
    {
        QList<qint64> liste;
        for (const Eintrag &e : eintraege)
            liste << e.id;
        return liste;
    }

private slots:
    void init()
    {
        QVERIFY(ordner.isValid());
        // The data tag plus the function name keeps the data rows of one function from sharing a
        // file; removing the file first drops anything left from a previous run.
        pfad = ordner.filePath(QStringLiteral("warteschlange-%1.sqlite")
                                   .arg(QString::fromLatin1(QTest::currentDataTag())
                                            + QString::fromLatin1(QTest::currentTestFunction())));
        QFile::remove(pfad);
        schlange = std::make_unique<Warteschlange>(pfad);
    }

    // Closes the connection before init opens the next file.
    void cleanup() { schlange.reset(); }

    void zustandTexte_data()
    {
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<QString>("gespeichert");
        // True only for the three final states hochgeladen, dublette and abgelehnt.
        QTest::addColumn<bool>("ende");
        QTest::newRow("wartetAufFertig") << Zustand::wartetAufFertig << "wartet_auf_fertig" << false;
        QTest::newRow("bereit") << Zustand::bereit << "bereit" << false;
        QTest::newRow("laedt") << Zustand::laedt << "laedt" << false;
        QTest::newRow("wartetAufNetz") << Zustand::wartetAufNetz << "wartet_auf_netz" << false;
        QTest::newRow("angehalten") << Zustand::angehalten << "angehalten" << false;
        QTest::newRow("hochgeladen") << Zustand::hochgeladen << "hochgeladen" << true;
        QTest::newRow("dublette") << Zustand::dublette << "dublette" << true;
        QTest::newRow("abgelehnt") << Zustand::abgelehnt << "abgelehnt" << true;
    }

    // Each state survives a trip through the database under its own text.
    void zustandTexte()
    {
        QFETCH(Zustand, zustand);
        QFETCH(QString, gespeichert);
        QFETCH(bool, ende);
        QCOMPARE(text(zustand), gespeichert);
        QCOMPARE(zustandAus(gespeichert), std::optional<Zustand>(zustand));
        QCOMPARE(istEnde(zustand), ende);

        const qint64 id = eintragIn(zustand);
        Direkt direkt(pfad);
        // Read through the second connection to see the text actually stored, not what the queue
        // reports.
        QCOMPARE(direkt.zeilen("SELECT zustand FROM eintraege").value(0).value(0), gespeichert);
        QCOMPARE(schlange->eintrag(id)->zustand, zustand);
    }

    void zustandUnbekannt()
    {
        // Parsing is exact: different case, empty text and a trailing blank all give no state.
        QCOMPARE(zustandAus(u"Bereit"), std::nullopt);
        QCOMPARE(zustandAus(u""), std::nullopt);
        QCOMPARE(zustandAus(u"bereit "), std::nullopt);
    }

    void schema()
    {
        Direkt direkt(pfad);
        // Rows appear in creation order. AUTOINCREMENT adds sqlite_sequence, and the primary key
        // of hashes gets an automatic index without SQL text, hence "NULL". e_offen leaves out
        // only hochgeladen and dublette, so abgelehnt rows stay indexed as open.
        const QList<QStringList> erwartet{
            {"table", "eintraege",
             "CREATE TABLE eintraege(id INTEGER PRIMARY KEY AUTOINCREMENT, mandant TEXT NOT NULL, "
             "quelle TEXT NOT NULL, name TEXT NOT NULL, kopie TEXT, hash TEXT, groesse INTEGER NOT NULL, "
             "geaendert REAL NOT NULL, zustand TEXT NOT NULL, versuche INTEGER NOT NULL DEFAULT 0, "
             "fehler TEXT, naechster REAL NOT NULL DEFAULT 0, beleg INTEGER, gesehen REAL NOT NULL, "
             "zeit REAL NOT NULL)"},
            {"table", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
            {"index", "e_quelle", "CREATE INDEX e_quelle ON eintraege(quelle, zustand)"},
            {"table", "hashes",
             "CREATE TABLE hashes(mandant TEXT NOT NULL, hash TEXT NOT NULL, PRIMARY KEY(mandant, hash))"},
            {"index", "sqlite_autoindex_hashes_1", "NULL"},
            {"index", "e_zeit", "CREATE INDEX e_zeit ON eintraege(zeit)"},
            {"index", "e_offen",
             "CREATE INDEX e_offen ON eintraege(id) WHERE zustand NOT IN ('hochgeladen','dublette')"},
            {"index", "e_senden", "CREATE INDEX e_senden ON eintraege(zustand, mandant, naechster)"},
        };
        QCOMPARE(direkt.zeilen("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), erwartet);
        // The file must be in write-ahead-log mode.
        QCOMPARE(direkt.zeilen("PRAGMA journal_mode"), QList<QStringList>{{"wal"}});
    }

    // A queue left with rows in "laedt" hands them out again after a
    // restart; everything else stays as it was, the schema included.
    void wiederOeffnen()
    {
        const qint64 laedt1 = eintragIn(Zustand::laedt);
        const qint64 netz = eintragIn(Zustand::wartetAufNetz);
        const qint64 laedt2 = eintragIn(Zustand::laedt, andere);
        const qint64 fertig = eintragIn(Zustand::hochgeladen);
        schlange->merkeHash(firma, hashA);
        // Snapshots taken before the restart; the comparisons afterwards cover every field, zeit
        // included.
        const QList<Eintrag> laedtVorher{*schlange->eintrag(laedt1), *schlange->eintrag(laedt2)};
        const QList<Eintrag> andereVorher{*schlange->eintrag(netz), *schlange->eintrag(fertig)};
        const auto schemaVorher = Direkt(pfad).zeilen("SELECT * FROM sqlite_master ORDER BY rowid");

        // The first queue closes before the second one opens, so the restart sees only what
        // reached the file.
        schlange.reset();
        schlange = std::make_unique<Warteschlange>(pfad);

        for (const Eintrag &vorher : laedtVorher) {
            Eintrag erwartet = vorher;
            // Opening changes only the state of rows that were loading; attempts, time and all
            // other fields keep their values.
            erwartet.zustand = Zustand::bereit;
            QCOMPARE(schlange->eintrag(vorher.id), std::optional<Eintrag>(erwartet));
        }
        QCOMPARE((QList<Eintrag>{*schlange->eintrag(netz), *schlange->eintrag(fertig)}), andereVorher);
        QVERIFY(schlange->hashBekannt(firma, hashA));
        QCOMPARE(Direkt(pfad).zeilen("SELECT * FROM sqlite_master ORDER BY rowid"), schemaVorher);
        // Ids are never reused, also not after a restart.
        schlange->entferne(fertig);
        // Ids 1 to 4 exist and fertig is 4. After it is removed, a plain rowid table would hand
        // out 4 again, while the sqlite_sequence counter gives 5.
        QCOMPARE(neuerEintrag(firma, QStringLiteral("/u/b.pdf")), fertig + 1);
    }

    // The reads of every round go through an index, not through the whole
    // history.
    void lesenUeberIndex_data()
    {
        QTest::addColumn<QByteArray>("anfrage");
        QTest::addColumn<QString>("index");
        // Schlangenabfrage holds the SQL text of each read, and each text must be planned through
        // the named index.
        QTest::newRow("letzte") << QByteArray(Schlangenabfrage::letzte) << "e_zeit";
        QTest::newRow("offene") << QByteArray(Schlangenabfrage::offene) << "e_offen";
        QTest::newRow("offene der Firma") << QByteArray(Schlangenabfrage::offeneDerFirma) << "e_offen";
        QTest::newRow("sendebereit") << QByteArray(Schlangenabfrage::sendebereit) << "e_senden";
        QTest::newRow("offenFuer") << QByteArray(Schlangenabfrage::offenFuer) << "e_quelle";
        QTest::newRow("erledigt") << QByteArray(Schlangenabfrage::erledigt) << "e_quelle";
    }
    void lesenUeberIndex()
    {
        QFETCH(QByteArray, anfrage);
        QFETCH(QString, index);
        // Column 3 of EXPLAIN QUERY PLAN is the description of each plan step.
        const QList<QStringList> plan = Direkt(pfad).zeilen(("EXPLAIN QUERY PLAN " + anfrage).constData());
        QStringList schritte;
        for (const QStringList &zeile : plan)
            schritte << zeile.value(3);
        QVERIFY2(!schritte.isEmpty(), anfrage.constData());
        for (const QString &schritt : std::as_const(schritte)) {
            // Only table accesses are checked, so other steps such as a temporary B-tree for
            // sorting pass. A scan without an index lacks the USING clause and fails.
            if (schritt.startsWith(u"SCAN") || schritt.startsWith(u"SEARCH"))
                QVERIFY2(schritt.contains(QStringLiteral("USING INDEX ") + index) || schritt.contains(QStringLiteral("USING COVERING INDEX ") + index),
                         qPrintable(schritte.join(u" | ")));
        }
    }

    // A queue file written before the read indexes existed opens, keeps
    // every row and gets the indexes.
    void alteDateiOeffnetSich()
    {
        // Closes this test's own queue; the old file lives under a separate path.
        schlange.reset();
        const QString alt = ordner.filePath(QStringLiteral("alt.sqlite"));
        {
            // The scope closes the setup connection before the queue opens the file.
            Direkt direkt(alt);
            // The older layout: both tables, e_quelle and WAL mode, but none of e_zeit, e_offen or
            // e_senden.
            for (const char *text :
                 {"CREATE TABLE IF NOT EXISTS eintraege(id INTEGER PRIMARY KEY AUTOINCREMENT, mandant TEXT NOT NULL, "
                  "quelle TEXT NOT NULL, name TEXT NOT NULL, kopie TEXT, hash TEXT, groesse INTEGER NOT NULL, "
                  "geaendert REAL NOT NULL, zustand TEXT NOT NULL, versuche INTEGER NOT NULL DEFAULT 0, "
                  "fehler TEXT, naechster REAL NOT NULL DEFAULT 0, beleg INTEGER, gesehen REAL NOT NULL, "
                  "zeit REAL NOT NULL)",
                  "CREATE INDEX IF NOT EXISTS e_quelle ON eintraege(quelle, zustand)",
                  "CREATE TABLE IF NOT EXISTS hashes(mandant TEXT NOT NULL, hash TEXT NOT NULL, "
                  "PRIMARY KEY(mandant, hash))",
                  "PRAGMA journal_mode=WAL"})
                QVERIFY(direkt.fuehreAus(text));
            const char *einfuegen = "INSERT INTO eintraege(mandant,quelle,name,kopie,hash,groesse,geaendert,zustand,"
                                    "versuche,fehler,naechster,beleg,gesehen,zeit) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
            // Three rows with ids 1 to 3: uploaded with receipt 77 at time 20, loading at time 30,
            // and, for the other tenant, waiting for the network at time 25 with its next attempt
            // at 50.
            QVERIFY(direkt.fuehreAus(einfuegen, {firma, QStringLiteral("/u/1.pdf"), QStringLiteral("1.pdf"), SqlWert(),
                                                 hashA, qint64(10), 1.5, QStringLiteral("hochgeladen"), qint64(1),
                                                 SqlWert(), 0.0, qint64(77), 10.0, 20.0}));
            QVERIFY(direkt.fuehreAus(einfuegen, {firma, QStringLiteral("/u/2.pdf"), QStringLiteral("2.pdf"),
                                                 QStringLiteral("/arbeit/2"), hashA, qint64(11), 2.5,
                                                 QStringLiteral("laedt"), qint64(0), SqlWert(), 0.0, SqlWert(), 11.0,
                                                 30.0}));
            QVERIFY(direkt.fuehreAus(einfuegen, {andere, QStringLiteral("/u/3.pdf"), QStringLiteral("3.pdf"),
                                                 QStringLiteral("/arbeit/3"), SqlWert(), qint64(12), 3.5,
                                                 QStringLiteral("wartet_auf_netz"), qint64(2),
                                                 QStringLiteral("D-3001"), 50.0, SqlWert(), 12.0, 25.0}));
            QVERIFY(direkt.fuehreAus("INSERT INTO hashes VALUES(?,?)", {firma, hashA}));
        }
        const auto zeilenVorher = Direkt(alt).zeilen("SELECT * FROM eintraege ORDER BY id");

        Warteschlange geoeffnet(alt);
        // Newest zeit first: 30, 25 and 20 give ids 2, 3 and 1.
        QCOMPARE(ids(geoeffnet.letzte(10)), (QList<qint64>{2, 3, 1}));
        // Open rows in descending id order; id 1 is uploaded and left out.
        QCOMPARE(ids(geoeffnet.offene()), (QList<qint64>{3, 2}));
        QCOMPARE(ids(geoeffnet.sendebereit(firma, 0)), QList<qint64>{2}); // was uploading: ready again
        // A next attempt at 50 is due at exactly 50 but not at 49.
        QCOMPARE(ids(geoeffnet.sendebereit(andere, 50)), QList<qint64>{3});
        QCOMPARE(ids(geoeffnet.sendebereit(andere, 49)), QList<qint64>{});
        QVERIFY(geoeffnet.hashBekannt(firma, hashA));
        QCOMPARE(geoeffnet.eintrag(1)->belegID, std::optional<qint64>(77));

        Direkt direkt(alt);
        QList<QStringList> erwartet = zeilenVorher;
        // Row index 1 is id 2 and column 8 is zustand: its reset from laedt to bereit is the only
        // change that opening makes to the stored rows.
        erwartet[1][8] = QStringLiteral("bereit");
        QCOMPARE(direkt.zeilen("SELECT * FROM eintraege ORDER BY id"), erwartet);
        // Ordered by name: the three missing indexes now exist next to the old ones.
        QCOMPARE(direkt.zeilen("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
                 (QList<QStringList>{{"e_offen"}, {"e_quelle"}, {"e_senden"}, {"e_zeit"}, {"sqlite_autoindex_hashes_1"}}));
    }

    // Another connection (the sqlite3 shell, a backup) holds the write lock
    // while quib starts: the queue waits for it instead of refusing to open,
    // and once it is free the opening sequence runs in full.
    void oeffnenWartetAufFremdeSperre()
    {
        // The row stays laedt so the test can see that the full opening sequence ran, reset
        // included.
        const qint64 laedt = eintragIn(Zustand::laedt);
        schlange.reset();

        // Installed before the queue's connection opens, since only connections opened afterwards
        // use the hooked sleep.
        WarteMelder melder;
        Direkt fremd(pfad);
        // BEGIN IMMEDIATE takes the write lock at once. The insert stays uncommitted until COMMIT,
        // so the queue can only see it if it opened after the lock was released.
        QVERIFY(fremd.fuehreAus("BEGIN IMMEDIATE"));
        QVERIFY(fremd.fuehreAus("INSERT INTO hashes(mandant,hash) VALUES('m-fremd','h')"));

        std::atomic<bool> fertig{false};
        std::optional<std::string> fehler;
        // The constructor blocks while the lock is held, so it runs on its own thread while this
        // one decides when to release the lock.
        std::thread oeffner([&] {
            try {
                schlange = std::make_unique<Warteschlange>(pfad);
            } catch (const Warteschlange::Fehler &f) {
                fehler = f.what();
            }
            // fertig is set before melde, so a waiter woken by melde sees it.
            fertig = true;
            WarteMelder::melde();
        });
        // Returns once the opener has slept in its busy wait, or once it has finished; finishing
        // without sleeping means it did not wait.
        WarteMelder::warteAufSchlaf([&] { return fertig.load(); });
        // Read before the commit, so gewartet records only sleeping that happened while the lock
        // was still held.
        const bool gewartet = WarteMelder::geschlafen();
        QVERIFY(fremd.fuehreAus("COMMIT"));
        // Joining before reading schlange or fehler orders the other thread's writes before this
        // thread's reads.
        oeffner.join();

        QVERIFY2(!fehler, fehler ? fehler->c_str() : "");
        QVERIFY(gewartet);
        QVERIFY(schlange);
        // Both the reset and the foreign row show that opening completed after the commit instead
        // of giving up part way.
        QCOMPARE(schlange->eintrag(laedt)->zustand, Zustand::bereit);
        QVERIFY(schlange->hashBekannt(QStringLiteral("m-fremd"), QStringLiteral("h")));
        QCOMPARE(Direkt(pfad).zeilen("PRAGMA journal_mode"), QList<QStringList>{{"wal"}});
    }

    void oeffnenScheitert_data()
    {
        QTest::addColumn<QByteArray>("vorbereitung");
        QTest::addColumn<QString>("sqliteText");
        // The cases are a text file, a folder in place of the file, a path below missing folders,
        // and a database whose eintraege table has other columns. Each case expects SQLite's own
        // message.
        QTest::newRow("keine Datenbank") << QByteArray("text") << "file is not a database";
        QTest::newRow("Ordner") << QByteArray("ordner") << "unable to open database file";
        QTest::newRow("Ordner fehlt") << QByteArray("fehlt") << "unable to open database file";
        QTest::newRow("fremde Tabelle") << QByteArray("fremd") << "no such column: quelle";
    }

    // A file that cannot be our queue is refused with SQLite's reason and
    // left exactly as it was.
    void oeffnenScheitert()
    {
        QFETCH(QByteArray, vorbereitung);
        QFETCH(QString, sqliteText);
        schlange.reset();
        // A separate name for each case, different from the test's own queue file.
        QString ziel = ordner.filePath(QStringLiteral("ziel-") + QString::fromLatin1(vorbereitung));
        if (vorbereitung == "text") {
            QFile datei(ziel);
            QVERIFY(datei.open(QIODevice::WriteOnly));
            // Plain text, so the file has no SQLite header.
            datei.write(QByteArray("Rechnung 2024\n").repeated(500));
        } else if (vorbereitung == "ordner") {
            QVERIFY(QDir().mkpath(ziel));
        } else if (vorbereitung == "fehlt") {
            ziel += QStringLiteral("/nicht/da.sqlite");
        } else {
            Direkt fremd(ziel);
            QVERIFY(fremd.fuehreAus("CREATE TABLE eintraege(nummer INTEGER, betrag REAL)"));
            QVERIFY(fremd.fuehreAus("INSERT INTO eintraege VALUES(1, 2.5)"));
        }
        const QByteArray vorher = lies(ziel);
        // The files in the shared folder before the attempt; afterwards no new file may have
        // appeared next to the target.
        const QStringList dateienVorher = QDir(ordner.path()).entryList(QDir::Files);

        try {
            Warteschlange kaputt(ziel);
            // Reached only if the constructor returned instead of throwing.
            QFAIL("die Warteschlange hat sich geöffnet");
        } catch (const Warteschlange::Fehler &fehler) {
            QCOMPARE(fehler.meldung(), sqliteText);
        }
        // Domain and code are the same for every opening failure, whatever the case.
        QCOMPARE(QString::fromLatin1(Warteschlange::Fehler::domaene), QStringLiteral("quib.sqlite"));
        QCOMPARE(Warteschlange::Fehler::code, 1);
        // The content is unchanged: a refused file is neither written nor truncated.
        QCOMPARE(lies(ziel), vorher);
        QCOMPARE(QDir(ordner.path()).entryList(QDir::Files), dateienVorher);
    }

    // A new row starts as the file was first seen: waiting, without copy,
    // hash, message or receipt; texts go in as they are.
    void neuUndEintrag()
    {
        // A quote, a semicolon, an SQL fragment and a non-ASCII letter must come back verbatim, as
        // they do when values are bound instead of spliced into the SQL text.
        const QString quelle = QStringLiteral("/home/anna/Upload/O'Brien; DROP TABLE eintraege;--ä.pdf");
        const auto id = schlange->neu(firma, quelle, QStringLiteral("Grüße \"x\".pdf"), Stand{2048, 1700000000.125}, 42.5);
        QVERIFY(id);
        // gesehen and zeit both take the time 42.5 passed to neu; attempts and the next attempt
        // start at 0.
        const Eintrag erwartet{*id, firma, quelle, QStringLiteral("Grüße \"x\".pdf"), std::nullopt, std::nullopt,
                               2048, 1700000000.125, Zustand::wartetAufFertig, 0, std::nullopt, 0,
                               std::nullopt, 42.5, 42.5};
        QCOMPARE(schlange->eintrag(*id), std::optional<Eintrag>(erwartet));
        // The same source may be added again and gets the next id, since nothing makes quelle
        // unique.
        QCOMPARE(schlange->neu(firma, quelle, QStringLiteral("b"), Stand{1, 1}, 43), std::optional<qint64>(*id + 1));
        QCOMPARE(schlange->eintrag(*id + 2), std::nullopt);
    }

    void neuOhneEinfuegen_data()
    {
        QTest::addColumn<QByteArray>("stoerung");
        // Dropping the table makes preparing the insert fail.
        QTest::newRow("Anweisung scheitert") << QByteArray("DROP TABLE eintraege");
        // The trigger aborts, so the step itself returns an error.
        QTest::newRow("Schritt scheitert")
            << QByteArray("CREATE TRIGGER nein BEFORE INSERT ON eintraege BEGIN SELECT RAISE(ABORT, 'nein'); END");
        // The step succeeds, yet no row goes in.
        QTest::newRow("Zeile verworfen")
            << QByteArray("CREATE TRIGGER still BEFORE INSERT ON eintraege BEGIN SELECT RAISE(IGNORE); END");
    }

    // When the insert does not happen there is no id, not the id of the
    // row inserted before it.
    void neuOhneEinfuegen()
    {
        QFETCH(QByteArray, stoerung);
        // One successful insert comes first, so the connection has a last inserted id that neu
        // must not return.
        neuerEintrag(firma, QStringLiteral("/u/erst.pdf"));
        // Changed through the second connection while the queue stays open.
        QVERIFY(Direkt(pfad).fuehreAus(stoerung.constData()));
        QCOMPARE(schlange->neu(firma, QStringLiteral("/u/dann.pdf"), QStringLiteral("dann.pdf"), Stand{1, 1}, 1),
                 std::nullopt);
    }

    void bereitSetztKopieUndRuecksetzungen()
    {
        const qint64 id = neuerEintrag(firma, QStringLiteral("/u/a.pdf"));
        // State before bereit: an error, a next attempt at 500, 3 attempts and receipt 77, at time
        // 200.
        schlange->setze(id, Zustand::wartetAufNetz, QStringLiteral("D-2003"), 500, 3, 77, 200);
        schlange->bereit(id, QStringLiteral("/arbeit/m-1/x"), hashA, Stand{4096, 9.75}, 300);
        Eintrag e = *schlange->eintrag(id);
        QCOMPARE(e.zustand, Zustand::bereit);
        QCOMPARE(e.kopie, std::optional<QString>(QStringLiteral("/arbeit/m-1/x")));
        QCOMPARE(e.hash, std::optional<QString>(hashA));
        QCOMPARE(e.groesse, 4096);
        QCOMPARE(e.geaendert, 9.75);
        QCOMPARE(e.fehler, std::nullopt);
        // bereit clears the error, the next attempt and the attempts but keeps the receipt; zeit
        // takes the new 300 while gesehen keeps the 100 from neu.
        QCOMPARE(e.naechsterVersuch, 0.0);
        QCOMPARE(e.versuche, 0);
        QCOMPARE(e.belegID, std::optional<qint64>(77));
        QCOMPARE(e.zeit, 300.0);
        QCOMPARE(e.gesehen, 100.0);

        // ohneKopie clears only kopie, so every other field must match the snapshot taken above.
        schlange->ohneKopie(id);
        e.kopie = std::nullopt;
        QCOMPARE(*schlange->eintrag(id), e);
    }

    void setze_data()
    {
        QTest::addColumn<std::optional<qint64>>("belegVorher");
        QTest::addColumn<std::optional<qint64>>("beleg");
        QTest::addColumn<std::optional<qint64>>("belegNachher");
        QTest::addColumn<qint64>("versuchePlus");
        QTest::addColumn<std::optional<QString>>("fehler");
        // No receipt keeps the old one, while any receipt, 0 included, replaces it. Attempts are
        // added, and the error is replaced, also by none.
        const std::optional<qint64> kein;
        const std::optional<QString> keinFehler;
        QTest::newRow("kein Beleg behält alten") << std::optional<qint64>(7) << kein << std::optional<qint64>(7)
                                                 << qint64(0) << keinFehler;
        QTest::newRow("neuer Beleg ersetzt") << std::optional<qint64>(7) << std::optional<qint64>(9)
                                             << std::optional<qint64>(9) << qint64(1)
                                             << std::optional<QString>(QStringLiteral("D-2003"));
        QTest::newRow("Beleg 0 ist ein Beleg") << kein << std::optional<qint64>(0) << std::optional<qint64>(0)
                                               << qint64(1) << keinFehler;
        QTest::newRow("nie ein Beleg") << kein << kein << kein << qint64(0)
                                       << std::optional<QString>(QStringLiteral("D-1001"));
    }

    void setze()
    {
        QFETCH(std::optional<qint64>, belegVorher);
        QFETCH(std::optional<qint64>, beleg);
        QFETCH(std::optional<qint64>, belegNachher);
        QFETCH(qint64, versuchePlus);
        QFETCH(std::optional<QString>, fehler);
        const qint64 id = neuerEintrag(firma, QStringLiteral("/u/a.pdf"));
        // Starting point: error D-9, next attempt at 50, 2 attempts and receipt belegVorher, at
        // time 110.
        schlange->setze(id, Zustand::wartetAufNetz, QStringLiteral("D-9"), 50, 2, belegVorher, 110);

        schlange->setze(id, Zustand::hochgeladen, fehler, 60.5, versuchePlus, beleg, 120);
        const Eintrag e = *schlange->eintrag(id);
        QCOMPARE(e.zustand, Zustand::hochgeladen);
        QCOMPARE(e.belegID, belegNachher);
        // setze adds to the count: the 2 from before plus versuchePlus.
        QCOMPARE(e.versuche, 2 + versuchePlus);
        // The error is replaced even when none is given, so D-9 is gone in the rows without an
        // error.
        QCOMPARE(e.fehler, fehler);
        QCOMPARE(e.naechsterVersuch, 60.5);
        QCOMPARE(e.zeit, 120.0);
        // gesehen keeps the time of neu; only zeit follows setze.
        QCOMPARE(e.gesehen, 100.0);
    }

    // A state text from elsewhere reads as refused, so it counts as final
    // and stays listed as open; clearing removes exactly the refused rows.
    void fremderZustandGiltAlsAbgelehnt()
    {
        const qint64 fremd = eintragIn(Zustand::bereit);
        const qint64 abgelehnt = eintragIn(Zustand::abgelehnt);
        const qint64 bleibt = eintragIn(Zustand::wartetAufNetz);
        const qint64 hoch = eintragIn(Zustand::hochgeladen);
        // Writes a state text that the queue never writes itself, without the queue knowing.
        QVERIFY(Direkt(pfad).fuehreAus("UPDATE eintraege SET zustand='pausiert' WHERE id=?", {fremd}));

        QCOMPARE(schlange->eintrag(fremd)->zustand, Zustand::abgelehnt);
        // Descending ids; the foreign row counts as open because only hochgeladen and dublette are
        // left out of the open rows.
        QCOMPARE(ids(schlange->offene()), (QList<qint64>{bleibt, abgelehnt, fremd}));
        // Removes the row stored as abgelehnt but not the foreign one, which only reads as
        // refused.
        schlange->raeumeAbgelehnte();
        QCOMPARE(schlange->eintrag(abgelehnt), std::nullopt);
        // All rows carry time 100, so ties go to the higher id first.
        QCOMPARE(ids(schlange->letzte(10)), (QList<qint64>{hoch, bleibt, fremd}));
    }

    void hashes()
    {
        QVERIFY(!schlange->hashBekannt(firma, hashA));
        schlange->merkeHash(firma, hashA);
        // A second identical call must neither fail nor add a row.
        schlange->merkeHash(firma, hashA);
        QVERIFY(schlange->hashBekannt(firma, hashA));
        QVERIFY(!schlange->hashBekannt(andere, hashA));
        // A hash counts only for the tenant it was recorded for, and only in its exact form.
        QVERIFY(!schlange->hashBekannt(firma, QString(64, QLatin1Char('b'))));
        QCOMPARE(Direkt(pfad).zeilen("SELECT mandant, hash FROM hashes"), (QList<QStringList>{{firma, hashA}}));
    }

    void erledigt_data()
    {
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<QString>("quelle");
        QTest::addColumn<qint64>("groesse");
        QTest::addColumn<double>("geaendert");
        QTest::addColumn<bool>("ergebnis");
        const QString a = QStringLiteral("/u/a.pdf");
        // Every row uses /u/a.pdf, size 10 and time 5.5 from neuerEintrag. A match needs a final
        // state and exact equality of path, size and time.
        QTest::newRow("hochgeladen, gleich") << Zustand::hochgeladen << a << qint64(10) << 5.5 << true;
        QTest::newRow("dublette, gleich") << Zustand::dublette << a << qint64(10) << 5.5 << true;
        QTest::newRow("abgelehnt, gleich") << Zustand::abgelehnt << a << qint64(10) << 5.5 << true;
        QTest::newRow("andere Größe") << Zustand::hochgeladen << a << qint64(11) << 5.5 << false;
        // The time is compared exactly, so 5.500001 already differs.
        QTest::newRow("andere Zeit") << Zustand::hochgeladen << a << qint64(10) << 5.500001 << false;
        // Paths are compared case-sensitively.
        QTest::newRow("anderer Pfad") << Zustand::hochgeladen << QStringLiteral("/u/A.pdf") << qint64(10) << 5.5
                                      << false;
        QTest::newRow("noch offen") << Zustand::bereit << a << qint64(10) << 5.5 << false;
        // angehalten is not a final state, so the file does not count as done.
        QTest::newRow("angehalten") << Zustand::angehalten << a << qint64(10) << 5.5 << false;
    }

    void erledigt()
    {
        QFETCH(Zustand, zustand);
        QFETCH(QString, quelle);
        QFETCH(qint64, groesse);
        QFETCH(double, geaendert);
        QFETCH(bool, ergebnis);
        eintragIn(zustand); // "/u/a.pdf", 10 bytes, changed at 5.5
        QCOMPARE(schlange->erledigt(quelle, Stand{groesse, geaendert}), ergebnis);
    }

    void offenFuer()
    {
        const QString a = QStringLiteral("/u/a.pdf");
        QCOMPARE(schlange->offenFuer(a), std::nullopt);
        // Rows for this path in final states, and an open row for another path, must not count.
        for (Zustand z : {Zustand::hochgeladen, Zustand::dublette, Zustand::abgelehnt})
            eintragIn(z, firma, a);
        eintragIn(Zustand::bereit, firma, QStringLiteral("/u/b.pdf"));
        QCOMPARE(schlange->offenFuer(a), std::nullopt);

        for (Zustand z : {Zustand::wartetAufFertig, Zustand::bereit, Zustand::laedt, Zustand::wartetAufNetz,
                          Zustand::angehalten}) {
            const qint64 id = eintragIn(z, firma, a);
            const auto gefunden = schlange->offenFuer(a);
            QVERIFY(gefunden);
            QCOMPARE(gefunden, schlange->eintrag(id));
            // Removing the row leaves the path with no open row before the next state is tried.
            schlange->entferne(id);
            QCOMPARE(schlange->eintrag(id), std::nullopt);
        }
    }

    void sendebereit()
    {
        const qint64 b1 = eintragIn(Zustand::bereit);
        const qint64 netzFaellig = neuerEintrag(firma, QStringLiteral("/u/n.pdf"));
        // A next attempt at 200 is due at time 200.
        schlange->setze(netzFaellig, Zustand::wartetAufNetz, std::nullopt, 200, 1, std::nullopt, 100);
        const qint64 netzSpaeter = neuerEintrag(firma, QStringLiteral("/u/s.pdf"));
        // A next attempt at 200.5 is not yet due at time 200.
        schlange->setze(netzSpaeter, Zustand::wartetAufNetz, std::nullopt, 200.5, 1, std::nullopt, 100);
        for (Zustand z : {Zustand::wartetAufFertig, Zustand::laedt, Zustand::angehalten, Zustand::hochgeladen,
                          Zustand::dublette, Zustand::abgelehnt})
            eintragIn(z);
        eintragIn(Zustand::bereit, andere);
        const qint64 b2 = eintragIn(Zustand::bereit);

        // Ready rows plus network rows that are due, for this tenant only and in id order; the
        // other tenant's ready row and all other states stay out.
        QCOMPARE(ids(schlange->sendebereit(firma, 200)), (QList<qint64>{b1, netzFaellig, b2}));
        QCOMPARE(ids(schlange->sendebereit(firma, 199.9)), (QList<qint64>{b1, b2}));
        QCOMPARE(ids(schlange->sendebereit(QStringLiteral("m-3"), 1e12)), QList<qint64>{});
    }

    void offene()
    {
        QList<qint64> offenA, offenB;
        for (Zustand z : {Zustand::wartetAufFertig, Zustand::bereit, Zustand::laedt, Zustand::wartetAufNetz,
                          Zustand::angehalten, Zustand::abgelehnt, Zustand::hochgeladen, Zustand::dublette}) {
            // Each state gets one row per tenant, so ids alternate between firma and andere.
            const qint64 a = eintragIn(z, firma);
            const qint64 b = eintragIn(z, andere);
            // Open means not final, plus abgelehnt.
            if (!istEnde(z) || z == Zustand::abgelehnt) {
                // Prepending gives descending ids, the order in which offene returns rows.
                offenA.prepend(a);
                offenB.prepend(b);
            }
        }
        QList<qint64> alle;
        // Without a tenant both lists merge; the andere row of each pair has the higher id and
        // comes first.
        for (qsizetype i = 0; i < offenA.size(); ++i)
            alle << offenB[i] << offenA[i];
        QCOMPARE(ids(schlange->offene(firma)), offenA);
        QCOMPARE(ids(schlange->offene(andere)), offenB);
        QCOMPARE(ids(schlange->offene()), alle);
        QCOMPARE(ids(schlange->offene(QStringLiteral("m-3"))), QList<qint64>{});
    }

    void letzte()
    {
        QCOMPARE(schlange->letzte(5), QList<Eintrag>{});
        // The rows get the times 100, 300, 200 and 200.
        const qint64 alt = neuerEintrag(firma, QStringLiteral("/u/1"), 100);
        const qint64 mitte = neuerEintrag(firma, QStringLiteral("/u/2"), 300);
        const qint64 gleich1 = neuerEintrag(andere, QStringLiteral("/u/3"), 200);
        const qint64 gleich2 = neuerEintrag(firma, QStringLiteral("/u/4"), 200);
        // A later state change moves the old row to the front.
        schlange->setze(alt, Zustand::hochgeladen, std::nullopt, 0, 0, 5, 400);

        // Sorted by zeit, descending: 400, then 300, then the two rows at 200 with the higher id
        // first.
        QCOMPARE(ids(schlange->letzte(10)), (QList<qint64>{alt, mitte, gleich2, gleich1}));
        QCOMPARE(ids(schlange->letzte(3)), (QList<qint64>{alt, mitte, gleich2}));
        QCOMPARE(schlange->letzte(0), QList<Eintrag>{});
        QCOMPARE(schlange->letzte(10).first(), *schlange->eintrag(alt));
    }

    // Stopped and waiting rows with a working copy go back to ready; their
    // attempts and time stay, everything else is left alone.
    void setzeFort()
    {
        // Makes a row with a working copy, then puts it into z with an error, a next attempt at
        // 900, 2 attempts and time 150.
        const auto mitKopie = [&](Zustand z, const QString &mandant) {
            const qint64 id = neuerEintrag(mandant, QStringLiteral("/u/x.pdf"));
            schlange->bereit(id, QStringLiteral("/arbeit/x"), hashA, Stand{10, 5.5}, 100);
            schlange->setze(id, z, QStringLiteral("D-4001"), 900, 2, std::nullopt, 150);
            return id;
        };
        const qint64 angehalten = mitKopie(Zustand::angehalten, firma);
        const qint64 netz = mitKopie(Zustand::wartetAufNetz, firma);
        QList<qint64> unberuehrt;
        for (Zustand z : {Zustand::wartetAufFertig, Zustand::bereit, Zustand::laedt, Zustand::hochgeladen,
                          Zustand::dublette, Zustand::abgelehnt})
            unberuehrt << mitKopie(z, firma);
        // The same two states for the other tenant must stay as they are.
        unberuehrt << mitKopie(Zustand::angehalten, andere) << mitKopie(Zustand::wartetAufNetz, andere);
        for (Zustand z : {Zustand::angehalten, Zustand::wartetAufNetz}) {
            const qint64 id = mitKopie(z, firma);
            // Without a copy, these two rows stay as they are despite their state.
            schlange->ohneKopie(id);
            unberuehrt << id;
        }
        QList<Eintrag> vorher;
        for (qint64 id : unberuehrt)
            vorher << *schlange->eintrag(id);

        // Resumes only the rows of firma.
        schlange->setzeFort(firma);

        for (qint64 id : {angehalten, netz}) {
            const Eintrag e = *schlange->eintrag(id);
            QCOMPARE(e.zustand, Zustand::bereit);
            QCOMPARE(e.fehler, std::nullopt);
            QCOMPARE(e.naechsterVersuch, 0.0);
            // Attempts and zeit are kept, while the error and the next attempt are cleared.
            QCOMPARE(e.versuche, 2);
            QCOMPARE(e.zeit, 150.0);
        }
        QList<Eintrag> nachher;
        for (qint64 id : unberuehrt)
            nachher << *schlange->eintrag(id);
        QCOMPARE(nachher, vorher);
    }

    // The pipeline's thread and the main thread use the queue at the same
    // time; every id that neu hands out must be the row that call inserted.
    void zweiThreads()
    {
        // Rounds per thread, 2000 rows in total.
        constexpr int runden = 1000;
        std::atomic<int> fehler{0};
        // Each thread writes only its own list, and both lists are read only after join.
        QList<qint64> idsVon[2];
        const auto arbeite = [&](int nummer) {
            // Each thread has its own tenant and paths, so everything it reads back must be its
            // own row.
            const QString mandant = QStringLiteral("m-%1").arg(nummer);
            for (int i = 0; i < runden; ++i) {
                const QString quelle = QStringLiteral("/u/%1/%2.pdf").arg(nummer).arg(i);
                const auto id = schlange->neu(mandant, quelle, QStringLiteral("n"), Stand{i, double(i)}, i);
                if (!id) {
                    ++fehler;
                    continue;
                }
                idsVon[nummer] << *id;
                // laedt keeps the row open, so the open counts below include it.
                schlange->setze(*id, Zustand::laedt, std::nullopt, 0, 1, i, i + 1);
                const auto e = schlange->eintrag(*id);
                if (!e || e->quelle != quelle || e->mandant != mandant || e->zustand != Zustand::laedt)
                    ++fehler;
                // The row just read must also be the open row for its path.
                if (schlange->offenFuer(quelle) != e)
                    ++fehler;
                schlange->merkeHash(mandant, quelle);
                if (!schlange->hashBekannt(mandant, quelle))
                    ++fehler;
                // Every 100th round, all rows of this tenant so far are loading, so its open count
                // must equal the number of ids collected.
                if (schlange->letzte(5).isEmpty()
                    || (i % 100 == 0 && schlange->offene(mandant).size() != idsVon[nummer].size()))
                    ++fehler;
            }
        };
        std::thread zweiter(arbeite, 1);
        arbeite(0);
        zweiter.join();

        QCOMPARE(fehler.load(), 0);
        const QList<qint64> alle = idsVon[0] + idsVon[1];
        // 2000 distinct ids mean no two calls of neu returned the same row.
        QCOMPARE(QSet<qint64>(alle.begin(), alle.end()).size(), 2 * runden);
        // Every row is still open in state laedt.
        QCOMPARE(schlange->offene().size(), 2 * runden);
    }
};

// Runs the tests with a QCoreApplication, without GUI.
QTEST_GUILESS_MAIN(WarteschlangeTest)
#include "WarteschlangeTest.moc"
