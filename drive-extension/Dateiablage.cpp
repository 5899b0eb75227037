#include "Dateiablage.h"

#include "Deskriptor.h"
#include "EinAusgabe.h"

#include <QByteArray>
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

constexpr qint64 block = 1024 * 1024;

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

void lege(const QString &ordner, const QString &name, mode_t modus, Ziel ziel,
          const std::function<int(int)> &fuelle)
{
    const QByteArray verzeichnis = QFile::encodeName(ordner);
    QByteArray vorlage = verzeichnis + "/.quib-schreiben-XXXXXX";
    Deskriptor datei(::mkostemp(vorlage.data(), O_CLOEXEC));
    if (!datei)
        wirf(errno, "Temporäre Datei anlegen");
    Vorlaeufig aufraeumen(vorlage);

    if (const int fehler = fuelle(datei.fd()))
        wirf(fehler, "Datei schreiben");
    if (::fchmod(datei.fd(), modus) != 0)
        wirf(errno, "Dateirechte setzen");
    if (::fsync(datei.fd()) != 0)
        wirf(errno, "Datei sichern");
    if (datei.schliesse() != 0)
        wirf(errno, "Datei schließen");

    const QByteArray endgueltig = verzeichnis + '/' + QFile::encodeName(name);
    const int ergebnis = ziel == Ziel::ersetzen
        ? ::rename(vorlage.constData(), endgueltig.constData())
        : ::renameat2(AT_FDCWD, vorlage.constData(), AT_FDCWD, endgueltig.constData(), RENAME_NOREPLACE);
    if (ergebnis != 0)
        wirf(errno, "Datei an ihren Platz legen");
    aufraeumen.behalte();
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

int kopiereInhalt(int quelle, int ziel)
{
    quint64 position = 0;
    for (;;) {
        const std::optional<QByteArray> stueck = EinAusgabe::liesAb(quelle, position, block);
        if (!stueck)
            return errno != 0 ? errno : EIO;
        if (stueck->isEmpty())
            return 0;
        if (const int fehler = EinAusgabe::schreibeGanz(ziel, *stueck))
            return fehler;
        position += quint64(stueck->size());
    }
}

} // namespace quib::Dateiablage
