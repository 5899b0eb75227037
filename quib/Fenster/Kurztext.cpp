/*
 * Shows a plain-text line that shortens itself in the middle to fit its current width. The full
 * text stays in voll_, and kuerze elides from it whenever the size or the font changes, so
 * shortening never stacks on an already shortened text. The size hints are measured on the full
 * text, with a small minimum, so a layout may give the line less room than it asks for.
 */
#include "Fenster/Kurztext.h"

#include <QEvent>
#include <QFontMetrics>

namespace quib {

Kurztext::Kurztext(const QString &text, QWidget *parent) : QLabel(parent), voll_(text)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QLabel::setText(voll_);
}

QSize Kurztext::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins rand = contentsMargins();
    return {fm.horizontalAdvance(voll_) + 1 + rand.left() + rand.right(), fm.height() + rand.top() + rand.bottom()};
}

QSize Kurztext::minimumSizeHint() const
{
    // Room for a few characters and the ellipsis.
    const QFontMetrics fm(font());
    const QMargins rand = contentsMargins();
    const int wenig = fm.horizontalAdvance(QStringLiteral("Mmm…Mmm")) + rand.left() + rand.right();
    // The smaller of the two is used, so a text shorter than "Mmm…Mmm" never asks for more minimum
    // width than its full length.
    return {std::min(sizeHint().width(), wenig), sizeHint().height()};
}

void Kurztext::resizeEvent(QResizeEvent *ereignis)
{
    QLabel::resizeEvent(ereignis);
    kuerze();
}

void Kurztext::changeEvent(QEvent *ereignis)
{
    QLabel::changeEvent(ereignis);
    if (ereignis->type() == QEvent::FontChange)
        kuerze();
}

void Kurztext::kuerze()
{
    const QString passend = QFontMetrics(font()).elidedText(voll_, Qt::ElideMiddle, contentsRect().width());
    if (passend != text())
        QLabel::setText(passend);
}

} // namespace quib
