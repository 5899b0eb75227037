#pragma once

#include "Deskriptor.h"

#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

namespace quib {

// Watches folders with inotify: a watch on every folder below each root, new
// folders get one as they appear. It calls back on the event-loop thread:
// the first change of a burst at once, everything after it gathered into one
// call per delay (1 s). A queue overflow also calls back. Symbolic links are
// never followed, so a link to "/" inside a watched folder cannot spread
// watches over the disk.
// A watch that cannot be added (the watch limit, a path too long) leaves the
// watcher without stream: it never calls back, and the caller's timer is the
// only wake-up. Roots that do not exist, or are no folder, are skipped.
// The callback must not destroy the watcher directly (kick a loop, or defer).
class Beobachter {
public:
    Beobachter(const QStringList &ordner, std::function<void()> beiAenderung,
               std::chrono::milliseconds verzoegerung = std::chrono::seconds(1));
    ~Beobachter();
    Beobachter(const Beobachter &) = delete;
    Beobachter &operator=(const Beobachter &) = delete;

    // Whether the inotify stream exists.
    bool hatStrom() const;
    // Whether a burst is still being gathered (the delay runs).
    bool sammelt() const;
    // The folders that have a watch now, sorted.
    QStringList beobachtet() const;

private:
    // The inotify descriptor, its reader and the watched folder of each
    // watch descriptor.
    struct Strom {
        Deskriptor fd;
        std::unique_ptr<QSocketNotifier> melder;
        std::unordered_map<int, QString> ordner;
    };

    bool beobachteBaum(const QString &wurzel);
    void vergissBaum(const QString &wurzel);
    void lies();
    void geaendert();
    void verzoegerungUm();

    std::unique_ptr<Strom> strom;
    std::function<void()> beiAenderung;
    QStringList wurzeln;
    QTimer verzoegerer;
    bool nachzuegler = false;
};

} // namespace quib
