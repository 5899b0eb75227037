#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quib {

// A value bound to a "?" of a statement: none binds NULL.
using SqlWert = std::variant<std::monostate, QString, qint64, double>;

// One prepared SQLite statement, finalized when it goes out of scope.
// Preparing may fail (see gueltig()); every other call on an invalid
// statement does nothing and reports no row.
class SqlAnweisung {
public:
    SqlAnweisung(sqlite3 *db, const char *text);
    ~SqlAnweisung();

    SqlAnweisung(const SqlAnweisung &) = delete;
    SqlAnweisung &operator=(const SqlAnweisung &) = delete;

    bool gueltig() const { return m_anweisung != nullptr; }

    // Binds the values by position from 1; text is copied by SQLite.
    void binde(const std::vector<SqlWert> &werte);

    // One sqlite3_step; SQLITE_MISUSE for a statement that did not prepare.
    int schritt();

    // Back to before the first step with every parameter unbound, for a
    // statement that is run again (only the benchmark's baseline does).
    void setzeZurueck();

    int spalten() const;
    bool istNull(int spalte) const;
    qint64 ganzzahl(int spalte) const;
    double zahl(int spalte) const;
    // None for NULL.
    std::optional<QString> text(int spalte) const;

private:
    sqlite3_stmt *m_anweisung = nullptr;
};

} // namespace quib
