#include "host/WartendeAnfragen.h"

#include <QMetaObject>

#include <utility>

namespace quib {

WartendeAnfragen::WartendeAnfragen(QObject &kontext, std::function<void(fuse_req_t)> unterbrochen)
    : kontext_(kontext), unterbrochen_(std::move(unterbrochen))
{
}

void WartendeAnfragen::halte(fuse_req_t anfrage)
{
    {
        std::lock_guard sperre(sperre_);
        gehalten_.insert(anfrage);
    }
    // Not under our lock: the session calls back at once when the interrupt
    // came already, and its loop thread calls back holding its own locks.
    fuse_req_interrupt_func(anfrage, &WartendeAnfragen::unterbrich, this);
}

bool WartendeAnfragen::nimm(fuse_req_t anfrage)
{
    std::lock_guard sperre(sperre_);
    return gehalten_.erase(anfrage) != 0;
}

void WartendeAnfragen::unterbrich(fuse_req_t anfrage, void *daten)
{
    auto *selbst = static_cast<WartendeAnfragen *>(daten);
    {
        std::lock_guard sperre(selbst->sperre_);
        if (selbst->gehalten_.erase(anfrage) == 0)
            return; // answered already, or being answered
    }
    // Answered on the event loop, never here: the session may hold the
    // request's lock while it calls, and only the event loop knows where the
    // request waits. Until it is answered the request stays alive, so its
    // address names no other request meanwhile.
    QMetaObject::invokeMethod(
        &selbst->kontext_, [selbst, anfrage] { selbst->unterbrochen_(anfrage); }, Qt::QueuedConnection);
}

} // namespace quib
