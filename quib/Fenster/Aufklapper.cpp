/*
 * Paints the expand chevron of a folder row. One right-pointing icon is drawn around the widget
 * centre and turned a quarter turn when open. setzeOffen stores the flag and repaints, and a
 * change in Erscheinung also triggers a repaint.
 */
#include "Fenster/Aufklapper.h"

#include "Fenster/Zeilenraster.h"
#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"

#include <QPainter>

namespace quib {

namespace {
constexpr int seite = 10;
}

Aufklapper::Aufklapper(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("aufklapper"));
    setFixedWidth(Zeilenraster::aufklapper);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Aufklapper::setzeOffen(bool offen)
{
    offen_ = offen;
    update();
}

QSize Aufklapper::sizeHint() const
{
    // The height equals the icon side.
    return {Zeilenraster::aufklapper, seite};
}

void Aufklapper::paintEvent(QPaintEvent *)
{
    if (!isEnabled())
        return; // a leaf: nothing to open, the column stays
    QPainter maler(this);
    maler.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre makes the 90° rotation pivot there, and the icon is drawn
    // half its side up and left of that point.
    maler.translate(width() / 2.0, height() / 2.0);
    if (offen_)
        maler.rotate(90);
    const QPixmap bild =
        Symbole::bild(QStringLiteral("chevron.right"), seite, Marke::textGedaempft(), devicePixelRatioF());
    maler.drawPixmap(QPointF(-seite / 2.0, -seite / 2.0), bild);
}

} // namespace quib
