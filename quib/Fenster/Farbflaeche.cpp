/*
 * Fills its whole area with the design colour it was given and repaints when the appearance
 * switches, so the colour's value is looked up anew each time.
 */
#include "Fenster/Farbflaeche.h"

#include "Marke/Erscheinung.h"

#include <QPainter>

namespace quib {

Farbflaeche::Farbflaeche(Marke::Farbe farbe, QWidget *parent) : QWidget(parent), farbe_(farbe)
{
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Farbflaeche::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.fillRect(rect(), Marke::farbwert(farbe_));
}

} // namespace quib
