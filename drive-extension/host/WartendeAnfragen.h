#pragma once

#include "host/FuseSitzung.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <unordered_set>

namespace quib {

// FUSE requests that wait for something slow, such as a download. When the
// caller is interrupted (Ctrl-C or any other signal) while its request
// waits, the kernel tells the session, and the request goes to
// `unterbrochen` on the event-loop thread, which answers it (with EINTR);
// whoever waited for it must then leave it alone. The session's loop must
// have ended before this object goes.
class WartendeAnfragen {
public:
    // `kontext` lives on the event-loop thread; `unterbrochen` runs there.
    WartendeAnfragen(QObject &kontext, std::function<void(fuse_req_t)> unterbrochen);
    WartendeAnfragen(const WartendeAnfragen &) = delete;
    WartendeAnfragen &operator=(const WartendeAnfragen &) = delete;

    // From now on an interrupt ends the request, also one that came before.
    void halte(fuse_req_t anfrage);
    // Takes the request back to answer it; false when an interrupt took it.
    bool nimm(fuse_req_t anfrage);

private:
    // Called by the session, on its loop thread or inside halte().
    static void unterbrich(fuse_req_t anfrage, void *daten);

    QObject &kontext_;
    std::function<void(fuse_req_t)> unterbrochen_;
    std::mutex sperre_;
    std::unordered_set<fuse_req_t> gehalten_;
};

} // namespace quib
