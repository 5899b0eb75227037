/*
 * Paints a one-pixel line across its rect in randFein, leaving out the indent on the leading side,
 * and repaints on each appearance change.
 */
#include "Fenster/Trennlinie.h"

#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"

#include <QPainter>

namespace quib {

Trennlinie::Trennlinie(int einzug, QWidget *parent) : QWidget(parent), einzug_(einzug)
{
    setObjectName(QStringLiteral("trenner"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Trennlinie::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    QRect r = rect();
    // With indent 48 on a widget 300 wide, left to right the line spans x 48 to 299, and right to
    // left x 0 to 251.
    if (layoutDirection() == Qt::RightToLeft)
        r.setRight(r.right() - einzug_);
    else
        r.setLeft(r.left() + einzug_);
    maler.fillRect(r, Marke::randFein());
}

} // namespace quib
