#pragma once

#include "upload/Dateiart.h"
#include "upload/Stand.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quib {

// Checking one original and making its private working copy. Blocking file
// work: the pipeline runs it on its own one-thread pool.
namespace Arbeitskopie {

struct Ergebnis {
    enum Art {
        fertig,      // copied, checked, hashed, read-only
        nichtBereit, // changed, replaced, locked by a writer or incomplete: try again later
        falscheArt,  // no accepted kind
        zuGross,     // larger than the limit
        fehler,      // the copy could not be made; `fehlernummer` is the errno
    };
    Art art = fehler;
    int fehlernummer = 0;
    QString hash; // only with `fertig`
};

// Takes `original` over as the sample `vorher` describes it, in the order the
// pipeline decides: no writer holds it (else not ready), its kind `art` is
// known, it is at most `maxBytes` long, its content is complete; then copies
// it to the new file `kopie` (the folder is created, private to the user).
// The copy must have the sampled size and be complete; its SHA-256 is the
// hash, and it is left read-only. Every check and the copy use one
// descriptor, opened without following links, so what is copied is exactly
// what was checked; the original must still be that very file, unchanged,
// when the copy is done. Whatever fails, nothing of the copy stays behind.
Ergebnis mache(const QString &original, const QString &kopie, const Stand &vorher, std::optional<Dateiart> art,
               qint64 maxBytes);

// True for the errno of a full disk or an exhausted quota.
bool platzFehlt(int fehlernummer);

// True when the working copy `kopie` is still a regular file (not a link)
// that reads to its end without an error, as an upload needs it.
bool lesbar(const QString &kopie);

} // namespace Arbeitskopie
} // namespace quib
