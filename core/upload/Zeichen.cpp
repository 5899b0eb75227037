/*
 * Counts and cuts text by grapheme clusters with QTextBoundaryFinder, so anzahl and anfang agree
 * on where each visible character ends.
 */
#include "upload/Zeichen.h"

#include <QTextBoundaryFinder>

namespace quib::Zeichen {

qsizetype anzahl(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // Each boundary after the start closes one cluster; an empty text gives 0.
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

QString anfang(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype gezaehlt = 0;
    qsizetype position = 0;
    while (gezaehlt < n) {
        position = finder.toNextBoundary();
        if (position < 0)
            return text;
        ++gezaehlt;
    }
    return text.left(position);
}

} // namespace quib::Zeichen
