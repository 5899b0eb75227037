#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace quib {

// Texts compare by canonical equivalence: a precomposed "ä" and "a" followed by
// a combining diaeresis are the same text. File names read back from the file
// system may come in either form, so every comparison, key, prefix test and
// sort order of names goes through here instead of QString's own operators.
namespace Text {

// The composed (NFC) form; the one form that keys and sorting are based on.
QString nfc(const QString &text);

bool gleich(const QString &a, const QString &b);
// Both absent, or both present and canonically equal.
bool gleich(const std::optional<QString> &a, const std::optional<QString> &b);

// Key for dictionaries and sets: texts that are canonically equivalent give
// the same key.
inline QString schluessel(const QString &text) { return nfc(text); }

size_t hash(const QString &text, size_t seed = 0);

// True when `text` begins with `anfang`, both taken in their composed form.
bool beginntMit(const QString &text, const QString &anfang);

// Order by code point of the composed form (not by UTF-16 unit: characters
// beyond U+FFFF sort after U+E000..U+FFFF). Negative, zero or positive.
int vergleiche(const QString &a, const QString &b);

inline bool kleiner(const QString &a, const QString &b) { return vergleiche(a, b) < 0; }

// Function objects for standard containers.
struct Gleich {
    bool operator()(const QString &a, const QString &b) const { return gleich(a, b); }
};
struct Hash {
    size_t operator()(const QString &text) const { return hash(text); }
};
struct Kleiner {
    bool operator()(const QString &a, const QString &b) const { return kleiner(a, b); }
};

} // namespace Text
} // namespace quib
