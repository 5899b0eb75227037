#pragma once

// Seeding a company's filing from a folder, so the demo has documents.
//
// With a file "ablage.json" in the folder: a JSON array of entries in the
// filing's JSON form plus "datei", the entry's file relative to the folder.
// Without it: every regular, non-hidden file below the folder becomes a
// document in path order; files below a first-level folder "Rechnungen"
// are invoices, all others receipts; date = modification day (UTC).

#include "Testportal.h"

namespace quib::testportal::Datenordner {

// Files the documents and returns how many; throws std::runtime_error with a
// German message when the folder or "ablage.json" cannot be read, or an
// entry names a file outside the folder.
int lade(Testportal &portal, int firma, const QString &ordner);

} // namespace quib::testportal::Datenordner
