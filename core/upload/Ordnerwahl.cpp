/*
 * Decides whether a folder may serve as a company folder, and copies outside files into one. Every
 * rule first passes its paths through normalisiert, so that links and "." or ".." cannot hide a
 * match, and then compares strings. syncDienst checks against a table of known sync folders,
 * konflikt against other companies' folders, and ungeeignet against system and home locations.
 * sende opens each source without blocking and copies it into a hidden ".teil" file in the target
 * folder. It then syncs and closes that file, and legeHin gives it the first free numbered name.
 */
#include "upload/Ordnerwahl.h"

#include "Deskriptor.h"
#include "upload/Dateiname.h"
#include "upload/Verschieben.h"

#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quib::Ordnerwahl {

namespace {

// One row of the sync table: a folder prefix and the service name reported for it.
struct Eintrag {
    QString pfad;
    QString name;
    bool auchOhneTrenner = false; // folders that carry an account suffix
};

// The added slash keeps "/a/bc" from counting as inside "/a/b".
bool liegtIn(const QString &p, const QString &t)
{
    return p == t || p.startsWith(t + u'/');
}

[[noreturn]] void wirf(int fehler, const char *was)
{
    throw std::system_error(fehler, std::generic_category(), was);
}

// Moves the finished copy to the first free name; never replaces.
QString legeHin(const QByteArray &teil, const QString &ordner, const QString &name)
{
    // Once this many names are taken, the search ends with EEXIST.
    constexpr int maxNummer = 100000;
    for (int n = 1; n <= maxNummer; ++n) {
        const QString ziel = ordner + u'/' + Dateiname::nummeriert(name, n);
        const QByteArray zielPfad = QFile::encodeName(ziel);
        // RENAME_NOREPLACE makes the kernel fail with EEXIST when the name is taken, so a file
        // that appears between two tries is never overwritten.
        int ergebnis = ::renameat2(AT_FDCWD, teil.constData(), AT_FDCWD, zielPfad.constData(), RENAME_NOREPLACE);
        // link(2) also fails with EEXIST on a taken name, so the fallback keeps the no-replace
        // rule; the temporary name is removed only after the link succeeded.
        if (ergebnis != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without a refusing rename: a hard link refuses too.
            ergebnis = ::link(teil.constData(), zielPfad.constData());
            if (ergebnis == 0)
                ::unlink(teil.constData());
        }
        if (ergebnis == 0)
            return ziel;
        // A taken name moves on to the next number; any other error ends the search.
        if (errno != EEXIST)
            wirf(errno, "rename");
    }
    wirf(EEXIST, "rename");
}

} // namespace

Sendefehler::Sendefehler(int fehlernummer, QString datei)
    : std::system_error(fehlernummer, std::generic_category(), "copy"), datei_(std::move(datei))
{
}

