#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quib {

// Moving originals into the outcome folders. Nothing there is ever replaced:
// the user's receipts must never be lost to a name clash.
namespace Verschieben {

// Moves the file `datei` into the folder `ordner` (its components, in
// order) below the source folder `quelle`, under its own name or under the
// first free " (n)" name from n = 2. Each folder of `ordner` is created when
// missing and entered without following links: a link or a file in its place
// fails the move, so an original never leaves for wherever a link points.
// Within one file system this is a rename that refuses to replace; across
// file systems (or where such a rename is not offered) the file is copied to
// a name that did not exist, and the original is removed only when the copy
// is complete and the path still holds the very file that was copied,
// unchanged (device, inode, size, modification time); the copy keeps the
// modification time. Returns the new path; throws std::system_error, leaving
// the original where it was and no copy behind.
// `nachDerKopie` runs between the copy and that last check; tests use it to
// change the original at the worst moment.
QString verschiebe(const QString &datei, const QString &quelle, const QStringList &ordner,
                   const std::function<void()> &nachDerKopie = {});

// Creates `ordner` with every missing parent; an existing folder is fine.
// Throws std::system_error.
void legeAn(const QString &ordner, unsigned modus = 0777);

// Copies all bytes from the descriptor `von` to the descriptor `nach`, from
// their current offsets. Throws std::system_error (ENOSPC for a full disk).
void kopiereInhalt(int von, int nach);

} // namespace Verschieben
} // namespace quib
