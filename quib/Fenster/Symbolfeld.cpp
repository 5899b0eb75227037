/*
 * Draws one symbol pixmap of side seite_, centred in a fixed-width column. setzeSymbol swaps
 * symbol and colour and repaints, and an appearance change repaints so the colour follows light or
 * dark.
 */
#include "Fenster/Symbolfeld.h"

#include "Marke/Erscheinung.h"
#include "Marke/Symbole.h"

#include <QPainter>

namespace quib {

Symbolfeld::Symbolfeld(const QString &symbol, Marke::Farbe farbe, int seite, int breite, QWidget *parent)
    : QWidget(parent), symbol_(symbol), farbe_(farbe), seite_(seite)
{
    setFixedWidth(breite);
    setMinimumHeight(seite);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Symbolfeld::setzeSymbol(const QString &symbol, Marke::Farbe farbe)
{
    symbol_ = symbol;
    farbe_ = farbe;
    update();
}

QSize Symbolfeld::sizeHint() const
{
    return {width(), seite_};
}

void Symbolfeld::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    const QPixmap bild = Symbole::bild(symbol_, seite_, Marke::farbwert(farbe_), devicePixelRatioF());
    // For example, a column 28 wide with a symbol of side 15 puts the pixmap's left edge at 6.5.
    const QPointF ecke((width() - seite_) / 2.0, (height() - seite_) / 2.0);
    maler.drawPixmap(ecke, bild);
}

} // namespace quib
