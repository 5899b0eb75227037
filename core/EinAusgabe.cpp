/*
 * Reads and writes whole byte ranges on a raw descriptor by looping pread and write, repeating a
 * call that EINTR interrupted and continuing after a short transfer.
 */
#include "EinAusgabe.h"

#include <cerrno>

#include <unistd.h>

namespace quib::EinAusgabe {

std::optional<QByteArray> liesAb(int fd, quint64 position, qint64 anzahl)
{
    QByteArray daten(anzahl, Qt::Uninitialized);
    qint64 gelesen = 0;
    while (gelesen < anzahl) {
        // Each round reads at the offset already advanced by the bytes read so far, into the
        // unread tail of the buffer.
        const ssize_t n = ::pread(fd, daten.data() + gelesen, size_t(anzahl - gelesen), off_t(position + quint64(gelesen)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        gelesen += n;
    }
    // When end of file came first, truncating drops the uninitialized tail, so the caller never
    // sees padding.
    daten.truncate(gelesen);
    return daten;
}

int schreibeGanz(int fd, QByteArrayView daten)
{
    const char *p = daten.data();
    qsizetype rest = daten.size();
    while (rest > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(rest));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        rest -= n;
    }
    return 0;
}

} // namespace quib::EinAusgabe
