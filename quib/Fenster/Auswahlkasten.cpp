/*
 * Draws a rounded check box with three looks. Stand::keiner is an outlined empty box. Stand::alle
 * is a blue box with a white checkmark, and any other state is a blue box with a white minus.
 * setzeStand stores the state and repaints, and a change in Erscheinung also triggers a repaint.
 */
#include "Fenster/Auswahlkasten.h"

#include "Fenster/Zeilenraster.h"
#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"

#include <QPainter>
#include <QPainterPath>

namespace quib {

namespace {
constexpr qreal eckradius = 4;
constexpr int zeichen = 10;
} // namespace

Auswahlkasten::Auswahlkasten(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("haken"));
    setFixedSize(Zeilenraster::haken, Zeilenraster::haken);
    setFocusPolicy(Qt::NoFocus);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Auswahlkasten::setzeStand(Stand stand)
{
    stand_ = stand;
    update();
}

QSize Auswahlkasten::sizeHint() const
{
    return {Zeilenraster::haken, Zeilenraster::haken};
}

void Auswahlkasten::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    QPainterPath form;
    // The half-pixel inset keeps the 1 px outline sharp and inside the widget.
    form.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), eckradius, eckradius);
    if (stand_ == Stand::keiner) {
        maler.fillPath(form, Marke::flaeche());
        maler.strokePath(form, QPen(Marke::rand(), 1));
        return;
    }
    maler.fillPath(form, Marke::blau());
    // White on the blue fill, as on the kit's primary buttons.
    const QString symbol = stand_ == Stand::alle ? QStringLiteral("checkmark") : QStringLiteral("minus");
    const QPixmap bild = Symbole::bild(symbol, zeichen, Qt::white, devicePixelRatioF());
    // Centres the 10 px icon in the box.
    maler.drawPixmap(QPointF((width() - zeichen) / 2.0, (height() - zeichen) / 2.0), bild);
}

} // namespace quib
