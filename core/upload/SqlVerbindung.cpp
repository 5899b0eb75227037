/*
 * Defines the deleter that closes the connection owned by SqlVerbindung.
 */
#include "upload/SqlVerbindung.h"

#include <sqlite3.h>

namespace quib {

void SqlSchliesser::operator()(sqlite3 *db) const noexcept
{
    sqlite3_close(db);
}

} // namespace quib
