#pragma once

#include <QString>
#include <QTextDocument>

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

} // namespace quib::test
