#pragma once

#include "upload/Eintrag.h"
#include "upload/SqlAnweisung.h"
#include "upload/SqlVerbindung.h"
#include "upload/Stand.h"
#include "upload/Zustand.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quib {

// The upload queue: one SQLite file with the rows the pipeline has taken
// over and the content hashes each company has delivered. The pipeline and
// the model share one instance (std::shared_ptr); every statement runs under
// `sperre` on the one connection, from prepare to finalize.
// Apart from the constructor nothing here throws: a statement that fails
// has no effect, reads then give nothing.
class Warteschlange {
public:
    // The queue file cannot be opened or its tables cannot be made.
    class Fehler : public std::runtime_error {
    public:
        explicit Fehler(const std::string &sqliteText) : std::runtime_error(sqliteText) {}
        static constexpr const char *domaene = "quib.sqlite";
        static constexpr int code = 1;
        // SQLite's own words, shown to the user after our lead-in.
        QString meldung() const { return QString::fromUtf8(what()); }
    };

    // Opens (or creates) the file and makes the schema; rows left in
    // "laedt" by an earlier run become "bereit". Throws Fehler when the
    // file is no usable queue, without changing it.
    explicit Warteschlange(const QString &pfad);

    Warteschlange(const Warteschlange &) = delete;
    Warteschlange &operator=(const Warteschlange &) = delete;

    std::optional<Eintrag> offenFuer(const QString &quelle);
    bool erledigt(const QString &quelle, const Stand &stand);
    bool hashBekannt(const QString &mandant, const QString &hash);
    QList<Eintrag> sendebereit(const QString &mandant, double jetzt);
    std::optional<Eintrag> eintrag(qint64 id);
    // Every row that is neither uploaded nor a duplicate, highest id first;
    // all companies when none is given.
    QList<Eintrag> offene(const std::optional<QString> &mandant = std::nullopt);
    // At most n rows, newest `zeit` first, ties by higher id.
    QList<Eintrag> letzte(qint64 n);
    // Every row that names a working copy, in any state.
    QList<Eintrag> mitKopie();

    // The new row's id; none when the insert did not happen, so the caller
    // never goes on to update some other row.
    std::optional<qint64> neu(const QString &mandant, const QString &quelle, const QString &name,
                              const Stand &stand, double jetzt);
    void bereit(qint64 id, const QString &kopie, const QString &hash, const Stand &stand,
                double jetzt);
    // No `beleg` keeps the receipt id stored earlier.
    void setze(qint64 id, Zustand zustand, const std::optional<QString> &fehler, double naechster,
               qint64 versuchePlus, std::optional<qint64> beleg, double jetzt);
    void entferne(qint64 id);
    void ohneKopie(qint64 id);
    void merkeHash(const QString &mandant, const QString &hash);
    void setzeFort(const QString &mandant);
    void raeumeAbgelehnte();

private:
    QList<Eintrag> lies(const char *anweisung, const std::vector<SqlWert> &werte, bool roh = false);
    static void binde(SqlAnweisung &anweisung, const std::vector<SqlWert> &werte);
    void schreibe(const char *anweisung, const std::vector<SqlWert> &werte);

    // Destroyed last: statements never outlive the connection.
    SqlVerbindung db;
    std::mutex sperre;
};

} // namespace quib
