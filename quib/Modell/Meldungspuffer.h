#pragma once

#include "upload/Meldung.h"

#include <QList>

#include <mutex>

namespace quib {

// Carries the pipeline's messages from its worker thread to the event-loop
// thread. Both sides hold the lock only to append or to swap the list, so
// neither ever waits on the other's work.
class Meldungspuffer {
public:
    Meldungspuffer() = default;
    Meldungspuffer(const Meldungspuffer &) = delete;
    Meldungspuffer &operator=(const Meldungspuffer &) = delete;

    // Appends one message; callable from any thread.
    void nimm(Meldung meldung);
    // Appends the message unless the same one is waiting already.
    void nimmEinmal(Meldung meldung);

    // Takes every message in arrival order and leaves the buffer empty.
    QList<Meldung> leere();

private:
    std::mutex sperre;
    QList<Meldung> liste;
};

} // namespace quib
