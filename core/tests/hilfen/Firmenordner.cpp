/*
 * A temporary company folder whose files the code under test may lock, with file probes that use
 * POSIX calls and do not follow links. The destructor walks the whole temporary tree through
 * gibFrei: it clears immutable flags and restores modes 0755 for folders and 0644 for files, so
 * QTemporaryDir can delete everything.
 */
#include "hilfen/Firmenordner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::hilfen {

namespace {

// Flags are written only when the immutable bit is set. A failed read, as on file systems without
// flags, leaves the file alone, and a failed write is ignored.
void loeseFlagge(int fd)
{
    int flaggen = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) == 0 && (flaggen & FS_IMMUTABLE_FL)) {
        flaggen &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flaggen);
    }
}

void gibFrei(int ordnerFd)
{
    // The folder is unlocked before it is listed, so its entries can be opened and changed.
    loeseFlagge(ordnerFd);
    ::fchmod(ordnerFd, 0755);
    // A second descriptor is opened because closedir closes the one fdopendir takes; ordnerFd
    // stays open for fstatat, openat and the caller's close.
    const int kopie = ::openat(ordnerFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = kopie >= 0 ? ::fdopendir(kopie) : nullptr;
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // With AT_SYMLINK_NOFOLLOW a link is neither followed nor changed, so unlocking stays
        // inside the tree.
        if (::fstatat(ordnerFd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW refuses an entry that became a link between the stat and the open.
            const int kind = ::openat(ordnerFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (kind >= 0) {
                gibFrei(kind);
                ::close(kind);
            }
        } else if (S_ISREG(info.st_mode)) {
            // Opening read-only still works on a 0444 file; fchmod needs ownership, not write
            // permission.
            const int f = ::openat(ordnerFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (f >= 0) {
                loeseFlagge(f);
                ::fchmod(f, 0644);
                ::close(f);
            }
        }
    }
    ::closedir(d);
}

} // namespace

Firmenordner::Firmenordner()
    : pfad_(dir_.path() + QStringLiteral("/Firma"))
{
    QDir().mkpath(pfad_);
}

Firmenordner::~Firmenordner()
{
    // The whole temporary directory is unlocked, "draussen" beside the company folder included.
    gibAllesFrei(dir_.path());
}

void Firmenordner::gibAllesFrei(const QString &pfad)
{
    // If `pfad` itself is a link, the open fails and nothing is unlocked.
    const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        gibFrei(fd);
        ::close(fd);
    }
}

QString Firmenordner::schreibe(const QString &relativ, const QByteArray &inhalt) const
{
    const QString ziel = pfad(relativ);
    QDir().mkpath(QFileInfo(ziel).path());
    QFile f(ziel);
    // If the open fails, nothing is written, but the path is still returned.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(inhalt);
    return ziel;
}

QString Firmenordner::draussenMitDatei() const
{
    const QString draussen = basis() + QStringLiteral("/draussen");
    QDir().mkpath(draussen);
    QFile ziel(draussen + QStringLiteral("/wichtig.txt"));
    if (!ziel.open(QIODevice::WriteOnly))
        return {};
    // The modes are set after creation so the umask does not decide them.
    ziel.close();
    ::chmod(QFile::encodeName(ziel.fileName()).constData(), 0600);
    ::chmod(QFile::encodeName(draussen).constData(), 0700);
    return draussen;
}

QByteArray Firmenordner::lies(const QString &relativ) const
{
    QFile f(pfad(relativ));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Firmenordner::existiert(const QString &relativ) const
{
    struct stat info {};
    return ::lstat(QFile::encodeName(pfad(relativ)).constData(), &info) == 0;
}

int Firmenordner::modusVon(const QString &absolut)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(absolut).constData(), &info) != 0)
        return -1;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so a
    // regular file 0100644 gives 0644.
    return static_cast<int>(info.st_mode & 07777);
}

ino_t Firmenordner::inodeVon(const QString &absolut)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(absolut).constData(), &info) == 0 ? info.st_ino : 0;
}

void Firmenordner::setzeZeit(const QString &absolut, double sekunden)
{
    // The access time is marked UTIME_OMIT. The modification time is split, so 12.25 becomes 12 s
    // and 250000000 ns.
    const struct timespec t[2] = {{0, UTIME_OMIT},
                                  {static_cast<time_t>(sekunden), static_cast<long>((sekunden - long(sekunden)) * 1e9)}};
    ::utimensat(AT_FDCWD, QFile::encodeName(absolut).constData(), t, AT_SYMLINK_NOFOLLOW);
}

std::optional<bool> Firmenordner::unveraenderlich(const QString &relativ) const
{
    const int fd = ::open(QFile::encodeName(pfad(relativ)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int flaggen = 0;
    // The descriptor is closed before the result is checked, so it is closed on failure too.
    const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    // Reached only when open and ioctl both succeeded; a missing item or a link, which O_NOFOLLOW
    // refuses, gave nullopt earlier.
    return (flaggen & FS_IMMUTABLE_FL) != 0;
}

} // namespace quib::hilfen
