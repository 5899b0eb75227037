#include "upload/Format.h"

#include "EinAusgabe.h"
#include "upload/Pruefsumme.h"

#include <QByteArray>
#include <QFile>

#include <expat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <fcntl.h>
#include <iconv.h>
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

// Deeper nesting than any invoice format needs is judged incomplete: the
// parser keeps one record per open element, so without a bound a file of
// nothing but opening tags would cost memory many times its size.
constexpr int xmlTiefeHoechstens = 1024;
constexpr size_t xmlStueck = 64 * 1024;

struct XmlTiefe {
    XML_Parser parser;
    int tiefe = 0;
};

void XMLCALL xmlAnfang(void *daten, const XML_Char *, const XML_Char **)
{
    auto *t = static_cast<XmlTiefe *>(daten);
    if (++t->tiefe > xmlTiefeHoechstens)
        XML_StopParser(t->parser, XML_FALSE);
}

void XMLCALL xmlEnde(void *daten, const XML_Char *)
{
    --static_cast<XmlTiefe *>(daten)->tiefe;
}

struct IconvZu {
    iconv_t cd;
    explicit IconvZu(iconv_t offen) : cd(offen) {}
    ~IconvZu()
    {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
    IconvZu(const IconvZu &) = delete;
    IconvZu &operator=(const IconvZu &) = delete;
};

// Expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself. Invoices are
// also written in other one-byte encodings (windows-1252, ISO-8859-15); those
// get their byte table from iconv. A byte that is no character of its own in
// the encoding (the lead byte of a multi-byte one, an unassigned code) is
// invalid, so such a file is not judged complete.
int XMLCALL xmlFremdeKodierung(void *, const XML_Char *name, XML_Encoding *info)
{
    const IconvZu wandler(iconv_open("WCHAR_T", name));
    if (wandler.cd == iconv_t(-1))
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 256; ++byte) {
        char ein = char(byte);
        char *einZeiger = &ein;
        size_t einRest = 1;
        wchar_t aus = 0;
        char *ausZeiger = reinterpret_cast<char *>(&aus);
        size_t ausRest = sizeof aus;
        iconv(wandler.cd, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(wandler.cd, &einZeiger, &einRest, &ausZeiger, &ausRest);
        info->map[byte] = r != size_t(-1) && einRest == 0 && ausRest == 0 ? int(aus) : -1;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct ExpatFrei {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Well-formed XML, read with pread so the caller's file offset stays where it
// was. Expat takes time linear in the file (attributes of one element are
// checked for duplicates through a table, not pairwise). Without namespace
// processing a prefix need not be declared; with no handler for them,
// external entities and the external DTD are never read, and expat caps the
// expansion of internal entities.
bool xmlVollstaendig(int fd, quint64 groesse)
{
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ExpatFrei> parser(XML_ParserCreate(nullptr));
    if (!parser)
        return false;
    XmlTiefe tiefe{parser.get()};
    XML_SetUserData(parser.get(), &tiefe);
    XML_SetElementHandler(parser.get(), xmlAnfang, xmlEnde);
    XML_SetUnknownEncodingHandler(parser.get(), xmlFremdeKodierung, nullptr);

    quint64 position = 0;
    for (;;) {
        void *puffer = XML_GetBuffer(parser.get(), int(xmlStueck));
        if (!puffer)
            return false;
        const size_t wunsch = size_t(std::min<quint64>(xmlStueck, groesse - position));
        ssize_t n = 0;
        if (wunsch > 0) {
            do
                n = ::pread(fd, puffer, wunsch, off_t(position));
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return false;
        }
        position += quint64(n);
        const bool letztes = n == 0 || position >= groesse;
        if (XML_ParseBuffer(parser.get(), int(n), letztes) != XML_STATUS_OK)
            return false;
        if (letztes)
            return true;
    }
}

bool endetMit(const QByteArray &daten, QByteArrayView ende)
{
    return daten.size() >= ende.size() && QByteArrayView(daten).last(ende.size()) == ende;
}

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
    Pruefsumme pruefsumme;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<char[]> puffer(new char[hashStueck]);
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
        pruefsumme.nimm(QByteArrayView(puffer.get(), n));
        position += n;
    }
    return pruefsumme.hex();
}

std::optional<QString> sha256(const QString &pfad)
{
    const Deskriptor fd = oeffne(pfad);
    if (!fd)
        return std::nullopt;
    return sha256(fd.fd());
}

} // namespace quib::Format
