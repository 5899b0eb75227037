#pragma once

#include "ablage/Spiegel.h"
#include "ablage/Spiegelzugriff.h"

#include <QSet>
#include <QString>

namespace quib {

// Protection of the mirror roots between rounds and the local checks at the
// start of a round. Every walk stays below the three roots, never follows a
// symbolic link and never changes a mode through one; every failure of the
// file system is skipped and the walk goes on.
namespace Spiegelschutz {

// Folders below (and including) the roots: 0555 deepest first (an), or flag
// cleared and 0755 root first (aus). Files are never touched. Where the file
// system counts sub-folders in a folder's link count, folders without any
// are not read.
void ordnerSchutz(const Spiegelzugriff &zugriff, bool an);

// The local checks: a mirrored file whose stamp changed is removed and its
// record dropped; a record without stamp gets one and its file is locked;
// every other file or link (foreign, or not in composed form, which the
// mirror never writes) is unlocked and moved into "Upload" under a free
// " (n)" name. Folders are never moved, and a folder where a mirrored file
// was loses that file's record. When `fehlend` is given, it gets the paths of
// the records left whose file the walk did not find, so the round can ask
// whether a mirrored file is there without going to the disk again. Records
// are only looked at until one changes, so an unchanged list stays shared.
void pruefe(const Spiegelzugriff &zugriff, Spiegel::Merkliste &merk, QSet<QString> *fehlend = nullptr);

// Whether a file with stamp `s` is still the one its record describes: the
// same size, and a modification time within 2 seconds of the record's (when
// it has one). A record without size stamp matches nothing.
bool unveraendert(const Spiegel::Merk &merk, const Stempel &s);

// Removes empty folders (a lone ".DS_Store" counts as empty) from `start`
// upwards; never a mirror root, never anything outside them.
void raeumeLeereOrdner(const Spiegelzugriff &zugriff, const QString &start);

// Unlocks everything below the roots: folders 0755, files 0644, no flags.
void gibFrei(const Spiegelzugriff &zugriff);

// The name for the n-th try of a move into "Upload": the name itself for
// n = 1, else stem + " (n)" + "." + extension (no extension: name + " (n)"),
// the stem cut so the result stays within 255 bytes.
QByteArray nummeriert(const QByteArray &name, int n);

} // namespace Spiegelschutz
} // namespace quib
