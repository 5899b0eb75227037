#pragma once

#include "Deskriptor.h"

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <memory>

namespace quib {

// Turns SIGTERM, SIGINT and SIGHUP (the session manager's stop, Ctrl+C, a
// closed terminal) into a Qt signal on the event loop, so the program can end
// the way "Beenden" ends it. The handler only writes the signal's number into
// a pipe; a QSocketNotifier on the pipe's other end emits `endeVerlangt`.
// One at a time per process; the old handlers come back when it goes.
class Signalwaechter : public QObject {
    Q_OBJECT

public:
    explicit Signalwaechter(QObject *eltern = nullptr);
    ~Signalwaechter() override;
    Signalwaechter(const Signalwaechter &) = delete;
    Signalwaechter &operator=(const Signalwaechter &) = delete;

    // False when the pipe or a handler could not be set up (or another
    // watcher is active): the signals then end the process as before.
    bool aktiv() const { return aktiv_; }

signals:
    void endeVerlangt(int signal);

private:
    void lies();

    static constexpr std::array<int, 3> signale = {SIGTERM, SIGINT, SIGHUP};

    Deskriptor lesen_;
    Deskriptor schreiben_;
    std::unique_ptr<QSocketNotifier> melder_;
    std::array<struct sigaction, signale.size()> alt_ = {};
    std::array<bool, signale.size()> gesetzt_ = {};
    bool aktiv_ = false;
};

} // namespace quib
