/*
 * Queues work items and runs them one at a time on a single thread. The constructor starts the
 * thread, gib appends work, abgearbeitet queues a marker that finishes a future, and beende stops
 * the thread. The thread captures the shared Zustand, so a detached thread keeps it alive after
 * this object is gone.
 */
#include "host/Benachrichtiger.h"

#include <QPromise>

#include <chrono>

namespace quib {

Benachrichtiger::Benachrichtiger() : zustand_(std::make_shared<Zustand>())
{
    faden_ = std::thread([zustand = zustand_] {
        std::unique_lock sperre(zustand->sperre);
        for (;;) {
            zustand->wecker.wait(sperre, [&] { return zustand->ende || !zustand->arbeiten.empty(); });
            if (zustand->ende)
                break;
            std::function<void()> arbeit = std::move(zustand->arbeiten.front());
            zustand->arbeiten.pop_front();
            // The lock is released while the work runs, so gib and beende are not held up by a
            // slow kernel call.
            sperre.unlock();
            arbeit();
            sperre.lock();
        }
        zustand->fertig = true;
        zustand->wecker.notify_all();
    });
}

Benachrichtiger::~Benachrichtiger()
{
    beende();
}

void Benachrichtiger::beende()
{
    if (!faden_.joinable())
        return;
    std::unique_lock sperre(zustand_->sperre);
    zustand_->ende = true;
    zustand_->arbeiten.clear();
    zustand_->wecker.notify_all();
    // Waits at most two seconds for the thread to set fertig. A thread still inside a work item is
    // detached instead of joined.
    const bool fertig = zustand_->wecker.wait_for(sperre, std::chrono::seconds(2), [&] { return zustand_->fertig; });
    sperre.unlock();
    if (fertig)
        faden_.join();
    else
        faden_.detach();
}

void Benachrichtiger::gib(std::function<void()> arbeit)
{
    {
        std::lock_guard sperre(zustand_->sperre);
        if (zustand_->ende)
            return;
        zustand_->arbeiten.push_back(std::move(arbeit));
    }
    zustand_->wecker.notify_all();
}

QFuture<void> Benachrichtiger::abgearbeitet()
{
    // A promise dropped unfinished (the notifier ended) finishes cancelled.
    auto versprechen = std::make_shared<QPromise<void>>();
    QFuture<void> zukunft = versprechen->future();
    versprechen->start();
    gib([versprechen] { versprechen->finish(); });
    return zukunft;
}

} // namespace quib
