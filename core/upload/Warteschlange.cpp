#include "upload/Warteschlange.h"

#include "upload/Schlangenabfrage.h"

#include <sqlite3.h>

#include <string>

namespace quib {

namespace {

// The columns in the order of Eintrag's fields: rows are read by position.
constexpr const char *tabelleEintraege =
    "CREATE TABLE IF NOT EXISTS eintraege("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "mandant TEXT NOT NULL, "
    "quelle TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "kopie TEXT, "
    "hash TEXT, "
    "groesse INTEGER NOT NULL, "
    "geaendert REAL NOT NULL, "
    "zustand TEXT NOT NULL, "
    "versuche INTEGER NOT NULL DEFAULT 0, "
    "fehler TEXT, "
    "naechster REAL NOT NULL DEFAULT 0, "
    "beleg INTEGER, "
    "gesehen REAL NOT NULL, "
    "zeit REAL NOT NULL)";

constexpr const char *indexQuelle =
    "CREATE INDEX IF NOT EXISTS e_quelle ON eintraege(quelle, zustand)";

// The reads of every round stay quick as the history grows: the newest rows,
// the unfinished rows, a company's rows to send.
constexpr const char *indexZeit = "CREATE INDEX IF NOT EXISTS e_zeit ON eintraege(zeit)";
constexpr const char *indexOffen =
    "CREATE INDEX IF NOT EXISTS e_offen ON eintraege(id) WHERE zustand NOT IN ('hochgeladen','dublette')";
constexpr const char *indexSenden =
    "CREATE INDEX IF NOT EXISTS e_senden ON eintraege(zustand, mandant, naechster)";

constexpr const char *tabelleHashes =
    "CREATE TABLE IF NOT EXISTS hashes(mandant TEXT NOT NULL, hash TEXT NOT NULL, "
    "PRIMARY KEY(mandant, hash))";

// How long a statement waits for another connection's lock (the sqlite3
// shell, a backup tool) before it gives up.
constexpr int wartezeitMs = 5000;

// Rows that were part of an upload when the program last ended.
constexpr const char *wiederBereit =
    "UPDATE eintraege SET zustand='bereit' WHERE zustand='laedt'";

SqlWert wert(const std::optional<QString> &text)
{
    return text ? SqlWert(*text) : SqlWert();
}

SqlWert wert(std::optional<qint64> zahl)
{
    return zahl ? SqlWert(*zahl) : SqlWert();
}

// A placeholder for a row whose columns are not read (existence checks).
Eintrag platzhalter()
{
    return Eintrag{};
}

} // namespace

Warteschlange::Warteschlange(const QString &pfad)
{
    sqlite3 *roh = nullptr;
    const int ergebnis = sqlite3_open(pfad.toUtf8().constData(), &roh);
    db.reset(roh); // also a failed open leaves a handle to close
    if (ergebnis != SQLITE_OK)
        throw Fehler(roh ? sqlite3_errmsg(roh) : sqlite3_errstr(ergebnis));
    // Before the opening sequence: its one write transaction would otherwise
    // fail at once while another connection holds the file's lock.
    sqlite3_busy_timeout(db.get(), wartezeitMs);

    // Not shared yet, so no lock. A statement that fails here means the file
    // is not a database or our tables cannot be made in it; going on would
    // leave a queue whose every later statement silently does nothing. The
    // schema goes in as one transaction, and the journal mode changes only
    // after it, so a file we refuse is left exactly as it was.
    const auto fuehreAus = [this](const char *text) -> std::optional<std::string> {
        SqlAnweisung anweisung(db.get(), text);
        if (anweisung.gueltig()) {
            const int schritt = anweisung.schritt();
            if (schritt == SQLITE_ROW || schritt == SQLITE_DONE)
                return std::nullopt;
        }
        return std::string(sqlite3_errmsg(db.get()));
    };
    for (const char *text : {"BEGIN IMMEDIATE", tabelleEintraege, indexQuelle, tabelleHashes, indexZeit,
                             indexOffen, indexSenden, wiederBereit, "COMMIT"}) {
        if (const auto fehler = fuehreAus(text)) {
            if (!sqlite3_get_autocommit(db.get()))
                fuehreAus("ROLLBACK");
            throw Fehler(*fehler);
        }
    }
    if (const auto fehler = fuehreAus("PRAGMA journal_mode=WAL"))
        throw Fehler(*fehler);
}

void Warteschlange::binde(SqlAnweisung &anweisung, const std::vector<SqlWert> &werte)
{
    anweisung.binde(werte);
}

QList<Eintrag> Warteschlange::lies(const char *text, const std::vector<SqlWert> &werte, bool roh)
{
    QList<Eintrag> zeilen;
    std::lock_guard halte(sperre);
    SqlAnweisung anweisung(db.get(), text);
    if (!anweisung.gueltig())
        return zeilen;
    binde(anweisung, werte);
    while (anweisung.schritt() == SQLITE_ROW)
        zeilen.append(roh ? platzhalter() : Schlangenabfrage::zeile(anweisung));
    return zeilen;
}

void Warteschlange::schreibe(const char *text, const std::vector<SqlWert> &werte)
{
    std::lock_guard halte(sperre);
    SqlAnweisung anweisung(db.get(), text);
    if (!anweisung.gueltig())
        return;
    binde(anweisung, werte);
    anweisung.schritt();
}

std::optional<Eintrag> Warteschlange::offenFuer(const QString &quelle)
{
    const auto zeilen = lies(Schlangenabfrage::offenFuer, {quelle});
    if (zeilen.isEmpty())
        return std::nullopt;
    return zeilen.first();
}

bool Warteschlange::erledigt(const QString &quelle, const Stand &stand)
{
    return !lies(Schlangenabfrage::erledigt, {quelle, stand.groesse, stand.geaendert}).isEmpty();
}

bool Warteschlange::hashBekannt(const QString &mandant, const QString &hash)
{
    return !lies("SELECT 1 AS id FROM hashes WHERE mandant=? AND hash=?", {mandant, hash}, true)
                .isEmpty();
}

QList<Eintrag> Warteschlange::sendebereit(const QString &mandant, double jetzt)
{
    return lies(Schlangenabfrage::sendebereit, {mandant, jetzt});
}

std::optional<Eintrag> Warteschlange::eintrag(qint64 id)
{
    const auto zeilen = lies(Schlangenabfrage::eintrag, {id});
    if (zeilen.isEmpty())
        return std::nullopt;
    return zeilen.first();
}

QList<Eintrag> Warteschlange::offene(const std::optional<QString> &mandant)
{
    if (mandant)
        return lies(Schlangenabfrage::offeneDerFirma, {*mandant});
    return lies(Schlangenabfrage::offene, {});
}

QList<Eintrag> Warteschlange::letzte(qint64 n)
{
    return lies(Schlangenabfrage::letzte, {n});
}

QList<Eintrag> Warteschlange::mitKopie()
{
    return lies(Schlangenabfrage::mitKopie, {});
}

std::optional<qint64> Warteschlange::neu(const QString &mandant, const QString &quelle,
                                         const QString &name, const Stand &stand, double jetzt)
{
    // The id is read under the same lock as the insert, so no other insert
    // can come between; and only when this insert really happened, since the
    // connection's last row id would otherwise name an older row.
    std::lock_guard halte(sperre);
    SqlAnweisung anweisung(
        db.get(),
        "INSERT INTO eintraege(mandant,quelle,name,groesse,geaendert,zustand,gesehen,zeit) "
        "VALUES(?,?,?,?,?,?,?,?)");
    if (!anweisung.gueltig())
        return std::nullopt;
    binde(anweisung, {mandant, quelle, name, stand.groesse, stand.geaendert, text(Zustand::wartetAufFertig),
                      jetzt, jetzt});
    // A step can succeed without inserting (a trigger that drops the row);
    // only a row that really went in has an id of its own.
    if (anweisung.schritt() != SQLITE_DONE || sqlite3_changes(db.get()) != 1)
        return std::nullopt;
    return sqlite3_last_insert_rowid(db.get());
}

void Warteschlange::bereit(qint64 id, const QString &kopie, const QString &hash, const Stand &stand,
                           double jetzt)
{
    schreibe("UPDATE eintraege SET zustand='bereit', kopie=?, hash=?, groesse=?, geaendert=?, "
             "fehler=NULL, naechster=0, versuche=0, zeit=? WHERE id=?",
             {kopie, hash, stand.groesse, stand.geaendert, jetzt, id});
}

void Warteschlange::setze(qint64 id, Zustand zustand, const std::optional<QString> &fehler,
                          double naechster, qint64 versuchePlus, std::optional<qint64> beleg,
                          double jetzt)
{
    schreibe("UPDATE eintraege SET zustand=?, fehler=?, naechster=?, versuche=versuche+?, "
             "beleg=COALESCE(?,beleg), zeit=? WHERE id=?",
             {text(zustand), wert(fehler), naechster, versuchePlus, wert(beleg), jetzt, id});
}

void Warteschlange::entferne(qint64 id)
{
    schreibe("DELETE FROM eintraege WHERE id=?", {id});
}

void Warteschlange::ohneKopie(qint64 id)
{
    schreibe("UPDATE eintraege SET kopie=NULL WHERE id=?", {id});
}

void Warteschlange::merkeHash(const QString &mandant, const QString &hash)
{
    schreibe("INSERT OR IGNORE INTO hashes(mandant,hash) VALUES(?,?)", {mandant, hash});
}

void Warteschlange::setzeFort(const QString &mandant)
{
    schreibe("UPDATE eintraege SET zustand='bereit', fehler=NULL, naechster=0 WHERE mandant=? AND "
             "zustand IN ('angehalten','wartet_auf_netz') AND kopie IS NOT NULL",
             {mandant});
}

void Warteschlange::raeumeAbgelehnte()
{
    schreibe("DELETE FROM eintraege WHERE zustand='abgelehnt'", {});
}

} // namespace quib
