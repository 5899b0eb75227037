/*
 * Paints the card's rounded surface and border behind one replaceable content widget in a
 * zero-margin vertical layout. The colours are read at each paint, and a scheme switch triggers a
 * repaint.
 */
#include "Marke/Karte.h"

#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quib {

namespace {
constexpr qreal eckradius = 14;
}

Karte::Karte(QWidget *parent) : QWidget(parent), anordnung_(new QVBoxLayout(this))
{
    anordnung_->setContentsMargins(0, 0, 0, 0);
    anordnung_->setSpacing(0);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Karte::setzeInhalt(QWidget *inhalt)
{
    // Setting the same widget again must not delete it and add it back.
    if (inhalt == inhalt_)
        return;
    if (inhalt_) {
        anordnung_->removeWidget(inhalt_);
        // Deleted later rather than at once, so a call made from inside the old content's own
        // handler does not free it under itself.
        inhalt_->deleteLater();
    }
    inhalt_ = inhalt;
    if (inhalt)
        anordnung_->addWidget(inhalt);
}

void Karte::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    QPainterPath pfad;
    // Half a pixel in, so the 1-pixel border lies whole on the pixels.
    pfad.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), eckradius, eckradius);
    maler.fillPath(pfad, Marke::flaeche());
    maler.strokePath(pfad, QPen(Marke::rand(), 1));
}

} // namespace quib
