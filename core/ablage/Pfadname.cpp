/*
 * Turns arbitrary names into single path components. sicher and sicherWieGegeben share one
 * routine: a name that passes a quick scan is returned unchanged; any other is composed (sicher
 * only), has "/" and NUL replaced with "-", is cut to 255 UTF-8 bytes, and has empty, "." and ".."
 * mapped to dashes. Cutting keeps a short extension whole, and mitNummer uses the same budget, so
 * a twin's " (n)" lands before such an extension.
 */
#include "ablage/Pfadname.h"

#include "ablage/Ordnung.h"

#include <algorithm>

namespace quib::Pfadname {

namespace {

// An extension longer than this is no extension worth keeping when a name
// has to be cut.
constexpr qsizetype maxEndungBytes = 32;

// The longest prefix of `text` with at most `grenze` UTF-8 bytes, never
// splitting a surrogate pair.
QString kuerzeAuf(const QString &text, qsizetype grenze)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    // Example: "aé€" with a limit of 4 counts 1, then 2, then would need 3 more, so "aé" is
    // returned; a lone surrogate counts as three bytes.
    while (i < text.size()) {
        const QChar c = text.at(i);
        qsizetype einheiten = 1;
        qsizetype laenge = 0;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            einheiten = 2;
            laenge = 4;
        } else if (c.unicode() < 0x80) {
            laenge = 1;
        } else if (c.unicode() < 0x800) {
            laenge = 2;
        } else {
            laenge = 3;
        }
        if (bytes + laenge > grenze)
            break;
        bytes += laenge;
        i += einheiten;
    }
    return text.left(i);
}

// UTF-8 length without building the bytes.
qsizetype utf8Laenge(const QString &text)
{
    qsizetype bytes = 0;
    const qsizetype n = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < n && c[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// Cuts `stamm` so that stamm + rest fits into 255 bytes.
QString passend(const QString &stamm, const QString &rest)
{
    // The stem gets what the suffix leaves, e.g. 251 bytes beside ".pdf", with a budget of at
    // least one byte.
    const qsizetype platz = maxBytes - utf8Laenge(rest);
    return kuerzeAuf(stamm, std::max<qsizetype>(platz, 1)) + rest;
}

QString kuerze(const QString &name)
{
    if (utf8Laenge(name) <= maxBytes)
        return name;
    const QString ext = endung(name);
    // An extension of up to 31 bytes is kept with its dot, and only the stem shrinks.
    if (!ext.isEmpty() && utf8Laenge(ext) + 1 <= maxEndungBytes) {
        const QString stamm = name.left(name.size() - ext.size() - 1);
        return passend(stamm, QLatin1Char('.') + ext);
    }
    return kuerzeAuf(name, maxBytes);
}

} // namespace

QString endung(const QString &name)
{
    const qsizetype schnitt = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype punkt = name.lastIndexOf(QLatin1Char('.'));
    // A dot in an earlier component does not count: "a.b/c" has no extension, "x.tar.gz" gives
    // "gz", and a trailing dot gives an empty one.
    if (punkt < 0 || punkt < schnitt)
        return {};
    return name.mid(punkt + 1);
}

namespace {

QString mache(const QString &name, bool komponieren)
{
    // Most names need nothing: composed already, no "/" or NUL, short.
    if (name.size() * 3 <= maxBytes && !name.isEmpty() && name != QLatin1String(".")
        && name != QLatin1String("..")) {
        // At most 85 units of at most three bytes each keep the length limit without measuring,
        // and units below U+0300 are composed already.
        const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
        if (std::all_of(p, p + name.size(), [](char16_t c) { return c < 0x300 && c != u'/' && c != 0; }))
            return name;
    }
    // Composing comes first because it can change the length that the cut below measures.
    QString n = komponieren ? Ordnung::komponiert(name) : name;
    n.replace(QLatin1Char('/'), QLatin1Char('-'));
    n.replace(QChar(0), QLatin1Char('-'));
    n = kuerze(n);
    if (n.isEmpty() || n == QLatin1String("."))
        return QStringLiteral("-");
    if (n == QLatin1String(".."))
        return QStringLiteral("--");
    return n;
}

} // namespace

QString sicher(const QString &name)
{
    return mache(name, true);
}

QString sicherWieGegeben(const QString &name)
{
    return mache(name, false);
}

bool istSicher(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && utf8Laenge(name) <= maxBytes;
}

QString mitNummer(const QString &name, qint64 nummer, bool ordner)
{
    // E.g. "Rechnung.pdf" with 2 gives "Rechnung (2).pdf", and a folder "2024" gives "2024 (2)";
    // sicher then applies the remaining rules to the result.
    const QString zusatz = QStringLiteral(" (") + QString::number(nummer) + QLatin1Char(')');
    const QString ext = ordner ? QString() : endung(name);
    // A long extension gives up its place so the number always fits.
    if (ext.isEmpty() || utf8Laenge(ext) + 1 > maxEndungBytes)
        return sicher(passend(name, zusatz));
    const QString stamm = name.left(name.size() - ext.size() - 1);
    return sicher(passend(stamm, zusatz + QLatin1Char('.') + ext));
}

} // namespace quib::Pfadname
