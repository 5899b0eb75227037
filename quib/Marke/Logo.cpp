/*
 * Supplies the program icon and draws the application's window icon as a centred logo of a fixed
 * square size. Painting asks the icon for the size at the screen's pixel ratio and scales up when
 * no image matches.
 */
#include "Marke/Logo.h"

#include "Marke/Symbole.h"

#include <QGuiApplication>
#include <QPainter>

namespace quib {

Logo::Logo(int groesse, QWidget *parent) : QWidget(parent), groesse_(groesse)
{
    setFixedSize(groesse, groesse);
}

QIcon Logo::programmsymbol()
{
    // These sizes feed the icon built from the program's own SVG, the fallback when the theme has
    // no "quib" icon.
    const QIcon eigenes = Symbole::ausSvg(QStringLiteral(":/quib/quib.svg"), {16, 24, 32, 48, 64, 128, 256});
    return QIcon::fromTheme(QStringLiteral("quib"), eigenes);
}

void Logo::paintEvent(QPaintEvent *)
{
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    const int pixel = qRound(groesse_ * dpr);
    QPixmap bild = icon.pixmap(QSize(groesse_, groesse_), dpr);
    if (bild.isNull())
        return;
    // An icon without an image that large gives a smaller one: scale it up
    // smoothly to the frame.
    if (bild.width() != pixel && bild.height() != pixel)
        bild = bild.scaled(pixel, pixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Setting the ratio makes deviceIndependentSize return logical pixels, which the centring
    // below needs.
    bild.setDevicePixelRatio(dpr);
    QPainter maler(this);
    maler.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logisch = bild.deviceIndependentSize();
    maler.drawPixmap(QPointF((width() - logisch.width()) / 2, (height() - logisch.height()) / 2), bild);
}

} // namespace quib
