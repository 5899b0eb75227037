#include "upload/Verschieben.h"

#include "Deskriptor.h"
#include "EinAusgabe.h"
#include "upload/Dateiname.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::Verschieben {

namespace {

// Enough for any folder a person keeps; a loop beyond it means something
// else is wrong, and the caller gets EEXIST instead of a hang.
constexpr int maxNummer = 100000;

[[noreturn]] void wirf(int fehler, const char *was)
{
    throw std::system_error(fehler, std::generic_category(), was);
}

QByteArray pfad(const QString &text)
{
    return QFile::encodeName(text);
}

enum class Umbenannt { ja, belegt, andersWeg };

// A rename into the folder `zielFd` that never replaces. EXDEV (another file
// system) and EINVAL (a file system without the no-replace flag) ask for the
// copy instead.
Umbenannt benenneUm(const QByteArray &von, int zielFd, const QByteArray &name)
{
    if (::renameat2(AT_FDCWD, von.constData(), zielFd, name.constData(), RENAME_NOREPLACE) == 0)
        return Umbenannt::ja;
    const int fehler = errno;
    if (fehler == EEXIST)
        return Umbenannt::belegt;
    if (fehler == EXDEV || fehler == EINVAL || fehler == ENOSYS)
        return Umbenannt::andersWeg;
    wirf(fehler, "rename");
}

bool gleicherStand(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Copy to a name in `zielFd` that must not exist yet (O_EXCL), then remove
// the original, but only while its path still names the file that was
// copied, unchanged: a newer version saved meanwhile must not be lost.
// Whatever goes wrong, the copy goes and the original stays.
Umbenannt kopiereUndLoesche(const QByteArray &von, int zielFd, const QByteArray &name,
                            const std::function<void()> &nachDerKopie)
{
    Deskriptor quelle(::open(von.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!quelle)
        wirf(errno, "open");
    struct stat info {};
    if (::fstat(quelle.fd(), &info) != 0)
        wirf(errno, "fstat");
    if (!S_ISREG(info.st_mode))
        wirf(EINVAL, "not a regular file");

    Deskriptor ziel(::openat(zielFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             info.st_mode & 07777));
    if (!ziel) {
        if (errno == EEXIST)
            return Umbenannt::belegt;
        wirf(errno, "open");
    }
    const auto aufgeben = [&](int fehler, const char *was) {
        ziel.schliesse();
        ::unlinkat(zielFd, name.constData(), 0);
        wirf(fehler, was);
    };
    try {
        kopiereInhalt(quelle.fd(), ziel.fd());
    } catch (const std::system_error &e) {
        aufgeben(e.code().value(), "copy");
    }
    const struct timespec zeiten[2] = {info.st_atim, info.st_mtim};
    ::futimens(ziel.fd(), zeiten); // keeping the time is a courtesy, not a condition
    // The original is about to go: the copy must be on the disk first.
    if (::fsync(ziel.fd()) != 0)
        aufgeben(errno, "fsync");
    if (ziel.schliesse() != 0)
        aufgeben(errno, "close");
    if (nachDerKopie)
        nachDerKopie();
    struct stat kopiert {};
    struct stat amOrt {};
    if (::fstat(quelle.fd(), &kopiert) != 0 || !gleicherStand(kopiert, info))
        aufgeben(EBUSY, "changed while copied");
    if (::lstat(von.constData(), &amOrt) != 0)
        aufgeben(errno, "lstat");
    if (amOrt.st_dev != info.st_dev || amOrt.st_ino != info.st_ino || !gleicherStand(amOrt, info))
        aufgeben(EBUSY, "replaced while copied");
    if (::unlink(von.constData()) != 0)
        aufgeben(errno, "unlink");
    return Umbenannt::ja;
}

// The folder `ordner` below `quelle`, each component created when missing
// and opened without following a link.
Deskriptor oeffneZiel(const QString &quelle, const QStringList &ordner)
{
    Deskriptor fd(::open(pfad(quelle).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        wirf(errno, "open");
    for (const QString &teil : ordner) {
        const QByteArray name = pfad(teil);
        if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
            wirf(EINVAL, "folder name");
        if (::mkdirat(fd.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
            wirf(errno, "mkdir");
        Deskriptor darin(::openat(fd.fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!darin)
            wirf(errno, "open folder");
        fd = std::move(darin);
    }
    return fd;
}

} // namespace

void legeAn(const QString &ordner, unsigned modus)
{
    const QByteArray ganz = pfad(ordner);
    struct stat da {};
    if (::stat(ganz.constData(), &da) == 0 && S_ISDIR(da.st_mode))
        return;
    std::vector<qsizetype> trenner;
    for (qsizetype i = 1; i < ganz.size(); ++i) {
        if (ganz.at(i) == '/')
            trenner.push_back(i);
    }
    trenner.push_back(ganz.size());
    for (const qsizetype ende : trenner) {
        const QByteArray teil = ganz.left(ende);
        if (::mkdir(teil.constData(), modus) == 0)
            continue;
        const int fehler = errno;
        struct stat info {};
        if (fehler == EEXIST && ::stat(teil.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        wirf(fehler == EEXIST ? ENOTDIR : fehler, "mkdir");
    }
}

void kopiereInhalt(int von, int nach)
{
    // In the kernel where the file systems allow it; byte by byte otherwise.
    bool imKern = true;
    for (;;) {
        if (imKern) {
            const ssize_t n = ::copy_file_range(von, nullptr, nach, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                imKern = false;
                continue;
            }
            wirf(errno, "copy_file_range");
        }
        static constexpr size_t stueck = 1 << 20;
        std::vector<char> puffer(stueck);
        for (;;) {
            const ssize_t gelesen = ::read(von, puffer.data(), stueck);
            if (gelesen == 0)
                return;
            if (gelesen < 0) {
                if (errno == EINTR)
                    continue;
                wirf(errno, "read");
            }
            if (const int fehler = EinAusgabe::schreibeGanz(nach, QByteArrayView(puffer.data(), gelesen)))
                wirf(fehler, "write");
        }
    }
}

QString verschiebe(const QString &datei, const QString &quelle, const QStringList &ordner,
                   const std::function<void()> &nachDerKopie)
{
    const Deskriptor ziel = oeffneZiel(quelle, ordner);
    QString zielpfad = quelle;
    for (const QString &teil : ordner)
        zielpfad += u'/' + teil;
    const QByteArray von = pfad(datei);
    const QString name = QFileInfo(datei).fileName();
    bool kopieren = false;
    for (int n = 1; n <= maxNummer; ++n) {
        const QString kandidat = Dateiname::nummeriert(name, n);
        const QByteArray nach = pfad(kandidat);
        Umbenannt ergebnis = kopieren ? kopiereUndLoesche(von, ziel.fd(), nach, nachDerKopie)
                                      : benenneUm(von, ziel.fd(), nach);
        if (ergebnis == Umbenannt::andersWeg) {
            kopieren = true;
            ergebnis = kopiereUndLoesche(von, ziel.fd(), nach, nachDerKopie);
        }
        if (ergebnis == Umbenannt::ja)
            return zielpfad + u'/' + kandidat;
    }
    wirf(EEXIST, "no free name");
}

} // namespace quib::Verschieben