QString standardLaufzeit()
{
    // Empty when the variable is unset or set to an empty value.
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

QString normalisiert(const QString &pfad)
{
    // A relative path is first made absolute against the current working directory.
    const QString sauber = QDir::cleanPath(QDir::isAbsolutePath(pfad) ? pfad : QDir::current().absoluteFilePath(pfad));
    // Resolve the longest part that exists; what follows it cannot hold links.
    QString vorn = sauber;
    QString rest;
    // Components are stripped from the end until one prefix exists. Example: if only "/home/a"
    // exists, "/home/a/neu/x" gives rest "neu/x" and the result is the canonical "/home/a" plus
    // "/neu/x".
    while (!vorn.isEmpty()) {
        const QString echt = QFileInfo(vorn).canonicalFilePath();
        if (!echt.isEmpty())
            return rest.isEmpty() ? echt : QDir::cleanPath(echt + u'/' + rest);
        const qsizetype schnitt = vorn.lastIndexOf(u'/');
        if (schnitt < 0)
            break;
        const QString letzter = vorn.mid(schnitt + 1);
        rest = rest.isEmpty() ? letzter : letzter + u'/' + rest;
        vorn = schnitt == 0 ? QStringLiteral("/") : vorn.left(schnitt);
    }
    return sauber;
}

std::optional<QString> syncDienst(const QString &ordner, const QString &home, const QString &laufzeit)
{
    const QString p = normalisiert(ordner);
    const QString h = normalisiert(home);
    // The first matching row wins; two folder names map to the same service.
    QList<Eintrag> tabelle{
        {h + QStringLiteral("/Nextcloud"), QStringLiteral("Nextcloud")},
        {h + QStringLiteral("/ownCloud"), QStringLiteral("ownCloud")},
        {h + QStringLiteral("/Dropbox"), QStringLiteral("Dropbox")},
        {h + QStringLiteral("/OneDrive"), QStringLiteral("OneDrive")},
        {h + QStringLiteral("/pCloudDrive"), QStringLiteral("pCloud")},
        {h + QStringLiteral("/MEGA"), QStringLiteral("MEGA")},
        {h + QStringLiteral("/Seafile"), QStringLiteral("Seafile")},
        {h + QStringLiteral("/SeaDrive"), QStringLiteral("Seafile")},
        {h + QStringLiteral("/Insync"), QStringLiteral("Google Drive"), true},
    };
    // The runtime mount rows are added only when a runtime folder is known.
    if (!laufzeit.isEmpty()) {
        const QString gvfs = normalisiert(laufzeit) + QStringLiteral("/gvfs/");
        tabelle.append({gvfs + QStringLiteral("google-drive:"), QStringLiteral("Google Drive"), true});
        tabelle.append({gvfs + QStringLiteral("onedrive:"), QStringLiteral("OneDrive"), true});
        tabelle.append({gvfs + QStringLiteral("dav:"), QStringLiteral("einem Cloud-Speicher"), true});
    }
    for (const Eintrag &e : tabelle) {
        // Rows with auchOhneTrenner match any path that begins with their prefix. The other rows
        // need the exact folder or a slash after it, so a sibling folder whose name merely begins
        // the same way is not matched.
        if (liegtIn(p, e.pfad) || (e.auchOhneTrenner && p.startsWith(e.pfad)))
            return e.name;
    }
    return std::nullopt;
}

std::optional<Firma> konflikt(const QString &ordner, const QList<Firma> &firmen)
{
    const QString p = normalisiert(ordner);
    for (const Firma &f : firmen) {
        const QString q = normalisiert(f.ordner);
        // Conflict means the chosen folder is the company folder or lies in it, or the company
        // folder lies in the chosen one. The root needs its own test, because "/" plus "/" would
        // demand a leading "//".
        if (liegtIn(p, q) || q.startsWith(p + u'/') || (p == QLatin1String("/") && q.startsWith(p)))
            return f;
    }
    return std::nullopt;
}

bool ungeeignet(const QString &ordner, const QString &home)
{
    const QString p = normalisiert(ordner);
    const QString h = normalisiert(home);
    // These folders are refused only as themselves; a folder below "/home", "/mnt" or "/media" can
    // still pass.
    const QStringList ganz{QStringLiteral("/"),     h,
                           QStringLiteral("/home"), QStringLiteral("/root"),
                           QStringLiteral("/usr"),  QStringLiteral("/etc"),
                           QStringLiteral("/var"),  QStringLiteral("/opt"),
                           QStringLiteral("/bin"),  QStringLiteral("/sbin"),
                           QStringLiteral("/lib"),  QStringLiteral("/boot"),
                           QStringLiteral("/srv"),  QStringLiteral("/media"),
                           QStringLiteral("/mnt"),  QStringLiteral("/run/media"),
                           h + QStringLiteral("/Downloads")};
    if (ganz.contains(p))
        return true;
    // Everything below these system roots is refused.
    for (const char *system : {"/usr/", "/etc/", "/var/", "/proc/", "/sys/", "/dev/", "/boot/", "/bin/", "/sbin/",
                               "/lib/"}) {
        if (p.startsWith(QLatin1String(system)))
            return true;
    }
    // Hidden folders at the top of the home folder hold programs' settings
    // and data, much as a library folder does elsewhere.
    if (h != QLatin1String("/") && p.startsWith(h + u'/'))
        return p.mid(h.size() + 1).startsWith(u'.');
    return false;
}

QStringList sende(const QStringList &dateien, const Firma &firma)
{
    QStringList kopien;
    for (const QString &datei : dateien) {
        const QByteArray quellPfad = QFile::encodeName(datei);
        // Non-blocking, so a named pipe among the files cannot hang the open.
        const int fd = ::open(quellPfad.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // errno is saved at once, before constructing the Deskriptor can change it.
        const int offenFehler = errno;
        Deskriptor quelle(fd);
        if (!quelle) {
            // Only a file that is not there is skipped; one that is there
            // and cannot be read is a failed copy.
            if (offenFehler == ENOENT || offenFehler == ENOTDIR || offenFehler == ELOOP)
                continue;
            throw Sendefehler(offenFehler, datei);
        }
        struct stat info {};
        if (::fstat(quelle.fd(), &info) != 0)
            throw Sendefehler(errno, datei);
        // Folders among the sources are skipped without an error.
        if (S_ISDIR(info.st_mode))
            continue;
        // A pipe, socket or device has no content to copy.
        if (!S_ISREG(info.st_mode))
            throw Sendefehler(EINVAL, datei);
        ::fcntl(quelle.fd(), F_SETFL, ::fcntl(quelle.fd(), F_GETFL) & ~O_NONBLOCK);

        // A leading dot hides the file and a UUID makes the name unique. The file sits inside the
        // target folder, so the final rename stays on one file system.
        const QByteArray teil = QFile::encodeName(
            firma.ordner + QStringLiteral("/.quib-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QStringLiteral(".teil"));
        // O_EXCL with O_NOFOLLOW never opens an existing file or follows a link at the temporary
        // name.
        Deskriptor ziel(::open(teil.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!ziel)
            throw Sendefehler(errno, datei);
        try {
            Verschieben::kopiereInhalt(quelle.fd(), ziel.fd());
            const struct timespec zeiten[2] = {info.st_atim, info.st_mtim};
            ::futimens(ziel.fd(), zeiten); // a courtesy, not a condition
            // The data is flushed before the rename, so the final name only appears once the
            // content has reached the disk.
            if (::fsync(ziel.fd()) != 0)
                wirf(errno, "fsync");
            if (ziel.schliesse() != 0)
                wirf(errno, "close");
            // Only the source's file name is used; its folder path is dropped.
            kopien.append(legeHin(teil, firma.ordner, QFileInfo(datei).fileName()));
        } catch (const std::system_error &fehler) {
            ::unlink(teil.constData());
            // System errors become a Sendefehler that carries the source path and keeps the error
            // number.
            throw Sendefehler(fehler.code().value(), datei);
        } catch (...) {
            ::unlink(teil.constData()); // no half copy stays, whatever failed
            throw;
        }
    }
    // Skipped sources are absent, so the list can be shorter than dateien.
    return kopien;
}

} // namespace quib::Ordnerwahl
