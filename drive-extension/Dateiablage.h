#pragma once

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace quib {

// Files the drive writes for other readers (the inbox, its id file, the filing
// cache) appear whole or not at all: they are written under a hidden
// temporary name in the target folder, synced, then renamed. A failure
// removes the temporary file and throws std::system_error with the errno.
namespace Dateiablage {

// How the rename treats a file already at the target name.
enum class Ziel { ersetzen, nieErsetzen };

// Writes `daten` as ordner/name.
void schreibe(const QString &ordner, const QString &name, QByteArrayView daten, mode_t modus, Ziel ziel);

// Copies everything readable from `quelle` (read from offset 0, the file
// offset left alone) to ordner/name.
void kopiere(int quelle, const QString &ordner, const QString &name, mode_t modus, Ziel ziel);

// kopiere in two steps, for a file that must be complete before it may
// appear: legeVor copies under a hidden temporary name in `ordner`, synced,
// and returns its path; legeHin renames it to `name`. A failure of either
// leaves no temporary file.
QString legeVor(int quelle, const QString &ordner, mode_t modus);
void legeHin(const QString &vorlaeufig, const QString &ordner, const QString &name, Ziel ziel);

// Removes the temporary files a process that ended while writing left in
// `ordner`; only while nobody writes there.
void raeumeAuf(const QString &ordner);

// Copies `quelle` into the already opened, empty file `ziel`; 0, or the errno
// of the failure.
int kopiereInhalt(int quelle, int ziel);

} // namespace Dateiablage
} // namespace quib
