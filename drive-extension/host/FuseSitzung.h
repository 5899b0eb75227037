#pragma once

#include "Deskriptor.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <thread>

#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 34
#endif
#include <fuse_lowlevel.h>

namespace quib {

// One libfuse low-level session: created with its request table, mounted at a
// folder, served by a loop on a thread of its own. The loop only receives and
// dispatches; the handlers must not block. Stopping ends the loop, then
// unmounts; the session itself lives until the object is destroyed, so
// answers to requests still pending may be given (they then go nowhere).
class FuseSitzung {
public:
    // `name` becomes the file-system name shown by mount(8). Throws
    // std::system_error when libfuse refuses to make the session.
    FuseSitzung(const fuse_lowlevel_ops &anfragen, void *nutzdaten, const QByteArray &name);
    ~FuseSitzung();
    FuseSitzung(const FuseSitzung &) = delete;
    FuseSitzung &operator=(const FuseSitzung &) = delete;

    // Mounts at `ziel`; throws std::system_error on failure.
    void haengeEin(const QString &ziel);
    // Starts the request loop thread. Call once, after haengeEin.
    void starte();
    // Ends the loop, waits for its thread and unmounts. Idempotent; also
    // called by the destructor.
    void beende();

    bool eingehaengt() const { return eingehaengt_; }
    fuse_session *roh() const { return sitzung_.get(); }
    // For work on other threads (cache invalidations): the session lives as
    // long as the longest holder; once unmounted, calls on it fail quietly.
    std::shared_ptr<fuse_session> geteilt() const { return sitzung_; }

private:
    void schleife();

    std::shared_ptr<fuse_session> sitzung_;
    // Wakes the loop's poll when it is to stop.
    Deskriptor halt_;
    std::thread faden_;
    bool eingehaengt_ = false;
};

} // namespace quib
