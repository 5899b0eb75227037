#include "ablage/Ordnung.h"

#include "Text.h"

#include <algorithm>

namespace quib::Ordnung {

QString komponiert(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *ende = p + text.size();
    if (std::all_of(p, ende, [](char16_t c) { return c < 0x300; }))
        return text;
    return Text::nfc(text);
}

bool istKomponiert(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *ende = p + text.size();
    if (std::all_of(p, ende, [](char16_t c) { return c < 0x300; }))
        return true;
    return Text::nfc(text) == text;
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
