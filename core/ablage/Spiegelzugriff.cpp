/*
 * Gives access by descriptor to paths relative to one company folder, which the constructor opens
 * once. Each path operation goes through ort. It opens the folders one component at a time, each
 * without following a link, and returns the parent descriptor together with the final name. The
 * later fstatat, openat, unlinkat, renameat2 or linkat calls then act on that parent instead of
 * resolving the whole path again. The first component can map to an equivalently written root name
 * that the constructor found. Locking sets mode 0444 plus the immutable flag, and unlocking lifts
 * the flag and sets 0644 or 0755. Moves never replace an existing name; they fall back to link and
 * unlink or to a synced copy.
 */
#include "ablage/Spiegelzugriff.h"

#include "EinAusgabe.h"
#include "Text.h"
#include "ablage/Pfadname.h"
#include "ablage/Spiegel.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

// O_NOFOLLOW refuses a symbolic link as the final name, O_NONBLOCK keeps a FIFO from blocking the
// open, and O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int lesen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int ordnerLesen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The immutable flag is best effort: file systems without flags and users
// without the right to set it leave only the mode, which is what counts.
bool setzeFlagge(int fd, bool an)
{
    // When the flags cannot be read, as on file systems without them, no set is tried. When the
    // flag already has the wanted state, no set call is made.
    int flaggen = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) != 0)
        return false;
    const int neu = an ? (flaggen | FS_IMMUTABLE_FL) : (flaggen & ~FS_IMMUTABLE_FL);
    if (neu == flaggen)
        return true;
    return ::ioctl(fd, FS_IOC_SETFLAGS, &neu) == 0;
}

bool istUnveraenderlich(int fd)
{
    int flaggen = 0;
    // A failing query counts as not immutable.
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) == 0 && (flaggen & FS_IMMUTABLE_FL);
}

