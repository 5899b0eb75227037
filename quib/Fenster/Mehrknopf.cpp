/*
 * Draws the header's "Mehr" tool button by hand as a rounded tile with a one-pixel border and a
 * centred ellipsis symbol, repainted whenever the appearance switches.
 */
#include "Fenster/Mehrknopf.h"

#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"

#include <QPainter>
#include <QPainterPath>

namespace quib {

Mehrknopf::Mehrknopf(QWidget *parent) : QToolButton(parent)
{
    setFixedSize(30, 30);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Mehr"));
    setAccessibleName(QStringLiteral("Mehr"));
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Mehrknopf::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    QPainterPath pfad;
    // The inset of half a pixel puts the one-pixel border on pixel centres, so it stays fully
    // inside the widget.
    pfad.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    maler.fillPath(pfad, Marke::flaeche());
    maler.strokePath(pfad, QPen(Marke::rand(), 1));
    constexpr int seite = 16;
    const QPixmap symbol = Symbole::bild(QStringLiteral("ellipsis"), seite, Marke::textZwei(), devicePixelRatioF());
    // Centred: with the fixed 30-pixel side and a 16-pixel symbol, the offset is 7 on both axes.
    maler.drawPixmap(QPointF((width() - seite) / 2.0, (height() - seite) / 2.0), symbol);
}

} // namespace quib
