/*
 * Paints the quota bar as a full-width rounded track in the hover surface colour, then a shorter
 * capsule in the level's colour over it. Both repaint when the appearance changes.
 */
#include "Fenster/Speicherbalken.h"

#include "Marke/Erscheinung.h"

#include <QPainter>
#include <QPainterPath>

namespace quib {

Speicherbalken::Speicherbalken(int fuellung, Marke::Farbe farbe, QWidget *parent)
    : QWidget(parent), fuellung_(fuellung), farbe_(farbe)
{
    setObjectName(QStringLiteral("balken"));
    setFixedSize(breite, hoehe);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Speicherbalken::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    const auto kapsel = [](qreal laenge) {
        QPainterPath pfad;
        pfad.addRoundedRect(QRectF(0, 0, laenge, hoehe), hoehe / 2.0, hoehe / 2.0);
        return pfad;
    };
    const bool rechtsLinks = layoutDirection() == Qt::RightToLeft;
    maler.fillPath(kapsel(breite), Marke::flaecheHover());
    // Right to left, the fill is shifted to end at the right edge; a fill of 36 starts at 120 − 36
    // = 84.
    if (rechtsLinks)
        maler.translate(breite - fuellung_, 0);
    maler.fillPath(kapsel(fuellung_), Marke::farbwert(farbe_));
}

} // namespace quib
