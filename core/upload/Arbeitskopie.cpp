#include "upload/Arbeitskopie.h"

#include "Deskriptor.h"
#include "upload/Format.h"
#include "upload/Verschieben.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::Arbeitskopie {

namespace {

bool gleich(const struct stat &info, const Stand &vorher)
{
    return Stand::aus(info) == vorher;
}

Ergebnis als(Ergebnis::Art art, int fehlernummer = 0)
{
    return Ergebnis{art, fehlernummer, {}};
}

} // namespace

bool platzFehlt(int fehlernummer)
{
    return fehlernummer == ENOSPC || fehlernummer == EDQUOT;
}

bool lesbar(const QString &kopie)
{
    const Deskriptor fd = Format::oeffne(kopie);
    if (!fd)
        return false;
    std::vector<char> puffer(std::size_t(1) << 20);
    for (off_t position = 0;;) {
        const ssize_t n = ::pread(fd.fd(), puffer.data(), puffer.size(), position);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        position += n;
    }
}

Ergebnis mache(const QString &original, const QString &kopie, const Stand &vorher, std::optional<Dateiart> art,
               qint64 maxBytes)
{
    const Deskriptor quelle = Format::oeffne(original);
    struct stat davor {};
    if (!quelle || ::fstat(quelle.fd(), &davor) != 0 || !gleich(davor, vorher))
        return als(Ergebnis::nichtBereit);
    // Taken once and held until the descriptor closes: a program that starts
    // writing after the checks must wait until the copy is made.
    if (::flock(quelle.fd(), LOCK_SH | LOCK_NB) != 0)
        return als(Ergebnis::nichtBereit);
    if (!art)
        return als(Ergebnis::falscheArt);
    if (vorher.groesse > maxBytes)
        return als(Ergebnis::zuGross);
    if (!Format::vollstaendig(quelle.fd(), *art))
        return als(Ergebnis::nichtBereit);

    try {
        Verschieben::legeAn(QFileInfo(kopie).path(), 0700);
    } catch (const std::system_error &e) {
        return als(Ergebnis::fehler, e.code().value());
    }
    const QByteArray nach = QFile::encodeName(kopie);
    Deskriptor ziel(::open(nach.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!ziel)
        return als(Ergebnis::fehler, errno);
    const auto wegMit = [&](Ergebnis ergebnis) {
        ziel.schliesse();
        ::unlink(nach.constData());
        return ergebnis;
    };
    try {
        Verschieben::kopiereInhalt(quelle.fd(), ziel.fd());
    } catch (const std::system_error &e) {
        return wegMit(als(Ergebnis::fehler, e.code().value()));
    }

    // The original must still be the file that was checked, unchanged, at
    // its place; the copy must hold all of it.
    struct stat danach {};
    struct stat amOrt {};
    struct stat kopiert {};
    if (::fstat(quelle.fd(), &danach) != 0 || !gleich(danach, vorher)
        || ::lstat(QFile::encodeName(original).constData(), &amOrt) != 0 || amOrt.st_dev != davor.st_dev
        || amOrt.st_ino != davor.st_ino || !gleich(amOrt, vorher) || ::fstat(ziel.fd(), &kopiert) != 0
        || qint64(kopiert.st_size) != vorher.groesse || !Format::vollstaendig(ziel.fd(), *art))
        return wegMit(als(Ergebnis::nichtBereit));
    const std::optional<QString> hash = Format::sha256(ziel.fd());
    if (!hash)
        return wegMit(als(Ergebnis::nichtBereit));
    ::fchmod(ziel.fd(), 0400); // read-only is a guard, not a condition
    // Some file systems report a full disk only when the file is closed.
    if (ziel.schliesse() != 0)
        return wegMit(als(Ergebnis::fehler, errno));
    return Ergebnis{Ergebnis::fertig, 0, *hash};
}

} // namespace quib::Arbeitskopie
