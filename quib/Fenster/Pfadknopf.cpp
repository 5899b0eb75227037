/*
 * Draws a button made of the folder symbol and a path, shortening the path in its middle to the
 * width the widget has at paint time, while text() keeps the whole path. symbolseite derives the
 * symbol's square size from the font, and the size hints and paintEvent all lay out the symbol,
 * the gap and the text from it.
 */
#include "Fenster/Pfadknopf.h"

#include "Fenster/Textzeile.h"
#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace quib {

namespace {

constexpr int symbolabstand = 4;
const QString symbol = QStringLiteral("folder");

} // namespace

Pfadknopf::Pfadknopf(const QString &pfad, QWidget *parent) : QAbstractButton(parent)
{
    setText(pfad);
    setFont(Marke::schrift(12, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

int Pfadknopf::symbolseite() const
{
    // pixelSize() is -1 for a font sized in points, and then the line height is used.
    return font().pixelSize() > 0 ? font().pixelSize() : QFontMetrics(font()).height();
}

int Pfadknopf::textplatz() const
{
    // Never below zero, so a button narrower than the symbol and gap gets no room for text.
    return std::max(0, width() - symbolseite() - symbolabstand);
}

QString Pfadknopf::gezeigt() const
{
    return Textzeile::gekuerzt(text(), font(), textplatz(), Qt::ElideMiddle);
}

QSize Pfadknopf::sizeHint() const
{
    const QFontMetrics fm(font());
    return {symbolseite() + symbolabstand + fm.horizontalAdvance(text()), std::max(fm.height(), symbolseite())};
}

QSize Pfadknopf::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // The width of the symbol plus a lone ellipsis, so the layout can shrink the button as far as
    // a fully shortened path.
    return {symbolseite() + symbolabstand + fm.horizontalAdvance(QStringLiteral("…")),
            std::max(fm.height(), symbolseite())};
}

void Pfadknopf::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    QColor farbe = Marke::blau();
    if (isDown())
        farbe.setAlphaF(farbe.alphaF() * 0.7f);
    const int seite = symbolseite();
    const QPixmap bild = Symbole::bild(symbol, seite, farbe, devicePixelRatioF());
    maler.drawPixmap(QPointF(0, (height() - seite) / 2.0), bild);
    maler.setFont(font());
    maler.setPen(farbe);
    maler.drawText(QRect(seite + symbolabstand, 0, textplatz(), height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, gezeigt());
}

} // namespace quib
