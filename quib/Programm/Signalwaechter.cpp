#include "Programm/Signalwaechter.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quib {

namespace {

// The writing end for the handler; -1 while no watcher is active.
std::atomic<int> schreibFd{-1};

extern "C" void behandle(int signal)
{
    // Only what is safe in a handler: one write, errno kept. A full pipe
    // already holds a request to end; a lost byte changes nothing.
    const int gesichert = errno;
    const int fd = schreibFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char nummer = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &nummer, 1);
    }
    errno = gesichert;
}

} // namespace

Signalwaechter::Signalwaechter(QObject *eltern)
    : QObject(eltern)
{
    static_assert(std::atomic<int>::is_always_lock_free);
    int ende[2] = {-1, -1};
    if (::pipe2(ende, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    lesen_ = Deskriptor(ende[0]);
    schreiben_ = Deskriptor(ende[1]);
    int frei = -1;
    if (!schreibFd.compare_exchange_strong(frei, schreiben_.fd()))
        return;

    melder_ = std::make_unique<QSocketNotifier>(lesen_.fd(), QSocketNotifier::Read);
    connect(melder_.get(), &QSocketNotifier::activated, this, &Signalwaechter::lies);

    struct sigaction neu {};
    neu.sa_handler = behandle;
    sigemptyset(&neu.sa_mask);
    neu.sa_flags = SA_RESTART;
    aktiv_ = true;
    for (std::size_t i = 0; i < signale.size(); ++i) {
        gesetzt_[i] = ::sigaction(signale[i], &neu, &alt_[i]) == 0;
        aktiv_ = aktiv_ && gesetzt_[i];
    }
}

Signalwaechter::~Signalwaechter()
{
    for (std::size_t i = 0; i < signale.size(); ++i) {
        if (gesetzt_[i])
            ::sigaction(signale[i], &alt_[i], nullptr);
    }
    int eigenes = schreiben_.fd();
    if (eigenes >= 0)
        schreibFd.compare_exchange_strong(eigenes, -1);
}

void Signalwaechter::lies()
{
    unsigned char nummern[64];
    ssize_t n = 0;
    while ((n = ::read(lesen_.fd(), nummern, sizeof nummern)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit endeVerlangt(nummern[i]);
    }
}

} // namespace quib
