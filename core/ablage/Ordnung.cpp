#include "ablage/Ordnung.h"

#include "Text.h"

#include <algorithm>
#include <cstring>

namespace quib::Ordnung {

namespace {

// Whether every character lies below U+0300. Latin-1 text, the usual case
// for names and paths, is tested four characters at a time.
bool unterU0300(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 vier = 0;
        std::memcpy(&vier, p + i, sizeof vier);
        if (vier & Q_UINT64_C(0xFF00FF00FF00FF00))
            break;
    }
    for (; i < n; ++i) {
        if (p[i] >= 0x300)
            return false;
    }
    return true;
}

// Whether a character can neither change nor be changed by composing: a
// starter without canonical decomposition that never joins a character
// before it. Marks (every combining class above zero among them, and the
// vowel signs that join a letter before them) and the Hangul jamo can join;
// characters beyond U+FFFF are left to the full rule.
bool bleibt(char16_t c)
{
    if (c < 0x300)
        return true;
    if (c >= 0xAC00 && c <= 0xD7A3)
        return true; // a Hangul syllable is composed; a following jamo is caught itself
    if ((c >= 0xD800 && c < 0xE000) || (c >= 0x1100 && c < 0x1200))
        return false;
    const QChar z(c);
    switch (z.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return false;
    default:
        break;
    }
    return z.combiningClass() == 0 && z.decompositionTag() != QChar::Canonical;
}

// Composed already, by a quick look at each character: true means the text
// is in composed form; false only that the full rule must decide.
bool sichtlichKomponiert(const QString &text)
{
    if (unterU0300(text))
        return true;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    return std::all_of(p, p + text.size(), bleibt);
}

} // namespace

QString komponiert(const QString &text)
{
    if (sichtlichKomponiert(text))
        return text;
    return Text::nfc(text);
}

bool istKomponiert(const QString &text)
{
    return sichtlichKomponiert(text) || Text::nfc(text) == text;
}

bool ohneErsatzpaare(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    return std::none_of(p, p + text.size(), [](char16_t c) { return c >= 0xD800 && c < 0xE000; });
}

int vergleicheKomponiert(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    const auto [i, j] = std::mismatch(x, x + n, y);
    if (i == x + n)
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    const auto rang = [](char16_t c) -> int {
        if (c >= 0xE000)
            return c - 0x800;
        if (c >= 0xD800)
            return c + 0x2000;
        return c;
    };
    return rang(*i) < rang(*j) ? -1 : 1;
}

} // namespace quib::Ordnung
