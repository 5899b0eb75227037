#pragma once

#include <QString>

namespace quib {

// Moving originals into the outcome folders. Nothing there is ever replaced:
// the user's receipts must never be lost to a name clash.
namespace Verschieben {

// Moves the file `datei` into the folder `ziel` (created with its missing
// parents) under its own name, or under the first free " (n)" name from
// n = 2. Within one file system this is a rename that refuses to replace;
// across file systems (or where such a rename is not offered) the file is
// copied to a name that did not exist and the original removed only once the
// copy is complete, with its modification time kept. Returns the new path;
// throws std::system_error, leaving the original where it was.
QString verschiebe(const QString &datei, const QString &ziel);

// Creates `ordner` with every missing parent; an existing folder is fine.
// Throws std::system_error.
void legeAn(const QString &ordner, unsigned modus = 0777);

// Copies all bytes from the descriptor `von` to the descriptor `nach`, from
// their current offsets. Throws std::system_error (ENOSPC for a full disk).
void kopiereInhalt(int von, int nach);

} // namespace Verschieben
} // namespace quib
