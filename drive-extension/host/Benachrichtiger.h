#pragma once

#include <QFuture>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quib {

// Runs the kernel cache invalidations of the drive on a thread of their own.
// An invalidation can wait for a lock that a process holds while it waits for
// an answer of ours, so it must neither run inside a request handler nor
// block the event loop that gives those answers.
class Benachrichtiger {
public:
    Benachrichtiger();
    ~Benachrichtiger();
    Benachrichtiger(const Benachrichtiger &) = delete;
    Benachrichtiger &operator=(const Benachrichtiger &) = delete;

    void gib(std::function<void()> arbeit);
    // Finished once everything given before has run, or has been dropped
    // because the notifier ended.
    QFuture<void> abgearbeitet();
    // Stops taking work, drops what is queued and waits for the call under
    // way; one still stuck in the kernel after a while is left to end with
    // the process rather than hold up the shutdown (its work must own what
    // it uses). Idempotent.
    void beende();

private:
    struct Zustand {
        std::mutex sperre;
        std::condition_variable wecker;
        std::deque<std::function<void()>> arbeiten;
        bool ende = false;
        bool fertig = false;
    };

    std::shared_ptr<Zustand> zustand_;
    std::thread faden_;
};

} // namespace quib
