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

} // namespace

QString komponiert(const QString &text)
{
    if (unterU0300(text))
        return text;
    return Text::nfc(text);
}

bool istKomponiert(const QString &text)
{
    return unterU0300(text) || Text::nfc(text) == text;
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
