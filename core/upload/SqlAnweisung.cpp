/*
 * Wraps one sqlite3_stmt. The constructor prepares it, binde binds values by their variant type,
 * schritt steps, and the column readers read the current row. The statement is finalized in the
 * destructor. A statement that failed to prepare stays null, which binde, schritt and setzeZurueck
 * check for.
 */
#include "upload/SqlAnweisung.h"

#include <sqlite3.h>

namespace quib {

SqlAnweisung::SqlAnweisung(sqlite3 *db, const char *text)
{
    // The length -1 lets SQLite read the text up to its terminating zero.
    if (sqlite3_prepare_v2(db, text, -1, &m_anweisung, nullptr) != SQLITE_OK) {
        // SQLite may hand back a statement even on failure; never keep one.
        sqlite3_finalize(m_anweisung);
        m_anweisung = nullptr;
    }
}

SqlAnweisung::~SqlAnweisung()
{
    sqlite3_finalize(m_anweisung);
}

void SqlAnweisung::binde(const std::vector<SqlWert> &werte)
{
    if (!m_anweisung)
        return;
    int stelle = 1;
    for (const SqlWert &wert : werte) {
        if (const auto *t = std::get_if<QString>(&wert)) {
            const QByteArray utf8 = t->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because utf8
            // is destroyed at the end of this iteration.
            sqlite3_bind_text(m_anweisung, stelle, utf8.constData(), -1, SQLITE_TRANSIENT);
        } else if (const auto *i = std::get_if<qint64>(&wert)) {
            sqlite3_bind_int64(m_anweisung, stelle, *i);
        } else if (const auto *d = std::get_if<double>(&wert)) {
            sqlite3_bind_double(m_anweisung, stelle, *d);
        } else {
            // std::monostate lands here and binds NULL.
            sqlite3_bind_null(m_anweisung, stelle);
        }
        ++stelle;
    }
}

int SqlAnweisung::schritt()
{
    return m_anweisung ? sqlite3_step(m_anweisung) : SQLITE_MISUSE;
}

void SqlAnweisung::setzeZurueck()
{
    if (!m_anweisung)
        return;
    sqlite3_reset(m_anweisung);
    // sqlite3_reset alone keeps earlier bindings; clearing them leaves every parameter NULL until
    // it is bound again.
    sqlite3_clear_bindings(m_anweisung);
}

int SqlAnweisung::spalten() const
{
    return sqlite3_column_count(m_anweisung);
}

bool SqlAnweisung::istNull(int spalte) const
{
    return sqlite3_column_type(m_anweisung, spalte) == SQLITE_NULL;
}

qint64 SqlAnweisung::ganzzahl(int spalte) const
{
    return sqlite3_column_int64(m_anweisung, spalte);
}

double SqlAnweisung::zahl(int spalte) const
{
    return sqlite3_column_double(m_anweisung, spalte);
}

std::optional<QString> SqlAnweisung::text(int spalte) const
{
    if (istNull(spalte))
        return std::nullopt;
    const auto *zeichen = reinterpret_cast<const char *>(sqlite3_column_text(m_anweisung, spalte));
    // The text is fetched before its byte count, so the count is that of the UTF-8 form. Passing
    // the count also keeps text with a zero byte whole.
    return QString::fromUtf8(zeichen, sqlite3_column_bytes(m_anweisung, spalte));
}

} // namespace quib
