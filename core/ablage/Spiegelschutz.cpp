#include "ablage/Spiegelschutz.h"

#include "Text.h"
#include "ablage/Ordnung.h"
#include "ablage/Pfadname.h"

#include <QFile>
#include <QByteArrayView>

#include <cerrno>
#include <cmath>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
// entries away while it goes through them. None when the folder cannot be read.
std::optional<std::vector<Eintrag>> liste(int ordnerFd)
{
    const int kopie = ::openat(ordnerFd, ".", ordnerLesen);
    if (kopie < 0)
        return std::nullopt;
    DIR *ordner = ::fdopendir(kopie);
    if (!ordner) {
        ::close(kopie);
        return std::nullopt;
    }
    std::vector<Eintrag> eintraege;
    while (const dirent *e = ::readdir(ordner)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        eintraege.push_back({QByteArray(e->d_name), e->d_type});
    }
    ::closedir(ordner);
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

Deskriptor oeffneWurzel(const Spiegelzugriff &zugriff, const QString &wurzel)
{
    return Deskriptor(::openat(zugriff.fd(), QFile::encodeName(wurzel).constData(), ordnerLesen));
}

void schuetzeOrdner(int fd, bool an, int tiefe)
{
    if (!an)
        Spiegelzugriff::entsperreFd(fd, true);
    if (tiefe < maxTiefe) {
        if (const auto eintraege = liste(fd)) {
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

// Relative path of an entry as text; none when its bytes are no valid UTF-8
// (such a name was never written by the mirror).
std::optional<QString> alsText(const QByteArray &name)
{
    if (!QByteArrayView(name).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(name);
}

struct Pruefung {
    const Spiegelzugriff &zugriff;
    Spiegel::Merkliste &merk;
    QSet<QString> *vorhanden;
    Deskriptor upload; // opened on first use

    void bleibt(const QString &pfad)
    {
        if (vorhanden)
            vorhanden->insert(pfad);
    }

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

    void fremd(int ordnerFd, const QString &pfad, const Eintrag &e, unsigned char typ)
    {
        if (typ == DT_REG) {
            const Deskriptor datei(::openat(ordnerFd, e.name.constData(),
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (datei)
                Spiegelzugriff::entsperreFd(datei.fd(), false);
        }
        if (!insUpload(ordnerFd, e) && !pfad.isEmpty())
            bleibt(pfad);
    }

    // `ordnerPfad` is empty when the folder's path is no text.
    void datei(int ordnerFd, const QString &ordnerPfad, const Eintrag &e, unsigned char typ)
    {
        const auto name = ordnerPfad.isEmpty() ? std::nullopt : alsText(e.name);
        const QString pfad = name ? ordnerPfad + QLatin1Char('/') + *name : QString();
        if (e.name == dsStore) {
            if (name)
                bleibt(pfad);
            return;
        }
        const auto m = name && Ordnung::komponiert(pfad) == pfad ? merk.find(pfad) : merk.end();
        if (m == merk.end()) {
            fremd(ordnerFd, pfad, e, typ);
            return;
        }
        if (typ != DT_REG) {
            // The mirror writes regular files only: whatever replaced one is
            // somebody else's and is kept.
            merk.erase(m);
            fremd(ordnerFd, pfad, e, typ);
            return;
        }
        struct stat info {};
        if (::fstatat(ordnerFd, e.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            bleibt(pfad);
            return;
        }
        const Stempel s{static_cast<qint64>(info.st_size),
                        static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9};
        if (m->groesse) {
            const bool geaendert = s.groesse != *m->groesse || (m->zeit && std::fabs(s.zeit - *m->zeit) > 2.0);
            if (!geaendert) {
                bleibt(pfad);
                return;
            }
            const Deskriptor d(::openat(ordnerFd, e.name.constData(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (d)
                Spiegelzugriff::entsperreFd(d.fd(), false);
            if (::unlinkat(ordnerFd, e.name.constData(), 0) != 0)
                bleibt(pfad);
            merk.erase(m);
            return;
        }
        bleibt(pfad);
        m->groesse = s.groesse;
        m->zeit = s.zeit;
        const Deskriptor d(::openat(ordnerFd, e.name.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (d)
            Spiegelzugriff::sperreFd(d.fd());
    }

    void ordner(int fd, const QString &pfad, int tiefe)
    {
        const auto eintraege = liste(fd);
        if (!eintraege)
            return;
        for (const Eintrag &e : *eintraege) {
            const unsigned char typ = typVon(fd, e);
            if (typ == DT_DIR) {
                if (tiefe >= maxTiefe)
                    continue;
                const Deskriptor kind(::openat(fd, e.name.constData(), ordnerLesen));
                // A folder whose name is no text cannot hold mirrored files;
                // its files are still foreign and are moved out.
                const auto name = pfad.isEmpty() ? std::nullopt : alsText(e.name);
                const QString kindPfad = name ? pfad + QLatin1Char('/') + *name : QString();
                if (!kindPfad.isEmpty()) {
                    bleibt(kindPfad);
                    // The mirror writes regular files only: a folder where
                    // one was is somebody else's and must never be moved,
                    // replaced or linked as a document.
                    merk.remove(kindPfad);
                }
                if (kind)
                    ordner(kind.fd(), kindPfad, tiefe + 1);
            } else if (typ == DT_REG || typ == DT_LNK) {
                datei(fd, pfad, e, typ);
            } else if (const auto name = pfad.isEmpty() ? std::nullopt : alsText(e.name); name) {
                // Not checked, but there all the same.
                bleibt(pfad + QLatin1Char('/') + *name);
            }
        }
    }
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

void pruefe(const Spiegelzugriff &zugriff, Spiegel::Merkliste &merk, QSet<QString> *vorhanden)
{
    Pruefung p{zugriff, merk, vorhanden, {}};
    for (const QString &wurzel : Spiegel::spiegelOrdner) {
        const Deskriptor fd = oeffneWurzel(zugriff, wurzel);
        if (!fd)
            continue;
        p.bleibt(wurzel);
        p.ordner(fd.fd(), wurzel, 1);
    }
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
