/*
 * Keeps an append-only journal of placed mirror files as JSON lines: a header line naming the
 * basis, then one object per placed file with its relative path and its record. When the file is
 * empty, schreibe puts the header into the same single write as the first entry. lies reads the
 * whole file through a no-follow descriptor and rejects it unless the header names the given
 * basis. It then stops at the first line that is cut short or fails to decode. liegtAn checks one
 * entry against the file that is now at its path.
 */
#include "ablage/Spiegeljournal.h"

#include "DekodierFehler.h"
#include "Deskriptor.h"
#include "EinAusgabe.h"
#include "Text.h"
#include "ablage/JsonText.h"
#include "ablage/Spiegelschutz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace quib {

namespace {

// Longer than any line the mirror writes; a bigger file is no journal of ours.
constexpr qint64 hoechstensBytes = qint64(256) * 1024 * 1024;

// The basis is taken as Latin-1, so each byte becomes one character; begonnenAuf compares it the
// same way.
QByteArray kopfzeile(const QByteArray &basis)
{
    QByteArray zeile = "{\"basis\":";
    JsonText::text(zeile, QString::fromLatin1(basis));
    zeile += "}\n";
    return zeile;
}

// A parse error or a document that is no object (an array, a number) gives nothing, so callers
// treat such a line like a cut one.
std::optional<QJsonObject> objekt(QByteArrayView zeile)
{
    QJsonParseError fehler{};
    const QJsonDocument d = QJsonDocument::fromJson(zeile.toByteArray(), &fehler);
    if (fehler.error != QJsonParseError::NoError || !d.isObject())
        return std::nullopt;
    return d.object();
}

// The journal's content, when it is a regular file of a sane size.
std::optional<QByteArray> inhalt(const QString &datei)
{
    // O_NOFOLLOW makes a symbolic link at the journal's path fail to open, and fstat on the open
    // descriptor checks the very file that is then read.
    const Deskriptor fd(::open(QFile::encodeName(datei).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > hoechstensBytes)
        return std::nullopt;
    return EinAusgabe::liesAb(fd.fd(), 0, info.st_size);
}

// Whether the first line names `basis`.
bool begonnenAuf(const QByteArray &text, const QByteArray &basis)
{
    // Without any newline not even the header is complete, so lies answers as for a journal begun
    // on another basis.
    const qsizetype ende = text.indexOf('\n');
    if (ende < 0)
        return false;
    const auto kopf = objekt(QByteArrayView(text).first(ende));
    return kopf && kopf->value(QLatin1String("basis")) == QString::fromLatin1(basis);
}

} // namespace

Spiegeljournal::Spiegeljournal(QString datei)
    : datei_(std::move(datei))
{
}

std::optional<QList<Spiegeljournal::Platz>> Spiegeljournal::lies(const QByteArray &basis) const
{
    struct stat info {};
    // When lstat fails, as when no journal exists, the answer is an empty list rather than
    // nothing.
    if (::lstat(QFile::encodeName(datei_).constData(), &info) != 0)
        return QList<Platz>();
    const std::optional<QByteArray> text = inhalt(datei_);
    if (!text || !begonnenAuf(*text, basis))
        return std::nullopt;
    QList<Platz> plaetze;
    // The header's newline is known to exist here, because begonnenAuf found it.
    qsizetype anfang = text->indexOf('\n') + 1;
    while (anfang < text->size()) {
        const qsizetype ende = text->indexOf('\n', anfang);
        // A last line without its end was cut short: its file never moved.
        if (ende < 0)
            break;
        const auto zeile = objekt(QByteArrayView(*text).sliced(anfang, ende - anfang));
        anfang = ende + 1;
        const QJsonValue pfad = zeile ? zeile->value(QLatin1String("pfad")) : QJsonValue();
        // A missing, non-string or empty path ends the list just like a cut line; the entries
        // before it are kept.
        if (!pfad.isString() || pfad.toString().isEmpty())
            break;
        try {
            plaetze.append(Platz{Text::nfc(pfad.toString()), Spiegel::Merk::ausJson(zeile->value(QLatin1String("merk")))});
        } catch (const DekodierFehler &) {
            break;
        }
    }
    return plaetze;
}

bool Spiegeljournal::schreibe(const QByteArray &basis, const Platz &platz) const
{
    const QByteArray name = QFile::encodeName(datei_);
    constexpr int art = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    Deskriptor fd(::open(name.constData(), art, 0600));
    // Only a missing folder leads to mkpath and a second open; any other error of the first open
    // ends in false.
    if (!fd && errno == ENOENT && QDir().mkpath(QFileInfo(datei_).path()))
        fd = Deskriptor(::open(name.constData(), art, 0600));
    struct stat info {};
    if (!fd || ::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // One write per entry, so a crash leaves whole lines and at most a cut
    // last one; the line is in the file before the caller moves anything.
    QByteArray zeile;
    // A new or empty file gets the header in the same write as its first entry, so no entry is
    // ever written without a basis line before it.
    if (info.st_size == 0)
        zeile = kopfzeile(basis);
    zeile += "{\"pfad\":";
    JsonText::text(zeile, platz.pfad);
    zeile += ",\"merk\":";
    platz.merk.schreibeJson(zeile);
    zeile += "}\n";
    // Only a complete write counts as success; on false the caller must not place the file.
    return EinAusgabe::schreibeGanz(fd.fd(), zeile) == 0;
}

void Spiegeljournal::loesche() const
{
    // A journal that is gone reads as an empty list in lies.
    QFile::remove(datei_);
}

bool Spiegeljournal::liegtAn(const Platz &platz, const Spiegelzugriff &zugriff)
{
    // An invalid access object, or anything but a regular file at the path, means the entry is not
    // taken as placed. Otherwise the stamp must match the record: same size, and a modification
    // time within two seconds.
    if (!zugriff.gueltig() || !zugriff.istDatei(platz.pfad))
        return false;
    const std::optional<Stempel> s = zugriff.stempel(platz.pfad);
    return s && Spiegelschutz::unveraendert(platz.merk, *s);
}

} // namespace quib
