// What preparing each statement per call costs the queue. With 100,000 rows
// in the queue file, the per-file lookups of a folder scan (offenFuer +
// erledigt), the model's history list (letzte(50)) and its open list
// (offene()) are timed through Warteschlange, which prepares and finalizes
// every statement per call, and against the same statements prepared once
// and kept open on a second connection to the same file (reset, bind, step,
// read every row into an Eintrag, under a lock like the queue's).
// Then the reads of every round (letzte(10), letzte(50), offene() and
// sendebereit per company) as the history grows: a queue of 100,000 rows
// against one of 1,000, both with the same few open rows.
// Last line: the history ratio (round reads at 100,000 rows / at 1,000).

#include "upload/Schlangenabfrage.h"
#include "upload/SqlAnweisung.h"
#include "upload/SqlVerbindung.h"
#include "upload/Warteschlange.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>

using namespace quib;

namespace {

constexpr int zeilen = 100'000;
constexpr int mandanten = 5;

QString quelleVon(int i)
{
    return QStringLiteral("/home/anna/Firma %1/Upload/Beleg-%2.pdf").arg(i % mandanten).arg(i, 6, 10, QLatin1Char('0'));
}

Stand standVon(int i)
{
    return Stand{10'000 + i, 1'700'000'000.0 + i * 0.5};
}

// Most rows are history; a few are refused, a few still open.
Zustand zustandVon(int i)
{
    if (i % 100 == 7)
        return Zustand::abgelehnt;
    if (i % 100 == 42)
        return Zustand::wartetAufNetz;
    if (i % 100 == 77)
        return Zustand::bereit;
    return i % 10 == 3 ? Zustand::dublette : Zustand::hochgeladen;
}

void fuelle(sqlite3 *db, int zeilen, const std::function<Zustand(int)> &zustandVon)
{
    SqlAnweisung(db, "BEGIN").schritt();
    SqlAnweisung einfuegen(db,
                           "INSERT INTO eintraege(mandant,quelle,name,kopie,hash,groesse,geaendert,zustand,"
                           "versuche,fehler,naechster,beleg,gesehen,zeit) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < zeilen; ++i) {
        const Zustand z = zustandVon(i);
        const Stand s = standVon(i);
        const bool offen = !istEnde(z);
        einfuegen.setzeZurueck();
        einfuegen.binde({QStringLiteral("m-%1").arg(i % mandanten), quelleVon(i),
                         QStringLiteral("Beleg-%1.pdf").arg(i),
                         offen ? SqlWert(QStringLiteral("/daten/arbeit/%1").arg(i)) : SqlWert(),
                         QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')), s.groesse, s.geaendert, text(z),
                         qint64(i % 3), z == Zustand::abgelehnt ? SqlWert(QStringLiteral("D-3002")) : SqlWert(),
                         0.0, z == Zustand::hochgeladen ? SqlWert(qint64(500'000 + i)) : SqlWert(),
                         1'700'000'000.0 + i, 1'700'000'000.0 + i + 3});
        einfuegen.schritt();
    }
    SqlAnweisung(db, "COMMIT").schritt();
}

// A queue whose history grows: a fixed few rows are open (ready, waiting for
// the network or still being written, refused), every other row is history.
constexpr int offeneImVerlauf = 24;

std::function<Zustand(int)> verlauf(int zeilen)
{
    const int abstand = zeilen / offeneImVerlauf;
    return [abstand](int i) {
        if (i % abstand != abstand - 1)
            return i % 10 == 3 ? Zustand::dublette : Zustand::hochgeladen;
        static constexpr Zustand offen[] = {Zustand::bereit, Zustand::wartetAufNetz, Zustand::wartetAufFertig,
                                            Zustand::abgelehnt};
        return offen[(i / abstand) % 4];
    };
}

// The same statements, prepared once.
class OffenGehalten {
public:
    explicit OffenGehalten(sqlite3 *db)
        : m_offenFuer(db, Schlangenabfrage::offenFuer)
        , m_erledigt(db, Schlangenabfrage::erledigt)
        , m_letzte(db, Schlangenabfrage::letzte)
        , m_offene(db, Schlangenabfrage::offene)
    {
    }

    QList<Eintrag> lies(SqlAnweisung &a, const std::vector<SqlWert> &werte)
    {
        QList<Eintrag> ergebnis;
        std::lock_guard halte(m_sperre);
        a.setzeZurueck();
        a.binde(werte);
        while (a.schritt() == SQLITE_ROW)
            ergebnis.append(Schlangenabfrage::zeile(a));
        return ergebnis;
    }

    std::optional<Eintrag> offenFuer(const QString &quelle)
    {
        const auto z = lies(m_offenFuer, {quelle});
        return z.isEmpty() ? std::nullopt : std::optional<Eintrag>(z.first());
    }
    bool erledigt(const QString &quelle, const Stand &s)
    {
        return !lies(m_erledigt, {quelle, s.groesse, s.geaendert}).isEmpty();
    }
    QList<Eintrag> letzte(qint64 n) { return lies(m_letzte, {n}); }
    QList<Eintrag> offene() { return lies(m_offene, {}); }

private:
    std::mutex m_sperre;
    SqlAnweisung m_offenFuer, m_erledigt, m_letzte, m_offene;
};

// Microseconds per call: the best of a few rounds, so a stray pause of the
// machine does not decide the figure.
double mikrosekunden(int aufrufe, const std::function<void()> &einmal)
{
    double bestes = 1e300;
    for (int runde = 0; runde < 3; ++runde) {
        const auto anfang = std::chrono::steady_clock::now();
        for (int i = 0; i < aufrufe; ++i)
            einmal();
        const std::chrono::duration<double, std::micro> dauer = std::chrono::steady_clock::now() - anfang;
        bestes = std::min(bestes, dauer.count() / aufrufe);
    }
    return bestes;
}

// Keeps results alive so the work is not optimised away.
volatile qsizetype senke = 0;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir ordner;
    if (!ordner.isValid()) {
        std::fprintf(stderr, "kein temporärer Ordner\n");
        return 1;
    }
    const QString pfad = ordner.filePath(QStringLiteral("warteschlange.sqlite"));
    Warteschlange schlange(pfad);

    sqlite3 *roh = nullptr;
    if (sqlite3_open(pfad.toUtf8().constData(), &roh) != SQLITE_OK) {
        std::fprintf(stderr, "zweite Verbindung: %s\n", sqlite3_errmsg(roh));
        sqlite3_close(roh);
        return 1;
    }
    SqlVerbindung zweite(roh);
    fuelle(zweite.get(), zeilen, zustandVon);
    OffenGehalten offen(zweite.get());
    std::printf("queue rows: %lld, open rows: %lld\n", qint64(schlange.letzte(zeilen + 1).size()),
                qint64(schlange.offene().size()));

    // A scan's files: half with a finished row (the usual case in a folder
    // whose files were uploaded), some with an open row, some never seen.
    constexpr int dateien = 20'000;
    QList<QString> pfade;
    QList<Stand> staende;
    for (int i = 0; i < dateien; ++i) {
        const int n = (i * 7919) % (zeilen * 2); // beyond zeilen: a path not in the queue
        pfade << quelleVon(n);
        staende << standVon(n);
    }

    struct Messung {
        const char *name;
        int aufrufe;
        std::function<void(int)> proAufruf, offenGehalten;
    };
    const Messung messungen[] = {
        {"offenFuer + erledigt per file", dateien,
         [&](int i) { senke = schlange.offenFuer(pfade[i]).has_value() + schlange.erledigt(pfade[i], staende[i]); },
         [&](int i) { senke = offen.offenFuer(pfade[i]).has_value() + offen.erledigt(pfade[i], staende[i]); }},
        {"letzte(50)", 10, [&](int) { senke = schlange.letzte(50).size(); },
         [&](int) { senke = offen.letzte(50).size(); }},
        {"offene()", 10, [&](int) { senke = schlange.offene().size(); },
         [&](int) { senke = offen.offene().size(); }},
    };

    double scanVerhaeltnis = 0;
    for (const Messung &m : messungen) {
        int i = 0;
        const auto mitIndex = [&i, &m](const std::function<void(int)> &f) {
            return [&i, &m, &f] { f(i++ % m.aufrufe); };
        };
        mitIndex(m.proAufruf)(); // warm the page cache of both connections
        mitIndex(m.offenGehalten)();
        const double jeAufruf = mikrosekunden(m.aufrufe, mitIndex(m.proAufruf));
        const double gehalten = mikrosekunden(m.aufrufe, mitIndex(m.offenGehalten));
        const double verhaeltnis = jeAufruf / gehalten;
        std::printf("%-32s %10.2f us per call, kept open %10.2f us, ratio %.2f\n", m.name, jeAufruf, gehalten,
                    verhaeltnis);
        if (&m == &messungen[0])
            scanVerhaeltnis = verhaeltnis;
    }
    std::printf("warteschlange ratio (scan per file, prepared per call / kept open): %.2f\n", scanVerhaeltnis);

    // One round's reads on a queue of the given size.
    const auto rundeMit = [&ordner](int groesse) -> std::optional<double> {
        const QString datei = ordner.filePath(QStringLiteral("verlauf-%1.sqlite").arg(groesse));
        Warteschlange verlaufSchlange(datei);
        sqlite3 *fueller = nullptr;
        if (sqlite3_open(datei.toUtf8().constData(), &fueller) != SQLITE_OK) {
            std::fprintf(stderr, "Verlauf füllen: %s\n", sqlite3_errmsg(fueller));
            sqlite3_close(fueller);
            return std::nullopt;
        }
        {
            SqlVerbindung verbindung(fueller);
            fuelle(verbindung.get(), groesse, verlauf(groesse));
        }
        const qsizetype offen = verlaufSchlange.offene().size();
        const auto runde = [&verlaufSchlange] {
            qsizetype n = verlaufSchlange.letzte(10).size() + verlaufSchlange.letzte(50).size()
                + verlaufSchlange.offene().size();
            for (int m = 0; m < mandanten; ++m)
                n += verlaufSchlange.sendebereit(QStringLiteral("m-%1").arg(m), 1'800'000'000.0).size();
            senke = n;
        };
        runde(); // warm the page cache
        const double mikro = mikrosekunden(200, runde);
        std::printf("round reads at %6d rows (%lld open): %10.2f us\n", groesse, qint64(offen), mikro);
        return mikro;
    };
    const std::optional<double> klein = rundeMit(1'000);
    const std::optional<double> gross = rundeMit(zeilen);
    if (!klein || !gross)
        return 1;
    std::printf("history ratio: %.2f\n", *gross / *klein);
    return 0;
}
