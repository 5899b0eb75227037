/*
 * Wraps a libfuse low-level session. The constructor builds it from fixed arguments and an eventfd
 * used for stopping, haengeEin mounts it, starte runs schleife on its own thread, and beende stops
 * the loop before unmounting. The session is held in a shared_ptr, so other holders can keep it
 * alive beyond this object.
 */
#include "host/FuseSitzung.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>

namespace quib {

FuseSitzung::FuseSitzung(const fuse_lowlevel_ops &anfragen, void *nutzdaten, const QByteArray &name)
{
    // No default_permissions and no allow_other: every request reaches us, and
    // only the mounting user may use the drive.
    QByteArray programm("quib-laufwerk");
    QByteArray schalter("-o");
    QByteArray optionen = "fsname=" + name + ",subtype=quib";
    std::vector<char *> argv{programm.data(), schalter.data(), optionen.data(), nullptr};
    // argc leaves out the trailing null pointer: argv has 4 entries, which gives argc 3.
    fuse_args argumente = FUSE_ARGS_INIT(int(argv.size() - 1), argv.data());
    fuse_session *neu = fuse_session_new(&argumente, &anfragen, sizeof anfragen, nutzdaten);
    fuse_opt_free_args(&argumente);
    if (neu)
        sitzung_ = std::shared_ptr<fuse_session>(neu, [](fuse_session *s) { fuse_session_destroy(s); });
    if (!sitzung_)
        throw std::system_error(EINVAL, std::generic_category(), "fuse_session_new");
    // Non-blocking and close-on-exec. Writing a nonzero count makes it readable, which wakes the
    // loop's poll.
    halt_ = Deskriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!halt_)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

FuseSitzung::~FuseSitzung()
{
    beende();
}

void FuseSitzung::haengeEin(const QString &ziel)
{
    const QByteArray pfad = QFile::encodeName(ziel);
    if (fuse_session_mount(sitzung_.get(), pfad.constData()) != 0)
        throw std::system_error(EIO, std::generic_category(), "fuse_session_mount");
    eingehaengt_ = true;
}

void FuseSitzung::starte()
{
    faden_ = std::thread([this] { schleife(); });
}

void FuseSitzung::schleife()
{
    // puffer is kept across requests, and its memory is released once after the loop ends.
    fuse_buf puffer{};
    // Both the device and the halt descriptor are polled with no timeout, so the loop sleeps until
    // a request or a stop arrives.
    pollfd warten[2] = {{fuse_session_fd(sitzung_.get()), POLLIN, 0}, {halt_.fd(), POLLIN, 0}};
    while (!fuse_session_exited(sitzung_.get())) {
        warten[0].revents = warten[1].revents = 0;
        if (::poll(warten, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (warten[1].revents != 0)
            break;
        if (warten[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
        if (!(warten[0].revents & POLLIN))
            continue;
        const int gelesen = fuse_session_receive_buf(sitzung_.get(), &puffer);
        if (gelesen == -EINTR || gelesen == -EAGAIN)
            continue;
        if (gelesen <= 0)
            break; // unmounted (ENODEV) or a broken device
        fuse_session_process_buf(sitzung_.get(), &puffer);
    }
    std::free(puffer.mem);
}

void FuseSitzung::beende()
{
    if (!sitzung_)
        return;
    // Answers that arrive after this are dropped quietly.
    fuse_session_exit(sitzung_.get());
    // Setting the exit flag does not wake a loop blocked in poll. The eventfd write does, and only
    // after it can join return.
    if (faden_.joinable()) {
        const quint64 eins = 1;
        [[maybe_unused]] const auto geschrieben = ::write(halt_.fd(), &eins, sizeof eins);
        faden_.join();
    }
    // Unmounting comes after the loop thread has been joined, so the loop never reads from a
    // device that is being torn down.
    if (eingehaengt_) {
        fuse_session_unmount(sitzung_.get());
        eingehaengt_ = false;
    }
}

} // namespace quib
