#pragma once

#include <QString>
#include <QStringView>

#include <utility>

namespace quib {

// Fast forms of the canonical text rules for the mirror's hot paths, where
// tens of thousands of names are compared per round. Equal in result to
// quib::Text, only quicker on the names that need no normalising.
namespace Ordnung {

// The composed (NFC) form. Text whose every character neither decomposes
// nor joins the one before it (all below U+0300 among them) is composed
// already, and is returned as it is without copying or normalising.
QString komponiert(const QString &text);

// Whether the text is in composed form; quick for text that needs no
// normalising.
bool istKomponiert(const QString &text);

// Code point order of two texts that are already composed: QString's own
// comparison, except where a surrogate pair meets a character at or above
// U+E000, the one place where UTF-16 order and code point order differ.
int vergleicheKomponiert(const QString &a, const QString &b);

inline bool kleinerKomponiert(const QString &a, const QString &b)
{
    return vergleicheKomponiert(a, b) < 0;
}

// True when the text holds no surrogate pair, so that its UTF-16 order is
// its code point order. Sorts compute it once per element.
bool ohneErsatzpaare(const QString &text);

// A sort key: a composed text and whether it holds no surrogate pair. Two
// such keys compare with QString's fast comparison.
struct Schluessel {
    QString text;
    bool einfach = true;

    explicit Schluessel(QString komponiert)
        : text(std::move(komponiert))
        , einfach(ohneErsatzpaare(text))
    {
    }
    friend bool operator<(const Schluessel &a, const Schluessel &b)
    {
        if (a.einfach && b.einfach)
            return QStringView(a.text).compare(QStringView(b.text)) < 0;
        return vergleicheKomponiert(a.text, b.text) < 0;
    }
    friend int vergleiche(const Schluessel &a, const Schluessel &b)
    {
        if (a.einfach && b.einfach)
            return QStringView(a.text).compare(QStringView(b.text));
        return vergleicheKomponiert(a.text, b.text);
    }
};

} // namespace Ordnung
} // namespace quib
