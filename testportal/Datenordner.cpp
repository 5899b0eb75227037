/*
 * Fills one company's filing in a Testportal from a folder on disk. lade resolves the folder to an
 * absolute path. When ablage.json is present, lade hands over to ausBeschreibung, which turns each
 * JSON entry into a Testportal::Dokument; otherwise lade walks the files below the folder itself.
 * Both paths read contents through lies, fall back to a MIME type from the file ending, and pass
 * each document to portal.legeAb. Read, parse and path failures all reach the caller as
 * std::runtime_error through scheitere.
 */
#include "Datenordner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace quib::testportal::Datenordner {

namespace {

// Limit for one file read by lies: 100 * 1024 * 1024 = 104,857,600 bytes.
constexpr qint64 hoechstensDatei = qint64(100) * 1024 * 1024;

// Every failure in this file goes through here, so callers see one exception type carrying the
// German message.
[[noreturn]] void scheitere(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// The size check runs after opening and before readAll, so an oversized file is refused without
// being loaded.
QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        scheitere(QStringLiteral("%1 lässt sich nicht lesen: %2").arg(pfad, datei.errorString()));
    if (datei.size() > hoechstensDatei)
        scheitere(QStringLiteral("%1 ist größer als 100 MiB.").arg(pfad));
    return datei.readAll();
}

// The ending is compared lower-cased, so "Scan.JPEG" gives image/jpeg; an unknown or missing
// ending gives none.
std::optional<QString> mimeFuer(const QString &name)
{
    const QString endung = QFileInfo(name).suffix().toLower();
    if (endung == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (endung == QLatin1String("jpg") || endung == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (endung == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (endung == QLatin1String("xml"))
        return QStringLiteral("text/xml");
    if (endung == QLatin1String("heic") || endung == QLatin1String("heif"))
        return QStringLiteral("image/heic");
    return std::nullopt;
}

// A missing field, or one of another JSON type such as a number or null, counts as absent.
std::optional<QString> text(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

// The file an entry names, which must lie inside the folder.
QString dateiIn(const QDir &ordner, const QString &relativ)
{
    // Cleaning first collapses inner ".." steps, so "a/../../x" becomes "../x" and is refused,
    // while "a/../x" becomes "x" and is allowed.
    const QString sauber = QDir::cleanPath(relativ);
    if (relativ.isEmpty() || QDir::isAbsolutePath(relativ) || sauber == QLatin1String("..")
        || sauber.startsWith(QLatin1String("../")))
        scheitere(QStringLiteral("„%1“ liegt nicht im Datenordner.").arg(relativ));
    return ordner.filePath(sauber);
}

int ausBeschreibung(Testportal &portal, int firma, const QDir &ordner, const QString &beschreibung)
{
    QJsonParseError fehler{};
    const QJsonDocument doc = QJsonDocument::fromJson(lies(beschreibung), &fehler);
    // A syntax error and valid JSON of another shape, such as an object, both fail here with the
    // same message.
    if (!doc.isArray())
        scheitere(QStringLiteral("%1 ist keine JSON-Liste: %2").arg(beschreibung, fehler.errorString()));
    int anzahl = 0;
    for (const QJsonValue &wert : doc.array()) {
        // A non-object element becomes an empty object, so it still files a "beleg" with no
        // content and is counted.
        const QJsonObject o = wert.toObject();
        Testportal::Dokument d;
        d.art = text(o, "art").value_or(QStringLiteral("beleg"));
        // Only a JSON number is taken; otherwise d.id stays unset.
        if (o.value(QLatin1String("id")).isDouble())
            d.id = o.value(QLatin1String("id")).toInteger();
        const QString datei = text(o, "datei").value_or(QString());
        // An entry without "datei" files no content, and its name falls back to an empty string
        // unless "name" is given.
        if (!datei.isEmpty())
            d.inhalt = lies(dateiIn(ordner, datei));
        // The default name is the last path component: "belege/x.pdf" gives "x.pdf".
        d.name = text(o, "name").value_or(QFileInfo(datei).fileName());
        d.datum = text(o, "datum");
        d.partner = text(o, "partner");
        if (o.value(QLatin1String("brutto")).isDouble())
            d.brutto = o.value(QLatin1String("brutto")).toDouble();
        d.waehrung = text(o, "waehrung");
        d.status = text(o, "status");
        d.mime = text(o, "mime");
        // An explicit "mime" wins over the ending, even a value mimeFuer does not know.
        if (!d.mime)
            d.mime = mimeFuer(datei);
        d.geaendert = text(o, "geaendert");
        portal.legeAb(firma, d);
        ++anzahl;
    }
    return anzahl;
}

} // namespace

int lade(Testportal &portal, int firma, const QString &ordnerPfad)
{
    // Absolute from here on: the walk yields paths with the folder in front,
    // which a relative folder would put in front a second time.
    const QDir ordner(QFileInfo(ordnerPfad).absoluteFilePath());
    // The empty check uses the path as given, because an empty path would otherwise name the
    // working directory, which exists.
    if (ordnerPfad.isEmpty() || !ordner.exists())
        scheitere(QStringLiteral("Den Datenordner %1 gibt es nicht.").arg(ordnerPfad));
    const QString beschreibung = ordner.filePath(QStringLiteral("ablage.json"));
    // With ablage.json present only its entries are filed; the other files in the folder are not
    // walked.
    if (QFileInfo::exists(beschreibung))
        return ausBeschreibung(portal, firma, ordner, beschreibung);

    QStringList dateien;
    QDirIterator it(ordner.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        dateien.append(ordner.relativeFilePath(it.next()));
    // Sorting the relative paths fixes the filing order regardless of listing order; the sort is
    // case-sensitive, so "Z.pdf" precedes "a.pdf".
    dateien.sort();
    for (const QString &relativ : dateien) {
        const QFileInfo info(ordner.filePath(relativ));
        Testportal::Dokument d;
        // Only files inside a first-level folder "Rechnungen" in any letter case qualify:
        // "rechnungen/x.pdf" does, while a top-level file named "Rechnungen" has no slash and
        // keeps the default art.
        if (relativ.section(QLatin1Char('/'), 0, 0).compare(QLatin1String("Rechnungen"), Qt::CaseInsensitive) == 0
            && relativ.contains(QLatin1Char('/')))
            d.art = QStringLiteral("rechnung");
        d.name = info.fileName();
        // The modification day in UTC as YYYY-MM-DD.
        d.datum = info.lastModified().toUTC().date().toString(Qt::ISODate);
        d.mime = mimeFuer(d.name);
        d.inhalt = lies(info.filePath());
        portal.legeAb(firma, d);
    }
    // The count equals the files walked, since any failure throws before this point.
    return static_cast<int>(dateien.size());
}

} // namespace quib::testportal::Datenordner
