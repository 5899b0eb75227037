#include "ablage/Spiegelschutz.h"

#include "Text.h"
#include "ablage/Ordnung.h"
#include "ablage/Pfadname.h"

#include <QFile>
#include <QByteArrayView>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quib::Spiegelschutz {

namespace {

constexpr int ordnerLesen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper than any mirror folder; a bound on open descriptors for folder
// trees someone else built below the roots.
constexpr int maxTiefe = 128;
// Tries of free names in "Upload" before the file waits for the next round.
constexpr int maxNummer = 100000;

const QByteArray dsStore = QByteArrayLiteral(".DS_Store");

struct Eintrag {
    QByteArray name;
    unsigned char typ = DT_UNKNOWN;
};

// The entries of a folder, read in full first, so that the caller may move
// entries away while it goes through them; with `nurOrdner`, only those that
// are or may be folders. None when the folder cannot be read.
std::optional<std::vector<Eintrag>> liste(int ordnerFd, bool nurOrdner = false)
{
    const int kopie = ::openat(ordnerFd, ".", ordnerLesen);
    if (kopie < 0)
        return std::nullopt;
    // Once opened, the stream owns the descriptor and closes it with itself.
    const std::unique_ptr<DIR, int (*)(DIR *)> ordner(::fdopendir(kopie), ::closedir);
    if (!ordner) {
        ::close(kopie);
        return std::nullopt;
    }
    std::vector<Eintrag> eintraege;
    while (const dirent *e = ::readdir(ordner.get())) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        if (nurOrdner && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)
            continue;
        eintraege.push_back({QByteArray(e->d_name), e->d_type});
    }
    return eintraege;
}

