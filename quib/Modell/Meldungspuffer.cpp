/*
 * Keeps messages in a mutex-guarded list: nimm and nimmEinmal append, leere swaps the list out for
 * an empty one.
 */
#include "Modell/Meldungspuffer.h"

#include <utility>

namespace quib {

void Meldungspuffer::nimm(Meldung meldung)
{
    const std::lock_guard halte(sperre);
    liste.append(std::move(meldung));
}

void Meldungspuffer::nimmEinmal(Meldung meldung)
{
    const std::lock_guard halte(sperre);
    // Duplicates are found by equality among the waiting messages only.
    if (!liste.contains(meldung))
        liste.append(std::move(meldung));
}

QList<Meldung> Meldungspuffer::leere()
{
    QList<Meldung> genommen;
    {
        const std::lock_guard halte(sperre);
        genommen.swap(liste);
    }
    return genommen;
}

} // namespace quib
