#pragma once

#include <QString>

// Lengths of user-visible texts counted in characters as a reader sees them
// (grapheme clusters), so a cut never splits an accent from its letter.
namespace quib::Zeichen {

qsizetype anzahl(const QString &text);

// The first `n` characters of `text` (all of it when shorter).
QString anfang(const QString &text, qsizetype n);

} // namespace quib::Zeichen
