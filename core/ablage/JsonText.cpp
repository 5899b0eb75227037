/*
 * Appends JSON values as UTF-8 text onto a byte array, each call adding one complete value after
 * what is already there. text converts UTF-16 to UTF-8 by hand and escapes quotes, backslash and
 * control characters. ganzzahl and zahl use std::to_chars, whose output does not depend on the
 * locale.
 */
#include "ablage/JsonText.h"

#include <charconv>
#include <cmath>

namespace quib::JsonText {

void text(QByteArray &ziel, const QString &wert)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Room for the worst case (six bytes per unit, for \u00XX), written in
    // place and cut to what was used.
    const qsizetype anfang = ziel.size();
    // Each UTF-16 unit needs at most six bytes (the escaped form), and a surrogate pair gives four
    // bytes for two units; the two extra bytes are the quotes.
    ziel.resize(anfang + 6 * wert.size() + 2);
    char *z = ziel.data() + anfang;
    *z++ = '"';
    const char16_t *p = reinterpret_cast<const char16_t *>(wert.constData());
    const char16_t *ende = p + wert.size();
    for (; p < ende; ++p) {
        const char16_t c = *p;
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *z++ = static_cast<char>(c);
        } else if (c < 0x80) {
            *z++ = '\\';
            switch (c) {
            case u'"': *z++ = '"'; break;
            case u'\\': *z++ = '\\'; break;
            case u'\n': *z++ = 'n'; break;
            case u'\r': *z++ = 'r'; break;
            case u'\t': *z++ = 't'; break;
            case u'\b': *z++ = 'b'; break;
            case u'\f': *z++ = 'f'; break;
            default:
                *z++ = 'u';
                *z++ = '0';
                *z++ = '0';
                *z++ = hex[c >> 4];
                *z++ = hex[c & 0xf];
            }
        } else if (c < 0x800) {
            *z++ = static_cast<char>(0xC0 | (c >> 6));
            *z++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p + 1 < ende && QChar::isLowSurrogate(p[1])) {
            // The low unit is consumed here so the loop skips it; the joined code point lies above
            // U+FFFF and takes four bytes.
            const char32_t u = QChar::surrogateToUcs4(c, p[1]);
            ++p;
            *z++ = static_cast<char>(0xF0 | (u >> 18));
            *z++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *z++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *z++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // A lone surrogate is no character; the replacement character
            // takes its place, as in every other UTF-8 text of the program.
            const char16_t u = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *z++ = static_cast<char>(0xE0 | (u >> 12));
            *z++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *z++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *z++ = '"';
    ziel.truncate(z - ziel.constData());
}

void ganzzahl(QByteArray &ziel, qint64 wert)
{
    // Holds any qint64, which has at most twenty characters with its sign.
    char puffer[24];
    const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert);
    ziel.append(puffer, ende - puffer);
}

void zahl(QByteArray &ziel, double wert)
{
    // JSON has no NaN or infinity.
    if (!std::isfinite(wert)) {
        ziel += "null";
        return;
    }
    char puffer[32];
    const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert);
    ziel.append(puffer, ende - puffer);
}

} // namespace quib::JsonText
