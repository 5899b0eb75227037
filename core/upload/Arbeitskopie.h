#pragma once

#include "upload/Dateiart.h"
#include "upload/Stand.h"

#include <QString>

namespace quib {

// Making the private working copy of one original. Blocking file work: the
// pipeline runs it on its own one-thread pool.
namespace Arbeitskopie {

struct Ergebnis {
    enum Art {
        fertig,   // copied, checked, hashed, read-only
        fehler,   // the copy could not be made; `fehlernummer` is the errno
        ungleich, // the original changed, was replaced or got locked; try again later
    };
    Art art = fehler;
    int fehlernummer = 0;
    QString hash; // only with `fertig`
};

// Copies `original` to the new file `kopie` (its folder is created, private
// to the user) and checks the result: the original must still be the regular
// file of the sample `vorher`, unchanged from before the copy to after it; the
// copy must have the sampled size and be complete for `art`; its SHA-256
// becomes the hash. The bytes are taken from the very descriptor that was
// checked, so a path swapped for a link meanwhile is never read. Whatever
// fails, nothing of the copy is left behind.
Ergebnis mache(const QString &original, const QString &kopie, const Stand &vorher, Dateiart art);

// True for the errno of a full disk or an exhausted quota.
bool platzFehlt(int fehlernummer);

} // namespace Arbeitskopie
} // namespace quib
