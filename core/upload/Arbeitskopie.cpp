#include "upload/Arbeitskopie.h"

#include "Deskriptor.h"
#include "upload/Format.h"
#include "upload/Verschieben.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::Arbeitskopie {

namespace {

Stand standVon(const struct stat &info)
{
    return Stand{qint64(info.st_size), double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9};
}

bool unveraendert(const struct stat &info, const Stand &vorher)
{
    return S_ISREG(info.st_mode) && standVon(info) == vorher;
}

Ergebnis gescheitert(int fehlernummer)
{
    return Ergebnis{Ergebnis::fehler, fehlernummer, {}};
}

Ergebnis ungleich()
{
    return Ergebnis{Ergebnis::ungleich, 0, {}};
}

} // namespace

bool platzFehlt(int fehlernummer)
{
    return fehlernummer == ENOSPC || fehlernummer == EDQUOT;
}

Ergebnis mache(const QString &original, const QString &kopie, const Stand &vorher, Dateiart art)
{
    try {
        Verschieben::legeAn(QFileInfo(kopie).path(), 0700);
    } catch (const std::system_error &e) {
        return gescheitert(e.code().value());
    }

    const QByteArray von = QFile::encodeName(original);
    const QByteArray nach = QFile::encodeName(kopie);

    // O_NOFOLLOW: a link put in the file's place is refused, not read.
    // O_NONBLOCK: a FIFO put there cannot make us wait for a writer.
    Deskriptor quelle(::open(von.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!quelle)
        return errno == ELOOP ? ungleich() : gescheitert(errno);
    struct stat davor {};
    if (::fstat(quelle.fd(), &davor) != 0)
        return gescheitert(errno);
    if (!unveraendert(davor, vorher))
        return ungleich();
    // Held while copying: a program that wants to write the file exclusively
    // has to wait, and one already writing makes us try again later.
    if (::flock(quelle.fd(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return ungleich();

    Deskriptor ziel(::open(nach.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!ziel)
        return gescheitert(errno);
    const auto wegMit = [&](Ergebnis ergebnis) {
        ziel.schliesse();
        ::unlink(nach.constData());
        return ergebnis;
    };
    try {
        Verschieben::kopiereInhalt(quelle.fd(), ziel.fd());
    } catch (const std::system_error &e) {
        return wegMit(gescheitert(e.code().value()));
    }
    // Some file systems report a full disk only when the file is closed.
    if (ziel.schliesse() != 0)
        return wegMit(gescheitert(errno));

    struct stat danach {};
    struct stat amOrt {};
    struct stat kopiert {};
    if (::fstat(quelle.fd(), &danach) != 0 || !unveraendert(danach, vorher)
        || ::lstat(von.constData(), &amOrt) != 0 || amOrt.st_dev != davor.st_dev
        || amOrt.st_ino != davor.st_ino || !unveraendert(amOrt, vorher)
        || ::lstat(nach.constData(), &kopiert) != 0 || qint64(kopiert.st_size) != vorher.groesse)
        return wegMit(ungleich());
    quelle.schliesse();

    if (!Format::vollstaendig(kopie, art))
        return wegMit(ungleich());
    const std::optional<QString> hash = Format::sha256(kopie);
    if (!hash)
        return wegMit(ungleich());
    ::chmod(nach.constData(), 0400); // read-only is a guard, not a condition
    return Ergebnis{Ergebnis::fertig, 0, *hash};
}

} // namespace quib::Arbeitskopie
