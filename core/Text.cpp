/*
 * Normalizes texts to NFC before comparing, hashing or prefix testing, so canonically equivalent
 * strings act as one text; equality tries the plain comparison first and normalizes only when that
 * fails.
 */
#include "Text.h"

#include <QHashFunctions>

namespace quib::Text {

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool gleich(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return nfc(a) == nfc(b);
}

bool gleich(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return gleich(*a, *b);
}

size_t hash(const QString &text, size_t seed)
{
    return qHash(nfc(text), seed);
}

bool beginntMit(const QString &text, const QString &anfang)
{
    return nfc(text).startsWith(nfc(anfang));
}

namespace {

// UTF-16 units ordered so that unit order equals code point order: surrogates
// (D800..DFFF, which encode U+10000 and above) move above E000..FFFF.
int rang(char16_t einheit)
{
    // E000..FFFF drop by 0x800 to D800..F7FF and surrogates rise by 0x2000 to F800..FFFF; for
    // example U+E000 ranks D800 and sorts below the high surrogate D83D, which ranks F83D.
    if (einheit >= 0xE000)
        return einheit - 0x800;
    if (einheit >= 0xD800)
        return einheit + 0x2000;
    return einheit;
}

} // namespace

int vergleiche(const QString &a, const QString &b)
{
    const QString x = nfc(a);
    const QString y = nfc(b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t p = x.at(i).unicode();
        const char16_t q = y.at(i).unicode();
        if (p != q)
            return rang(p) < rang(q) ? -1 : 1;
    }
    if (x.size() == y.size())
        return 0;
    // With a common prefix, the shorter text sorts first.
    return x.size() < y.size() ? -1 : 1;
}

} // namespace quib::Text
