/*
 * Implements the company record: a strict JSON round trip, equality and hashing that agree with
 * each other, a rule for turning a name into a folder name, and the hidden id file. `richteEin`
 * writes `mandant` into the id file by creating a temporary file beside it and renaming it over
 * the old one. `kennung` reads the file back through `Format::oeffne`, with a size bound and
 * strict UTF-8 decoding. Decoding errors throw DekodierFehler; file-system errors throw
 * std::system_error.
 */
#include "upload/Firma.h"

#include "DekodierFehler.h"
#include "Deskriptor.h"
#include "EinAusgabe.h"
#include "Text.h"
#include "upload/Format.h"

#include <QByteArray>
#include <QFile>
#include <QHashFunctions>
#include <QJsonValue>
#include <QStringDecoder>
#include <QUrl>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

const QString Firma::kennungsdatei = QStringLiteral(".quib");
const QStringList Firma::zielordner = {
    QStringLiteral("Hochgeladen"), QStringLiteral("Schon vorhanden"), QStringLiteral("Nicht angenommen")};

namespace {

// A mandant is a few dozen characters; anything much larger is not an id file
// and is not read whole.
constexpr qsizetype kennungGrenze = 4096;

// Turns an errno value into std::system_error in the generic category, so every failing system
// call surfaces as the one exception type that richteEin documents.
[[noreturn]] void wirf(int fehler, const QString &was)
{
    throw std::system_error(fehler, std::generic_category(), was.toStdString());
}

QByteArray lokal(const QString &pfad)
{
    return QFile::encodeName(pfad);
}

// Removes trailing slashes but keeps a lone root: "/a/b//" becomes "/a/b", while "/" stays "/".
QString ohneSchraegstrich(QString pfad)
{
    while (pfad.size() > 1 && pfad.endsWith(QLatin1Char('/')))
        pfad.chop(1);
    return pfad;
}

// Throws unless the key is present with a string value; an empty string passes.
QString textFeld(const QJsonObject &objekt, const char *schluessel)
{
    const QJsonValue wert = objekt.value(QLatin1String(schluessel));
    if (!wert.isString())
        throw DekodierFehler(std::string("Firma: \"") + schluessel + "\" fehlt oder ist kein Text");
    return wert.toString();
}

} // namespace

bool operator==(const Firma &a, const Firma &b)
{
    return Text::gleich(a.mandant, b.mandant) && Text::gleich(a.name, b.name) && a.ordner == b.ordner;
}

// Hashes the NFC form of both texts, so records that operator== finds canonically equal hash
// alike; ordner is hashed as it is, matching its exact comparison.
size_t qHash(const Firma &firma, size_t seed)
{
    QtPrivate::QHashCombine kombiniere;
    seed = kombiniere(seed, Text::nfc(firma.mandant));
    seed = kombiniere(seed, Text::nfc(firma.name));
    seed = kombiniere(seed, firma.ordner);
    return seed;
}

QJsonObject Firma::alsJson() const
{
    return QJsonObject{
        {QStringLiteral("mandant"), mandant},
        {QStringLiteral("name"), name},
        {QStringLiteral("ordner"), QUrl::fromLocalFile(ordner).toString(QUrl::FullyEncoded)},
    };
}

Firma Firma::ausJson(const QJsonObject &objekt)
{
    Firma firma;
    firma.mandant = textFeld(objekt, "mandant");
    firma.name = textFeld(objekt, "name");
    const QUrl url(textFeld(objekt, "ordner"), QUrl::StrictMode);
    const bool ohneRechner = url.host().isEmpty() || url.host() == QLatin1String("localhost");
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !ohneRechner)
        throw DekodierFehler("Firma: \"ordner\" ist keine lokale Datei-URL");
    // FullyDecoded turns "%20" back into a blank, undoing the encoding that alsJson applied.
    const QString pfad = url.path(QUrl::FullyDecoded);
    if (!pfad.startsWith(QLatin1Char('/')))
        throw DekodierFehler("Firma: \"ordner\" ist kein absoluter Pfad");
    firma.ordner = ohneSchraegstrich(pfad);
    return firma;
}

QJsonArray Firma::alsJson(const QList<Firma> &firmen)
{
    QJsonArray liste;
    for (const Firma &firma : firmen)
        liste.append(firma.alsJson());
    return liste;
}

