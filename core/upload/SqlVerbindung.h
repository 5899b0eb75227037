#pragma once

#include <memory>

struct sqlite3;

namespace quib {

// Closes an SQLite connection when its owner goes away.
struct SqlSchliesser {
    void operator()(sqlite3 *db) const noexcept;
};

// Owning handle of one SQLite connection. Every statement on it must be
// finalized first (SqlAnweisung does that in its destructor).
using SqlVerbindung = std::unique_ptr<sqlite3, SqlSchliesser>;

} // namespace quib
