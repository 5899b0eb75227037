#include "Marke/Pille.h"

#include "Marke/Erscheinung.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quib {

Pille::Pille(const QString &text, Marke::Farbe vorder, Marke::Farbe hinter, QWidget *parent)
    : QLabel(parent), vorder_(vorder), hinter_(hinter)
{
    // Texts of files and the portal end up here: never guess rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Marke::schrift(11, QFont::DemiBold));
    setContentsMargins(8, 3, 8, 3);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    faerbe();
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { faerbe(); });
}

void Pille::setzeFarben(Marke::Farbe vorder, Marke::Farbe hinter)
{
    vorder_ = vorder;
    hinter_ = hinter;
    faerbe();
}

QSize Pille::sizeHint() const
{
    // The text's own advance and line height, padded; the label's generic
    // measure adds a pixel of its own.
    const QFontMetrics fm(font());
    const QMargins rand = contentsMargins();
    return {fm.horizontalAdvance(text()) + rand.left() + rand.right(),
            fm.height() + rand.top() + rand.bottom()};
}

void Pille::faerbe()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Marke::farbwert(vorder_));
    setPalette(p);
    update();
}

void Pille::paintEvent(QPaintEvent *ereignis)
{
    {
        QPainter maler(this);
        maler.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal radius = r.height() / 2;
        QPainterPath kapsel;
        kapsel.addRoundedRect(r, radius, radius);
        maler.fillPath(kapsel, Marke::farbwert(hinter_));
    }
    QLabel::paintEvent(ereignis);
}

} // namespace quib
