#include "Marke/Schalter.h"

#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"

#include <QPainter>
#include <QPainterPath>

namespace quib {

namespace {

constexpr int breite = 36;
constexpr int hoehe = 20;
constexpr qreal knopfrand = 2;
// Room around the capsule for the focus ring.
constexpr int ringraum = 2;

} // namespace

Schalter::Schalter(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

QSize Schalter::sizeHint() const
{
    return {breite + 2 * ringraum, hoehe + 2 * ringraum};
}

QColor Schalter::spurfarbe() const
{
    return isChecked() ? Marke::blau() : Marke::rand();
}

void Schalter::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        maler.setOpacity(0.5);
    const QRectF spur = QRectF(0, 0, breite, hoehe).translated((width() - breite) / 2.0, (height() - hoehe) / 2.0);
    const qreal radius = spur.height() / 2;
    QPainterPath kapsel;
    kapsel.addRoundedRect(spur, radius, radius);
    // Off, the capsule's grey alone would vanish on a dark surface: it lies
    // on the surface colour, as the card's border does.
    if (!isChecked())
        maler.fillPath(kapsel, Marke::flaeche());
    QColor farbe = spurfarbe();
    if (isDown())
        farbe = farbe.darker(110);
    maler.fillPath(kapsel, farbe);
    if (!isChecked())
        maler.strokePath(kapsel, QPen(Marke::rand(), 1));

    const qreal durchmesser = spur.height() - 2 * knopfrand;
    const qreal x = isChecked() ? spur.right() - knopfrand - durchmesser : spur.left() + knopfrand;
    const QRectF knopf(x, spur.top() + knopfrand, durchmesser, durchmesser);
    // A faint shade under the knob, so white on a light grey still reads.
    maler.setPen(Qt::NoPen);
    maler.setBrush(QColor(0, 0, 0, 40));
    maler.drawEllipse(knopf.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    maler.setBrush(Qt::white);
    maler.drawEllipse(knopf);
    if (hasFocus()) {
        maler.setBrush(Qt::NoBrush);
        maler.setPen(QPen(Marke::blau(), 1.5));
        maler.drawRoundedRect(spur.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}

bool Schalter::hitButton(const QPoint &punkt) const
{
    return rect().contains(punkt);
}

} // namespace quib
