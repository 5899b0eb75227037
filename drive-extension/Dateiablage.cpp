/*
 * Writes files so that readers see them whole or not at all. Each writer fills a hidden, prefixed
 * temporary file in the target folder through a callback, sets its mode, syncs and closes it, then
 * renames it onto the final name. The Vorlaeufig guard unlinks the temporary file on every
 * throwing path until behalte disarms it. legeVor and legeHin expose the two halves separately,
 * and raeumeAuf sweeps leftovers by the shared prefix.
 */
#include "Dateiablage.h"

#include "Deskriptor.h"
#include "EinAusgabe.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::Dateiablage {

namespace {

// Size of each read in kopiereInhalt: 1 MiB.
constexpr qint64 block = 1024 * 1024;
// Shared by vorlaeufig and raeumeAuf; the sweep finds only names that start with this prefix.
const QString vorlaeufigPraefix = QStringLiteral(".quib-schreiben-");

[[noreturn]] void wirf(int fehlernummer, const char *was)
{
    throw std::system_error(fehlernummer, std::generic_category(), was);
}

// The temporary file is removed unless it was renamed into place.
class Vorlaeufig {
public:
    explicit Vorlaeufig(QByteArray pfad) : pfad_(std::move(pfad)) {}
    Vorlaeufig(const Vorlaeufig &) = delete;
    Vorlaeufig &operator=(const Vorlaeufig &) = delete;
    ~Vorlaeufig()
    {
        if (!pfad_.isEmpty())
            ::unlink(pfad_.constData());
    }
    void behalte() { pfad_.clear(); }

private:
    QByteArray pfad_;
};

// The content under a hidden temporary name in `ordner`, synced; its path.
QString vorlaeufig(const QString &ordner, mode_t modus, const std::function<int(int)> &fuelle)
{
    QByteArray vorlage = QFile::encodeName(ordner + QLatin1Char('/') + vorlaeufigPraefix) + "XXXXXX";
    // mkostemp replaces the six X with a unique suffix and creates the file exclusively; O_CLOEXEC
    // keeps the descriptor out of executed child processes.
    Deskriptor datei(::mkostemp(vorlage.data(), O_CLOEXEC));
    if (!datei)
        wirf(errno, "Temporäre Datei anlegen");
    // Armed only once the file exists; any throw below unlinks it.
    Vorlaeufig aufraeumen(vorlage);

    if (const int fehler = fuelle(datei.fd()))
        wirf(fehler, "Datei schreiben");
    // mkostemp creates the file with mode 0600, so the requested mode is set explicitly.
    if (::fchmod(datei.fd(), modus) != 0)
        wirf(errno, "Dateirechte setzen");
    // The content reaches the disk before the rename can make the name visible.
    if (::fsync(datei.fd()) != 0)
        wirf(errno, "Datei sichern");
    // A close can report a deferred write error, so its result counts too.
    if (datei.schliesse() != 0)
        wirf(errno, "Datei schließen");
    // From here the caller owns the temporary file and must rename or remove it.
    aufraeumen.behalte();
    return QFile::decodeName(vorlage);
}

void lege(const QString &ordner, const QString &name, mode_t modus, Ziel ziel,
          const std::function<int(int)> &fuelle)
{
    legeHin(vorlaeufig(ordner, modus, fuelle), ordner, name, ziel);
}

} // namespace

void schreibe(const QString &ordner, const QString &name, QByteArrayView daten, mode_t modus, Ziel ziel)
{
    lege(ordner, name, modus, ziel, [daten](int fd) { return EinAusgabe::schreibeGanz(fd, daten); });
}

void kopiere(int quelle, const QString &ordner, const QString &name, mode_t modus, Ziel ziel)
{
    lege(ordner, name, modus, ziel, [quelle](int fd) { return kopiereInhalt(quelle, fd); });
}

QString legeVor(int quelle, const QString &ordner, mode_t modus)
{
    return vorlaeufig(ordner, modus, [quelle](int fd) { return kopiereInhalt(quelle, fd); });
}

void legeHin(const QString &pfad, const QString &ordner, const QString &name, Ziel ziel)
{
    const QByteArray vorher = QFile::encodeName(pfad);
    // legeHin consumes the temporary file either way: renamed on success, unlinked on failure.
    Vorlaeufig aufraeumen(vorher);
    const QByteArray endgueltig = QFile::encodeName(ordner) + '/' + QFile::encodeName(name);
    // rename replaces an existing target atomically; renameat2 with RENAME_NOREPLACE fails with
    // EEXIST instead; AT_FDCWD resolves relative paths against the working directory.
    const int ergebnis = ziel == Ziel::ersetzen
        ? ::rename(vorher.constData(), endgueltig.constData())
        : ::renameat2(AT_FDCWD, vorher.constData(), AT_FDCWD, endgueltig.constData(), RENAME_NOREPLACE);
    if (ergebnis != 0)
        wirf(errno, "Datei an ihren Platz legen");
    aufraeumen.behalte();
}

void raeumeAuf(const QString &ordner)
{
    const QFileInfoList reste = QDir(ordner).entryInfoList({vorlaeufigPraefix + QLatin1Char('*')},
                                                           QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &rest : reste)
        ::unlink(QFile::encodeName(rest.absoluteFilePath()).constData());
}

int kopiereInhalt(int quelle, int ziel)
{
    quint64 position = 0;
    for (;;) {
        const std::optional<QByteArray> stueck = EinAusgabe::liesAb(quelle, position, block);
        // A failed read that left errno at 0 still reports EIO, so a failure never returns 0.
        if (!stueck)
            return errno != 0 ? errno : EIO;
        // An empty chunk marks the end of the file.
        if (stueck->isEmpty())
            return 0;
        if (const int fehler = EinAusgabe::schreibeGanz(ziel, *stueck))
            return fehler;
        position += quint64(stueck->size());
    }
}

} // namespace quib::Dateiablage