QList<Firma> Firma::ausJson(const QJsonArray &liste)
{
    QList<Firma> firmen;
    firmen.reserve(liste.size());
    for (const QJsonValue &wert : liste) {
        // A single non-object entry fails the whole list; no partial list is returned.
        if (!wert.isObject())
            throw DekodierFehler("Firma: Listeneintrag ist kein Objekt");
        firmen.append(ausJson(wert.toObject()));
    }
    return firmen;
}

QString Firma::ordnerbasis(const QString &name)
{
    // Trace: " a/b: " becomes " a b  " after replacement and "a b" after trimming; "../" becomes
    // ".. ", then "..", and so yields "Firma".
    QString text = name;
    for (QChar &zeichen : text)
        if (zeichen == u'/' || zeichen == u':' || zeichen == u'\\' || zeichen == QChar(0))
            zeichen = u' ';
    const auto randleer = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype anfang = 0;
    while (anfang < text.size() && randleer(text.at(anfang)))
        ++anfang;
    qsizetype ende = text.size();
    while (ende > anfang && randleer(text.at(ende - 1)))
        --ende;
    text = text.mid(anfang, ende - anfang);
    if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral(".."))
        return QStringLiteral("Firma");
    return text;
}

void Firma::richteEin() const
{
    std::error_code fehler;
    std::filesystem::create_directories(std::filesystem::path(lokal(ordner).toStdString()), fehler);
    if (fehler)
        throw std::system_error(fehler, "Ordner anlegen: " + ordner.toStdString());

    // Write beside the id file and rename over it: a reader never sees half an
    // id, and an id file that is a symbolic link is replaced, not written through.
    QByteArray vorlage = lokal(ordner + QLatin1Char('/') + kennungsdatei + QStringLiteral(".XXXXXX"));
    // mkostemp fills in the XXXXXX of vorlage in place and creates the file exclusively; O_CLOEXEC
    // keeps the descriptor out of child processes.
    Deskriptor datei(::mkostemp(vorlage.data(), O_CLOEXEC));
    if (!datei)
        wirf(errno, QStringLiteral("Kennung anlegen: ") + ordner);
    // Unlinks the temporary file on any throw after it exists; it is disarmed only after rename
    // succeeds, because the temporary name is gone by then.
    struct Aufraeumen {
        const char *pfad;
        bool aktiv = true;
        ~Aufraeumen() { if (aktiv) ::unlink(pfad); }
    } aufraeumen{vorlage.constData()};

    if (const int fehler = EinAusgabe::schreibeGanz(datei.fd(), mandant.toUtf8()))
        wirf(fehler, QStringLiteral("Kennung schreiben: ") + ordner);
    // mkostemp creates the file with mode 0600; this widens it so other users can read the id.
    if (::fchmod(datei.fd(), 0644) != 0)
        wirf(errno, QStringLiteral("Kennung schreiben: ") + ordner);
    // Closing before the rename lets a write error reported by close stop the replacement.
    if (datei.schliesse() != 0)
        wirf(errno, QStringLiteral("Kennung schreiben: ") + ordner);
    const QByteArray ziel = lokal(ordner + QLatin1Char('/') + kennungsdatei);
    if (::rename(vorlage.constData(), ziel.constData()) != 0)
        wirf(errno, QStringLiteral("Kennung ersetzen: ") + ordner);
    aufraeumen.aktiv = false;
}

std::optional<QString> Firma::kennung() const
{
    // Not following links and not waiting on a FIFO keeps a planted file from
    // stalling or redirecting the pipeline.
    const Deskriptor datei = Format::oeffne(ordner + QLatin1Char('/') + kennungsdatei);
    if (!datei)
        return std::nullopt;

    // Asking for one byte more than the limit separates a file of exactly 4096 bytes, which is
    // accepted, from a larger one, which is rejected.
    const std::optional<QByteArray> inhalt = EinAusgabe::liesAb(datei.fd(), 0, kennungGrenze + 1);
    if (!inhalt || inhalt->size() > kennungGrenze)
        return std::nullopt;

    // Stateless: a character cut off at the end is an error, not a rest
    // the decoder would keep waiting for.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*inhalt);
    if (utf8.hasError())
        return std::nullopt;
    // Trimming drops surrounding whitespace, such as a final newline, before the id is compared.
    return text.trimmed();
}

} // namespace quib
