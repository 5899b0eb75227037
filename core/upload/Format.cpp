#include "upload/Format.h"

#include "EinAusgabe.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::Format {

namespace {

constexpr qint64 kopfLaenge = 16;
constexpr qint64 schwanzLaenge = 1024;
constexpr size_t hashStueck = 1024 * 1024;

// Up to `anzahl` bytes from `position`; empty when the read fails.
QByteArray liesAb(int fd, quint64 position, qint64 anzahl)
{
    return EinAusgabe::liesAb(fd, position, anzahl).value_or(QByteArray());
}

std::optional<quint64> groesseVon(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return std::nullopt;
    return quint64(info.st_size);
}

quint32 be32(const QByteArray &daten, qsizetype ab)
{
    quint32 wert = 0;
    for (qsizetype i = 0; i < 4; ++i)
        wert = (wert << 8) | quint8(daten[ab + i]);
    return wert;
}

quint64 be64(const QByteArray &daten, qsizetype ab)
{
    return (quint64(be32(daten, ab)) << 32) | be32(daten, ab + 4);
}

// The file must be a sequence of ISO base-media boxes, starting with an "ftyp"
// box of a HEIF brand, that ends exactly at the end of the file; a scan or
// copy that stopped half-way leaves the last box running past the end.
bool heicVollstaendig(int fd, quint64 groesse)
{
    static const std::array<QByteArrayView, 8> marken = {"heic", "heix", "heim", "heis",
                                                         "mif1", "msf1", "hevc", "hevx"};
    quint64 p = 0;
    bool erste = true;
    while (p < groesse) {
        const QByteArray kopf = liesAb(fd, p, 16);
        if (kopf.size() < 8)
            return false;
        const quint32 feld = be32(kopf, 0);
        quint64 box = feld;
        if (feld == 1) {
            if (kopf.size() != 16)
                return false;
            box = be64(kopf, 8);
        } else if (feld == 0) {
            box = groesse - p;
        }
        if (erste) {
            if (QByteArrayView(kopf).sliced(4, 4) != "ftyp" || kopf.size() < 12)
                return false;
            const QByteArrayView marke = QByteArrayView(kopf).sliced(8, 4);
            if (std::find(marken.begin(), marken.end(), marke) == marken.end())
                return false;
            erste = false;
        }
        if (box < 8)
            return false;
        // A box running past the end (also one so large that p + box would
        // wrap around) leaves the file incomplete.
        if (box > groesse - p)
            return false;
        p += box;
    }
    return p == groesse;
}

// Lets QXmlStreamReader read the descriptor with pread, so the caller's file
// offset stays where it was and the reader knows where the document ends.
class PreadGeraet : public QIODevice {
public:
    PreadGeraet(int fd, quint64 groesse) : fd_(fd), groesse_(qint64(groesse)) {}
    qint64 size() const override { return groesse_; }

protected:
    qint64 readData(char *daten, qint64 hoechstens) override
    {
        for (;;) {
            const ssize_t n = ::pread(fd_, daten, size_t(hoechstens), off_t(pos()));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    int fd_;
    qint64 groesse_;
};

// Well-formed XML. QXmlStreamReader reads no external entities at all and has
// no network access, and it caps internal entity expansion.
bool xmlVollstaendig(int fd, quint64 groesse)
{
    PreadGeraet geraet(fd, groesse);
    if (!geraet.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader leser(&geraet);
    while (!leser.atEnd())
        leser.readNext();
    return !leser.hasError();
}

bool endetMit(const QByteArray &daten, QByteArrayView ende)
{
    return daten.size() >= ende.size() && QByteArrayView(daten).last(ende.size()) == ende;
}

struct EvpFrei {
    void operator()(EVP_MD_CTX *kontext) const { EVP_MD_CTX_free(kontext); }
};

} // namespace

Deskriptor oeffne(const QString &pfad)
{
    const QByteArray lokal = QFile::encodeName(pfad);
    // Looking first keeps FIFOs and device nodes from being opened at all
    // (opening a FIFO would release a writer waiting on the other side).
    struct stat info {};
    if (::lstat(lokal.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    Deskriptor fd(::open(lokal.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The path may have been swapped between lstat and open.
    if (!fd || !groesseVon(fd.fd()))
        return {};
    return fd;
}

bool lesesperre(int fd)
{
    if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return false;
    ::flock(fd, LOCK_UN);
    return true;
}

bool lesesperre(const QString &pfad)
{
    const Deskriptor fd = oeffne(pfad);
    return fd && lesesperre(fd.fd());
}

bool vollstaendig(int fd, Dateiart art)
{
    const std::optional<quint64> groesse = fd < 0 ? std::nullopt : groesseVon(fd);
    if (!groesse || *groesse == 0)
        return false;

    if (art == Dateiart::xml)
        return xmlVollstaendig(fd, *groesse);
    if (art == Dateiart::heic)
        return heicVollstaendig(fd, *groesse);

    const QByteArray kopf = liesAb(fd, 0, kopfLaenge);
    const qint64 n = qint64(std::min<quint64>(*groesse, schwanzLaenge));
    QByteArray schwanz = liesAb(fd, *groesse - quint64(n), n);

    switch (art.fall()) {
    case Dateiart::pdf:
        return kopf.startsWith("%PDF-") && schwanz.contains("%%EOF");
    case Dateiart::jpg:
        // Some scanners pad the file with zero bytes after the end marker.
        while (!schwanz.isEmpty() && schwanz.back() == '\0')
            schwanz.chop(1);
        return kopf.startsWith("\xFF\xD8") && endetMit(schwanz, "\xFF\xD9");
    case Dateiart::png:
        return kopf.startsWith(QByteArrayView("\x89PNG\r\n\x1A\n", 8))
            && endetMit(schwanz, QByteArrayView("IEND\xAE\x42\x60\x82", 8));
    case Dateiart::xml:
    case Dateiart::heic:
        break;
    }
    return false;
}

bool vollstaendig(const QString &pfad, Dateiart art)
{
    const Deskriptor fd = oeffne(pfad);
    return fd && vollstaendig(fd.fd(), art);
}

std::optional<QString> sha256(int fd)
{
    if (fd < 0 || !groesseVon(fd))
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, EvpFrei> kontext(EVP_MD_CTX_new());
    if (!kontext || EVP_DigestInit_ex(kontext.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<unsigned char[]> puffer(new unsigned char[hashStueck]);
    off_t position = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, puffer.get(), hashStueck, position);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A fingerprint of half a file would be taken for the file's own.
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(kontext.get(), puffer.get(), size_t(n)) != 1)
            return std::nullopt;
        position += n;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int laenge = 0;
    if (EVP_DigestFinal_ex(kontext.get(), digest, &laenge) != 1 || laenge != 32)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), laenge).toHex());
}

std::optional<QString> sha256(const QString &pfad)
{
    const Deskriptor fd = oeffne(pfad);
    if (!fd)
        return std::nullopt;
    return sha256(fd.fd());
}

} // namespace quib::Format