// Copies all bytes; false on any failure.
bool kopiere(int von, int nach)
{
    // copy_file_range is tried first, in chunks of up to 1 GiB, and a zero result means the end of
    // the source. EXDEV, EINVAL, ENOSYS and EOPNOTSUPP mean it cannot be used here and fall
    // through to plain reads; any other error fails the copy.
    for (;;) {
        const ssize_t n = ::copy_file_range(von, nullptr, nach, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    // Both paths use the descriptors' own file offsets, so the read loop picks up where
    // copy_file_range stopped.
    std::vector<char> puffer(1 << 20);
    for (;;) {
        const ssize_t gelesen = ::read(von, puffer.data(), puffer.size());
        if (gelesen == 0)
            return true;
        if (gelesen < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (EinAusgabe::schreibeGanz(nach, QByteArrayView(puffer.data(), qsizetype(gelesen))) != 0)
            return false;
    }
}

// Copy of a regular file to a name that must not exist yet; the source is
// removed only once the copy is complete and on the disk. Returns 0 or errno.
int kopiereUndEntferne(int vonFd, const char *von, int nachFd, const char *nach, bool quelleEntfernen)
{
    Deskriptor quelle(::openat(vonFd, von, lesen));
    if (!quelle)
        return errno;
    struct stat info {};
    if (::fstat(quelle.fd(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EXDEV;
    // O_EXCL makes an existing target fail with EEXIST, so the copy never replaces anything. The
    // target takes the source's permission bits.
    Deskriptor ziel(::openat(nachFd, nach, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             info.st_mode & 0777));
    if (!ziel)
        return errno;
    // The source's access and modification times are carried over, so the copy's stamp of size and
    // mtime equals the source's.
    const struct timespec zeiten[2] = {info.st_atim, info.st_mtim};
    // The steps run as copy, times, fsync, close; the source is unlinked only after all of them
    // succeed, so a crash before that leaves the source in place.
    if (!kopiere(quelle.fd(), ziel.fd()) || ::futimens(ziel.fd(), zeiten) != 0
        || ::fsync(ziel.fd()) != 0 || ziel.schliesse() != 0) {
        // When errno is zero, EIO is returned so the caller still sees a failure; the partial
        // target is unlinked.
        const int fehler = errno ? errno : EIO;
        ::unlinkat(nachFd, nach, 0);
        return fehler;
    }
    // When the source cannot be removed, the copy is unlinked again, so the file exists once,
    // under its old name.
    if (quelleEntfernen && ::unlinkat(vonFd, von, 0) != 0) {
        const int fehler = errno;
        ::unlinkat(nachFd, nach, 0);
        return fehler;
    }
    return 0;
}

struct timespec alsZeit(double sekunden)
{
    // The value is split into whole seconds and rounded nanoseconds. Rounding can reach a full
    // second: 5.9999999999 gives 5 and 1000000000, which is carried to {6, 0}.
    double ganz = std::floor(sekunden);
    long nano = std::lround((sekunden - ganz) * 1e9);
    if (nano >= 1000000000L) {
        ganz += 1;
        nano -= 1000000000L;
    }
    return {static_cast<time_t>(ganz), nano};
}

Stempel stempelAus(const struct stat &info)
{
    // This is the same formula Spiegelschutz uses for stamps taken during its walk, so the two
    // compare alike.
    return Stempel{static_cast<qint64>(info.st_size),
                   static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9};
}

} // namespace

Spiegelzugriff::Spiegelzugriff(QString ordner)
    : ordner_(std::move(ordner))
    , fd_(::open(QFile::encodeName(ordner_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // When the company folder cannot be opened, fd_ stays invalid and every path operation later
    // fails early.
    if (!fd_)
        return;
    // Where a root exists under its own name, that one is it; otherwise the
    // first equivalent folder in byte order, so every round takes the same.
    QStringList fehlend;
    // A root that exists under its exact name, as any kind of entry, needs no search; only the
    // missing roots are looked for.
    for (const QString &wurzel : Spiegel::spiegelOrdner) {
        struct stat info {};
        if (::fstatat(fd_.fd(), QFile::encodeName(wurzel).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            fehlend.append(wurzel);
    }
    if (fehlend.isEmpty())
        return;
    // The listing gets its own descriptor through ".", so fd_ keeps its offset and lifetime.
    const int kopie = ::openat(fd_.fd(), ".", ordnerLesen);
    if (kopie < 0)
        return;
    // Once opened, the stream owns the descriptor and closes it with itself.
    const std::unique_ptr<DIR, int (*)(DIR *)> liste(::fdopendir(kopie), ::closedir);
    if (!liste) {
        ::close(kopie);
        return;
    }
    while (const dirent *e = ::readdir(liste.get())) {
        const QByteArray name(e->d_name);
        // A name that is no valid UTF-8 cannot equal a root and is skipped.
        if (!QByteArrayView(name).isValidUtf8())
            continue;
        const QString text = QString::fromUtf8(name);
        for (const QString &wurzel : std::as_const(fehlend)) {
            // Text::gleich decides equivalence, as for a name written with a decomposed "ä". Only
            // real folders count, never links to them.
            if (!Text::gleich(text, wurzel))
                continue;
            struct stat info {};
            if (::fstatat(fd_.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
                continue;
            const auto bisher = wurzeln_.constFind(wurzel);
            // Among several equivalent folders the bytewise smallest name wins, whatever the order
            // readdir returns.
            if (bisher == wurzeln_.constEnd() || name < *bisher)
                wurzeln_.insert(wurzel, name);
        }
    }
}

QByteArray Spiegelzugriff::ersterName(const QString &teil) const
{
    const auto gefunden = wurzeln_.constFind(teil);
    // Without a mapped root, the component's own encoding is used.
    return gefunden != wurzeln_.constEnd() ? *gefunden : QFile::encodeName(teil);
}

Deskriptor Spiegelzugriff::oeffneOrdner(const QString &pfad, bool anlegen) const
{
    if (!fd_)
        return {};
    // The walk starts from a fresh descriptor of the company folder; an empty path returns the
    // company folder itself.
    Deskriptor aktuell(::openat(fd_.fd(), ".", ordnerLesen));
    if (pfad.isEmpty())
        return aktuell;
    bool erster = true;
    for (const QString &teil : pfad.split(QLatin1Char('/'))) {
        // Each component must pass Pfadname::istSicher. Once a step fails, aktuell is invalid and
        // the next iteration returns nothing.
        if (!aktuell || !Pfadname::istSicher(teil))
            return {};
        // Only the first component goes through the root mapping.
        const QByteArray name = erster ? ersterName(teil) : QFile::encodeName(teil);
        erster = false;
        Deskriptor naechster(::openat(aktuell.fd(), name.constData(), ordnerLesen));
        // With anlegen, a missing folder is created with mode 0755. EEXIST, as from a concurrent
        // creation, is accepted and the open is tried again.
        if (!naechster && errno == ENOENT && anlegen) {
            if (::mkdirat(aktuell.fd(), name.constData(), 0755) != 0 && errno != EEXIST)
                return {};
            naechster = Deskriptor(::openat(aktuell.fd(), name.constData(), ordnerLesen));
        }
        aktuell = std::move(naechster);
    }
    return aktuell;
}

std::optional<Spiegelzugriff::Ort> Spiegelzugriff::ort(const QString &pfad, bool anlegen) const
{
    // For "Belege/x/a.pdf" the folder is "Belege/x" and the name "a.pdf". A path without a slash
    // gives schnitt -1: the folder is the company folder, and the name goes through ersterName as
    // a possible root.
    const qsizetype schnitt = pfad.lastIndexOf(QLatin1Char('/'));
    const QString name = pfad.mid(schnitt + 1);
    if (!Pfadname::istSicher(name))
        return std::nullopt;
    Deskriptor ordner = oeffneOrdner(schnitt < 0 ? QString() : pfad.left(schnitt), anlegen);
    if (!ordner)
        return std::nullopt;
    return Ort{std::move(ordner), schnitt < 0 ? ersterName(name) : QFile::encodeName(name)};
}

bool Spiegelzugriff::existiert(const QString &pfad) const
{
    const auto o = ort(pfad);
    struct stat info {};
    // Because of AT_SYMLINK_NOFOLLOW a dangling link still counts as existing; in istOrdner and
    // istDatei a link counts as neither.
    return o && ::fstatat(o->ordner.fd(), o->name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Spiegelzugriff::istOrdner(const QString &pfad) const
{
    const auto o = ort(pfad);
    struct stat info {};
    return o && ::fstatat(o->ordner.fd(), o->name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(info.st_mode);
}

bool Spiegelzugriff::istDatei(const QString &pfad) const
{
    const auto o = ort(pfad);
    struct stat info {};
    return o && ::fstatat(o->ordner.fd(), o->name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(info.st_mode);
}

std::optional<Stempel> Spiegelzugriff::stempel(const QString &pfad) const
{
    const auto o = ort(pfad);
    struct stat info {};
    if (!o || ::fstatat(o->ordner.fd(), o->name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    // For a link, the link's own size and time are returned, not its target's.
    return stempelAus(info);
}

std::optional<Stempel> Spiegelzugriff::stempelVon(const QString &datei)
{
    struct stat info {};
    // The path is used as given, not resolved below the company folder.
    if (::lstat(QFile::encodeName(datei).constData(), &info) != 0)
        return std::nullopt;
    return stempelAus(info);
}

bool Spiegelzugriff::sperreFd(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // An immutable file refuses the mode change: lift the flag first.
    setzeFlagge(fd, false);
    // The flag is set again whatever chmod did, and only the mode's result is returned, since the
    // flag is best effort.
    const bool modus = ::fchmod(fd, 0444) == 0;
    setzeFlagge(fd, true);
    return modus;
}

bool Spiegelzugriff::entsperreFd(int fd, bool ordner)
{
    // Folders get 0755 so they can be entered again, files 0644.
    setzeFlagge(fd, false);
    return ::fchmod(fd, ordner ? 0755 : 0644) == 0;
}

bool Spiegelzugriff::sperre(const QString &pfad) const
{
    const auto o = ort(pfad);
    if (!o)
        return false;
    // Opening with lesen refuses a link at the path, and sperreFd refuses anything that is not a
    // regular file.
    const Deskriptor datei(::openat(o->ordner.fd(), o->name.constData(), lesen));
    return datei && sperreFd(datei.fd());
}

bool Spiegelzugriff::entsperre(const QString &pfad) const
{
    const auto o = ort(pfad);
    if (!o)
        return false;
    struct stat info {};
    if (::fstatat(o->ordner.fd(), o->name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool ordner = S_ISDIR(info.st_mode);
    if (!ordner && !S_ISREG(info.st_mode))
        return false;
    const Deskriptor d(::openat(o->ordner.fd(), o->name.constData(), ordner ? ordnerLesen : lesen));
    if (!d)
        return false;
    // What was opened must be what was looked at.
    struct stat offen {};
    if (::fstat(d.fd(), &offen) != 0 || offen.st_ino != info.st_ino || offen.st_dev != info.st_dev)
        return false;
    return entsperreFd(d.fd(), ordner);
}

bool Spiegelzugriff::entferne(const QString &pfad) const
{
    const auto o = ort(pfad);
    return o && ::unlinkat(o->ordner.fd(), o->name.constData(), 0) == 0;
}

bool Spiegelzugriff::entsperreUndEntferne(const QString &pfad) const
{
    const auto o = ort(pfad);
    if (!o)
        return false;
    struct stat info {};
    // Folders are refused; links and other non-regular entries are simply unlinked, which needs no
    // change to the entry itself.
    if (::fstatat(o->ordner.fd(), o->name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
        return false;
    if (!S_ISREG(info.st_mode))
        return ::unlinkat(o->ordner.fd(), o->name.constData(), 0) == 0;
    const Deskriptor d(::openat(o->ordner.fd(), o->name.constData(), lesen));
    // What was opened must be what was looked at.
    struct stat offen {};
    if (!d || ::fstat(d.fd(), &offen) != 0 || offen.st_ino != info.st_ino || offen.st_dev != info.st_dev)
        return false;
    // The flag state is noted before unlocking so that it can be put back if the inode lives on.
    const bool war = istUnveraenderlich(d.fd());
    entsperreFd(d.fd(), false);
    if (::unlinkat(o->ordner.fd(), o->name.constData(), 0) != 0)
        return false;
    // A link count above zero after the unlink means other hard links still name this inode. Its
    // old mode and flag are restored, so those names stay locked as they were.
    if (::fstat(d.fd(), &offen) == 0 && offen.st_nlink > 0) {
        ::fchmod(d.fd(), info.st_mode & 07777);
        if (war)
            setzeFlagge(d.fd(), true);
    }
    return true;
}

int Spiegelzugriff::bewegeFd(int vonFd, const QByteArray &name, int nachFd, const QByteArray &nach)
{
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting; insUpload relies on that EEXIST
    // to try the next numbered name.
    if (::renameat2(vonFd, name.constData(), nachFd, nach.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int fehler = errno;
    if (fehler == EINVAL || fehler == ENOSYS) {
        // A file system without the no-replace rename: a link never replaces.
        if (::linkat(vonFd, name.constData(), nachFd, nach.constData(), 0) == 0) {
            // When the old name cannot be unlinked, the new link is removed, so the file stays
            // under its old name only.
            if (::unlinkat(vonFd, name.constData(), 0) == 0)
                return 0;
            fehler = errno;
            ::unlinkat(nachFd, nach.constData(), 0);
            return fehler;
        }
        fehler = errno;
    }
    // EXDEV, from either the rename or linkat, leads to copy and removal. A source that is no
    // regular file gets EXDEV back from kopiereUndEntferne, so links are never carried across file
    // systems.
    if (fehler == EXDEV)
        return kopiereUndEntferne(vonFd, name.constData(), nachFd, nach.constData(), true);
    return fehler;
}

bool Spiegelzugriff::bewege(const QString &von, const QString &nach) const
{
    const auto a = ort(von);
    const auto b = ort(nach);
    // Both places are resolved without creating any folder, and a missing one makes the move fail.
    return a && b && bewegeFd(a->ordner.fd(), a->name, b->ordner.fd(), b->name) == 0;
}

bool Spiegelzugriff::verlinke(const QString &quelle, const QString &ziel) const
{
    const auto a = ort(quelle);
    const auto b = ort(ziel);
    if (!a || !b)
        return false;
    // The source must be a regular file, reached without following a link. An immutable inode
    // refuses a new hard link, so the flag is lifted around linkat and set again whatever the
    // outcome.
    const Deskriptor datei(::openat(a->ordner.fd(), a->name.constData(), lesen));
    struct stat info {};
    if (!datei || ::fstat(datei.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const bool war = istUnveraenderlich(datei.fd());
    if (war)
        setzeFlagge(datei.fd(), false);
    const bool ok = ::linkat(a->ordner.fd(), a->name.constData(), b->ordner.fd(), b->name.constData(), 0) == 0;
    if (war)
        setzeFlagge(datei.fd(), true);
    return ok;
}

bool Spiegelzugriff::setzeZeit(const QString &pfad, double sekunden) const
{
    const auto o = ort(pfad);
    if (!o)
        return false;
    // UTIME_OMIT leaves the access time alone, and AT_SYMLINK_NOFOLLOW changes a link's own time
    // rather than its target's.
    const struct timespec zeiten[2] = {{0, UTIME_OMIT}, alsZeit(sekunden)};
    return ::utimensat(o->ordner.fd(), o->name.constData(), zeiten, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Spiegelzugriff::setzeZeitVon(const QString &datei, double sekunden)
{
    const struct timespec zeiten[2] = {{0, UTIME_OMIT}, alsZeit(sekunden)};
    // The same as setzeZeit, on a path used as given.
    return ::utimensat(AT_FDCWD, QFile::encodeName(datei).constData(), zeiten, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Spiegelzugriff::holeHerein(const QString &datei, const QString &pfad) const
{
    const auto o = ort(pfad);
    if (!o)
        return false;
    const QByteArray quelle = QFile::encodeName(datei);
    // The outside file is renamed in without replacing anything. EXDEV, and EINVAL or ENOSYS where
    // no-replace renames are missing, fall back to copy and removal, where O_EXCL keeps the
    // no-replace rule; EEXIST and other errors give false.
    if (::renameat2(AT_FDCWD, quelle.constData(), o->ordner.fd(), o->name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int fehler = errno;
    if (fehler != EXDEV && fehler != EINVAL && fehler != ENOSYS)
        return false;
    return kopiereUndEntferne(AT_FDCWD, quelle.constData(), o->ordner.fd(), o->name.constData(), true) == 0;
}

} // namespace quib
