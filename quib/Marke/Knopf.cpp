/*
 * Paints push buttons in the primary, secondary or quiet style without the platform style. The
 * style picks the font, paddings, fill and text colour. Size hints, painting and hit tests share
 * the paddings, the symbol side and the half-pixel-inset rectangle, so what is measured is what
 * gets drawn and clicked.
 */
#include "Marke/Knopf.h"

#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quib {

namespace {

constexpr qreal eckradius = 8;
constexpr int symbolabstand = 6;

QFont schriftFuer(Knopf::Stil stil)
{
    switch (stil) {
    case Knopf::Stil::haupt:
        return Marke::schrift(13, QFont::DemiBold);
    case Knopf::Stil::zweit:
        return Marke::schrift(13, QFont::Medium);
    case Knopf::Stil::leise:
        return Marke::schrift(12, QFont::Medium);
    }
    // Reached only for a value outside the three enumerators.
    return Marke::schrift(13, QFont::Normal);
}

QPainterPath abgerundet(const QRectF &r)
{
    QPainterPath pfad;
    pfad.addRoundedRect(r, eckradius, eckradius);
    return pfad;
}

} // namespace

Knopf::Knopf(Stil stil, const QString &text, QWidget *parent)
    : QPushButton(text, parent), stil_(stil)
{
    setFont(schriftFuer(stil));
    // Hover is switched off because the drawing reads only the pressed state, so moving over the
    // button causes no repaints.
    setAttribute(Qt::WA_Hover, false);
    // Colours are resolved at paint time, so a repaint follows a scheme switch.
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Knopf::setzeSymbol(const QString &symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

int Knopf::einzugBreite() const
{
    return stil_ == Stil::leise ? 8 : 14;
}

int Knopf::einzugHoehe() const
{
    return stil_ == Stil::leise ? 5 : 8;
}

// The symbol is a square as tall as the font's pixel size, 13 for the primary style, and takes no
// room without a symbol.
int Knopf::symbolseite() const
{
    return symbol_.isEmpty() ? 0 : font().pixelSize();
}

QSize Knopf::sizeHint() const
{
    const QFontMetrics fm(font());
    int breite = fm.horizontalAdvance(text());
    if (!symbol_.isEmpty())
        breite += symbolseite() + (text().isEmpty() ? 0 : symbolabstand);
    const int hoehe = std::max(fm.height(), symbolseite());
    return {breite + 2 * einzugBreite(), hoehe + 2 * einzugHoehe()};
}

QSize Knopf::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // The narrowest useful button still shows the symbol and an ellipsis.
    const int breite = symbolseite() + fm.horizontalAdvance(QStringLiteral("…"));
    return {breite + 2 * einzugBreite(), sizeHint().height()};
}

QRectF Knopf::flaechenRechteck() const
{
    // Half a pixel in, so the border of the secondary style lies whole on
    // the pixels instead of half outside the button.
    return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

QColor Knopf::textfarbe() const
{
    switch (stil_) {
    case Stil::haupt:
        return Qt::white;
    case Stil::zweit:
        return Marke::text();
    case Stil::leise:
        return isDown() ? Marke::text() : Marke::textZwei();
    }
    return Marke::text();
}

void Knopf::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    const bool gedrueckt = isDown();

    if (stil_ == Stil::haupt) {
        QColor fuellung = Marke::blau();
        if (gedrueckt)
            fuellung.setAlphaF(fuellung.alphaF() * 0.85f);
        maler.fillPath(abgerundet(flaechenRechteck()), fuellung);
    } else if (stil_ == Stil::zweit) {
        const QPainterPath pfad = abgerundet(flaechenRechteck());
        maler.fillPath(pfad, gedrueckt ? Marke::flaecheHover() : Marke::flaeche());
        maler.strokePath(pfad, QPen(Marke::rand(), 1));
    }

    const QColor farbe = textfarbe();
    const QRect innen = rect().adjusted(einzugBreite(), einzugHoehe(), -einzugBreite(), -einzugHoehe());
    const QFontMetrics fm(font());
    const int seite = symbolseite();
    // Never negative, so a button squeezed below its paddings elides the text to nothing instead
    // of measuring with a negative width.
    const int platzFuerText = std::max(0, innen.width() - (seite > 0 ? seite + symbolabstand : 0));
    // elidedText measures a little differently from horizontalAdvance and
    // would cut a text that fits its own size hint exactly.
    const QString sichtbar = fm.horizontalAdvance(text()) <= platzFuerText
        ? text()
        : fm.elidedText(text(), Qt::ElideRight, platzFuerText);
    const int textbreite = sichtbar.isEmpty() ? 0 : fm.horizontalAdvance(sichtbar);
    // The symbol gap counts only when both a symbol and visible text are drawn.
    const int gesamt = textbreite + (seite > 0 ? seite + (textbreite > 0 ? symbolabstand : 0) : 0);
    // The symbol and text are centred together as one block; when they overflow, the block starts
    // at the left padding.
    int x = innen.left() + std::max(0, (innen.width() - gesamt) / 2);

    if (seite > 0) {
        const QPixmap bild = Symbole::bild(symbol_, seite, farbe, devicePixelRatioF());
        // The +0.5 keeps the symbol from landing a half pixel high when centring gives a fraction.
        maler.drawPixmap(QPointF(x, innen.center().y() - seite / 2.0 + 0.5), bild);
        x += seite + symbolabstand;
    }
    if (!sichtbar.isEmpty()) {
        maler.setFont(font());
        maler.setPen(farbe);
        maler.drawText(QRect(x, innen.top(), textbreite, innen.height()),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, sichtbar);
    }
}

bool Knopf::hitButton(const QPoint &punkt) const
{
    // A quiet button has no surface, so its whole rectangle takes clicks; the others take clicks
    // only inside the rounded shape, tested at the pixel's centre.
    if (stil_ == Stil::leise)
        return rect().contains(punkt);
    return abgerundet(flaechenRechteck()).contains(QPointF(punkt) + QPointF(0.5, 0.5));
}

} // namespace quib
