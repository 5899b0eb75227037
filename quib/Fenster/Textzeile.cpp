/*
 * Keeps the label as plain text and colours it from farbe_ through the palette, reapplied on each
 * appearance change. With shortening on, the label reports its full text width as its size hint
 * but only an ellipsis as its minimum, and paints the shortened text itself. Without shortening,
 * QLabel does all sizing and painting.
 */
#include "Fenster/Textzeile.h"

#include "Marke/Erscheinung.h"

#include <QFontMetrics>
#include <QPainter>

namespace quib {

Textzeile::Textzeile(const QString &text, const QFont &schrift, Marke::Farbe farbe, Qt::TextElideMode kuerzung,
                     QWidget *parent)
    : QLabel(parent), farbe_(farbe), kuerzung_(kuerzung)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(schrift);
    // A fixed height keeps a shortening line at one line's height while its width follows the
    // layout.
    if (kuerzung_ != Qt::ElideNone)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    faerbe();
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { faerbe(); });
}

void Textzeile::setzeFarbe(Marke::Farbe farbe)
{
    farbe_ = farbe;
    faerbe();
}

// Runs from the constructor, from setzeFarbe and on each appearance change, turning the stored
// design colour into the current light or dark value every time.
void Textzeile::faerbe()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Marke::farbwert(farbe_));
    setPalette(p);
    update();
}

QString Textzeile::gezeigt() const
{
    if (kuerzung_ == Qt::ElideNone)
        return text();
    // Shortens to the room inside the margins, not to the widget's full width.
    return gekuerzt(text(), font(), contentsRect().width(), kuerzung_);
}

QString Textzeile::tipp(const QString &text)
{
    // An empty text gives an empty tip, which leaves the widget without a tool tip.
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString Textzeile::gekuerzt(const QString &text, const QFont &schrift, int platz, Qt::TextElideMode modus)
{
    const QFontMetrics fm(schrift);
    // elidedText measures a little differently from horizontalAdvance and
    // would cut a text that fits exactly.
    if (fm.horizontalAdvance(text) <= platz)
        return text;
    return fm.elidedText(text, modus, platz);
}

QSize Textzeile::sizeHint() const
{
    if (kuerzung_ == Qt::ElideNone)
        return QLabel::sizeHint();
    const QFontMetrics fm(font());
    const QMargins rand = contentsMargins();
    // The whole text's width is the preferred size, so a layout with enough room shows it uncut.
    return {fm.horizontalAdvance(text()) + rand.left() + rand.right(), fm.height() + rand.top() + rand.bottom()};
}

QSize Textzeile::minimumSizeHint() const
{
    if (kuerzung_ == Qt::ElideNone)
        return QLabel::minimumSizeHint();
    // As little as the ellipsis: the layout decides how much of the text fits.
    const QFontMetrics fm(font());
    const QMargins rand = contentsMargins();
    return {fm.horizontalAdvance(QStringLiteral("…")) + rand.left() + rand.right(),
            fm.height() + rand.top() + rand.bottom()};
}

void Textzeile::paintEvent(QPaintEvent *ereignis)
{
    if (kuerzung_ == Qt::ElideNone) {
        QLabel::paintEvent(ereignis);
        return;
    }
    QPainter maler(this);
    maler.setFont(font());
    maler.setPen(palette().color(QPalette::WindowText));
    // Right-to-left text keeps its own direction; the line stays at the
    // layout's leading edge.
    maler.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, gezeigt());
}

} // namespace quib
