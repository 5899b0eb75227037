#pragma once

#include <QAbstractTextDocumentLayout>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace quib::test {

// The text a tool tip shows: Qt draws it as rich text when it looks like
// rich text, else as it stands.
inline QString gezeigterTipp(const QString &tipp)
{
    if (!Qt::mightBeRichText(tipp))
        return tipp;
    QTextDocument dokument;
    dokument.setHtml(tipp);
    return dokument.toPlainText();
}

// How many lines a tool tip takes: a rich one is laid out as Qt's tool tip
// label does, in a box of a width Qt picks for it.
inline int tippZeilen(const QString &tipp)
{
    if (!Qt::mightBeRichText(tipp))
        return int(tipp.count(u'\n')) + 1;
    QTextDocument dokument;
    dokument.setHtml(tipp);
    dokument.adjustSize();
    dokument.documentLayout()->documentSize();
    int zeilen = 0;
    for (QTextBlock block = dokument.begin(); block.isValid(); block = block.next())
        zeilen += block.layout()->lineCount();
    return zeilen;
}

} // namespace quib::test