unsigned char typVon(int ordnerFd, const Eintrag &e)
{
    if (e.typ != DT_UNKNOWN)
        return e.typ;
    struct stat info {};
    if (::fstatat(ordnerFd, e.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    if (S_ISDIR(info.st_mode))
        return DT_DIR;
    if (S_ISREG(info.st_mode))
        return DT_REG;
    if (S_ISLNK(info.st_mode))
        return DT_LNK;
    return DT_UNKNOWN;
}

// The root as the company folder holds it, in whichever canonically
// equivalent form its name was written.
Deskriptor oeffneWurzel(const Spiegelzugriff &zugriff, const QString &wurzel)
{
    return zugriff.oeffneOrdner(wurzel);
}

// On these file systems a folder's link count is 2 plus its sub-folders, so
// a folder with a count of 2 has none; elsewhere (btrfs, network and FUSE
// file systems) the count says nothing and every folder is read.
bool ohneUnterordner(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    const auto art = static_cast<unsigned long>(fs.f_type);
    if (art != EXT4_SUPER_MAGIC && art != XFS_SUPER_MAGIC && art != TMPFS_MAGIC)
        return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_nlink == 2;
}

void schuetzeOrdner(int fd, bool an, int tiefe)
{
    if (!an)
        Spiegelzugriff::entsperreFd(fd, true);
    // Month folders hold the files and no folders: they need not be read.
    if (tiefe < maxTiefe && !ohneUnterordner(fd)) {
        if (const auto eintraege = liste(fd, true)) {
            for (const Eintrag &e : *eintraege) {
                if (typVon(fd, e) != DT_DIR)
                    continue;
                const Deskriptor kind(::openat(fd, e.name.constData(), ordnerLesen));
                if (kind)
                    schuetzeOrdner(kind.fd(), an, tiefe + 1);
            }
        }
    }
    if (an)
        ::fchmod(fd, 0555);
}

// Appends a name to a relative path as text; false when its bytes are no
// valid UTF-8 (such a name was never written by the mirror). Plain ASCII
// names, the usual case, go in without a conversion of their own.
bool haengeAn(QString &pfad, const QByteArray &name)
{
    const bool ascii = std::all_of(name.cbegin(), name.cend(), [](char c) { return static_cast<signed char>(c) >= 0; });
    if (ascii) {
        pfad.append(QLatin1StringView(name));
        return true;
    }
    if (!QByteArrayView(name).isValidUtf8())
        return false;
    pfad.append(QString::fromUtf8(name));
    return true;
}

struct Pruefung {
    const Spiegelzugriff &zugriff;
    Spiegel::Merkliste &merk;
    QSet<QString> *fehlend;
    // Records whose path the walk found, collected only for `fehlend`.
    std::vector<QString> gesehen;
    Deskriptor upload; // opened on first use

    // Looks without detaching `merk`: an unchanged list stays shared with
    // the state it came from.
    Spiegel::Merkliste::const_iterator merkVon(const QString &pfad) const
    {
        return Ordnung::istKomponiert(pfad) ? merk.constFind(pfad) : merk.cend();
    }

    void gefunden(Spiegel::Merkliste::const_iterator m)
    {
        if (fehlend && m != merk.cend())
            gesehen.push_back(m.key());
    }

    // The record as a changeable entry (detaches once, on the first change).
    Spiegel::Merkliste::iterator aendere(Spiegel::Merkliste::const_iterator m) { return merk.find(m.key()); }

    // Into "Upload" under the first free name; on failure the file stays
    // (false).
    bool insUpload(int ordnerFd, const Eintrag &e)
    {
        if (!upload)
            upload = zugriff.oeffneOrdner(Spiegel::uploadOrdner, true);
        if (!upload)
            return false;
        for (int n = 1; n <= maxNummer; ++n) {
            const int fehler = Spiegelzugriff::bewegeFd(ordnerFd, e.name, upload.fd(), nummeriert(e.name, n));
            if (fehler != EEXIST)
                return fehler == 0;
        }
        return false;
    }

    void fremd(int ordnerFd, const Eintrag &e, unsigned char typ)
    {
        if (typ == DT_REG) {
            const Deskriptor datei(::openat(ordnerFd, e.name.constData(),
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (datei)
                Spiegelzugriff::entsperreFd(datei.fd(), false);
        }
        insUpload(ordnerFd, e);
    }

    // `pfad` is the entry's relative path, or empty when it is no text.
    void datei(int ordnerFd, const QString &pfad, const Eintrag &e, unsigned char typ)
    {
        const auto m = pfad.isEmpty() ? merk.cend() : merkVon(pfad);
        if (e.name == dsStore) {
            // Never checked or moved, but there all the same.
            gefunden(m);
            return;
        }
        if (m == merk.cend()) {
            fremd(ordnerFd, e, typ);
            return;
        }
        if (typ != DT_REG) {
            // The mirror writes regular files only: whatever replaced one is
            // somebody else's and is kept.
            merk.erase(aendere(m));
            fremd(ordnerFd, e, typ);
            return;
        }
        struct stat info {};
        if (::fstatat(ordnerFd, e.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            gefunden(m);
            return;
        }
        const Stempel s{static_cast<qint64>(info.st_size),
                        static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9};
        if (m->groesse) {
            if (unveraendert(*m, s)) {
                gefunden(m);
                return;
            }
            const Deskriptor d(::openat(ordnerFd, e.name.constData(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (d)
                Spiegelzugriff::entsperreFd(d.fd(), false);
            ::unlinkat(ordnerFd, e.name.constData(), 0);
            merk.erase(aendere(m));
            return;
        }
        const auto neu = aendere(m);
        neu->groesse = s.groesse;
        neu->zeit = s.zeit;
        gefunden(neu);
        const Deskriptor d(::openat(ordnerFd, e.name.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (d)
            Spiegelzugriff::sperreFd(d.fd());
    }

    // `pfad` is empty when the folder's path is no text.
    void ordner(int fd, const QString &pfad, int tiefe)
    {
        const auto eintraege = liste(fd);
        if (!eintraege)
            return;
        // One buffer for the paths of all entries of this folder.
        QString kind = pfad;
        kind.reserve(pfad.size() + 1 + Pfadname::maxBytes);
        kind.append(QLatin1Char('/'));
        const qsizetype basis = kind.size();
        for (const Eintrag &e : *eintraege) {
            const unsigned char typ = typVon(fd, e);
            kind.truncate(basis);
            const bool alsText = !pfad.isEmpty() && haengeAn(kind, e.name);
            const QString &kindPfad = alsText ? kind : leer;
            if (typ == DT_DIR) {
                if (tiefe >= maxTiefe)
                    continue;
                const Deskriptor unter(::openat(fd, e.name.constData(), ordnerLesen));
                // The mirror writes regular files only: a folder where one
                // was is somebody else's and must never be moved, replaced
                // or linked as a document. A folder whose name is no text
                // cannot hold mirrored files; its files are still foreign
                // and are moved out.
                if (const auto m = alsText ? merkVon(kindPfad) : merk.cend(); m != merk.cend())
                    merk.erase(aendere(m));
                if (unter)
                    ordner(unter.fd(), kindPfad, tiefe + 1);
            } else if (typ == DT_REG || typ == DT_LNK) {
                datei(fd, kindPfad, e, typ);
            } else if (alsText) {
                // Not checked, but there all the same.
                gefunden(merkVon(kindPfad));
            }
        }
    }

    inline static const QString leer;
};

} // namespace

QByteArray nummeriert(const QByteArray &name, int n)
{
    if (n <= 1)
        return name;
    const QByteArray zusatz = " (" + QByteArray::number(n) + ")";
    const qsizetype punkt = name.lastIndexOf('.');
    QByteArray stamm = punkt > 0 ? name.left(punkt) : name;
    QByteArray endung = punkt > 0 ? name.mid(punkt) : QByteArray();
    if (endung.size() > 32) {
        stamm = name;
        endung.clear();
    }
    const qsizetype platz = Pfadname::maxBytes - zusatz.size() - endung.size();
    if (stamm.size() > platz) {
        qsizetype schnitt = platz;
        // Never cut inside a UTF-8 sequence.
        while (schnitt > 0 && (static_cast<unsigned char>(stamm.at(schnitt)) & 0xC0) == 0x80)
            --schnitt;
        stamm.truncate(schnitt);
    }
    return stamm + zusatz + endung;
}

void ordnerSchutz(const Spiegelzugriff &zugriff, bool an)
{
    for (const QString &wurzel : Spiegel::spiegelOrdner) {
        const Deskriptor fd = oeffneWurzel(zugriff, wurzel);
        if (fd)
            schuetzeOrdner(fd.fd(), an, 0);
    }
}

void pruefe(const Spiegelzugriff &zugriff, Spiegel::Merkliste &merk, QSet<QString> *fehlend)
{
    Pruefung p{zugriff, merk, fehlend, {}, {}};
    if (fehlend)
        p.gesehen.reserve(static_cast<std::size_t>(merk.size()));
    for (const QString &wurzel : Spiegel::spiegelOrdner) {
        const Deskriptor fd = oeffneWurzel(zugriff, wurzel);
        if (fd)
            p.ordner(fd.fd(), wurzel, 1);
    }
    if (!fehlend)
        return;
    fehlend->clear();
    // Every record was found once at most: as many found as there are
    // records means none is missing, the usual case.
    if (p.gesehen.size() == static_cast<std::size_t>(merk.size()))
        return;
    const QSet<QString> da(p.gesehen.cbegin(), p.gesehen.cend());
    for (auto it = merk.cbegin(); it != merk.cend(); ++it) {
        if (!da.contains(it.key()))
            fehlend->insert(it.key());
    }
}

bool unveraendert(const Spiegel::Merk &merk, const Stempel &s)
{
    return merk.groesse && s.groesse == *merk.groesse && (!merk.zeit || std::fabs(s.zeit - *merk.zeit) <= 2.0);
}

void raeumeLeereOrdner(const Spiegelzugriff &zugriff, const QString &start)
{
    QStringList teile = start.split(QLatin1Char('/'));
    if (start.isEmpty() || !Spiegel::spiegelOrdner.contains(teile.first()))
        return;
    while (teile.size() > 1) {
        const QString name = teile.takeLast();
        const Deskriptor eltern = zugriff.oeffneOrdner(teile.join(QLatin1Char('/')));
        if (!eltern || !Pfadname::istSicher(name))
            return;
        const QByteArray n = QFile::encodeName(name);
        {
            const Deskriptor ordner(::openat(eltern.fd(), n.constData(), ordnerLesen));
            if (!ordner)
                return;
            const auto eintraege = liste(ordner.fd());
            if (!eintraege)
                return;
            for (const Eintrag &e : *eintraege) {
                if (e.name != dsStore)
                    return;
            }
            if (!eintraege->empty())
                ::unlinkat(ordner.fd(), dsStore.constData(), 0);
        }
        ::unlinkat(eltern.fd(), n.constData(), AT_REMOVEDIR);
    }
}

void gibFrei(const Spiegelzugriff &zugriff)
{
    ordnerSchutz(zugriff, false);
    const std::function<void(int, int)> gehe = [&gehe](int fd, int tiefe) {
        const auto eintraege = liste(fd);
        if (!eintraege)
            return;
        for (const Eintrag &e : *eintraege) {
            const unsigned char typ = typVon(fd, e);
            if (typ != DT_DIR && typ != DT_REG)
                continue;
            const Deskriptor d(::openat(fd, e.name.constData(),
                                        typ == DT_DIR ? ordnerLesen
                                                      : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (!d)
                continue;
            struct stat info {};
            if (::fstat(d.fd(), &info) != 0 || S_ISDIR(info.st_mode) != (typ == DT_DIR))
                continue;
            Spiegelzugriff::entsperreFd(d.fd(), typ == DT_DIR);
            if (typ == DT_DIR && tiefe < maxTiefe)
                gehe(d.fd(), tiefe + 1);
        }
    };
    for (const QString &wurzel : Spiegel::spiegelOrdner) {
        const Deskriptor fd = oeffneWurzel(zugriff, wurzel);
        if (fd)
            gehe(fd.fd(), 1);
    }
}

} // namespace quib::Spiegelschutz
