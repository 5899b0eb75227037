#include "Programm/Menuezeile.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace quib {

namespace {

// Where a menu entry's text starts and how tall a one-line entry is. The
// height comes from the menu's style; the indent is the 28 px at which Qt's
// own style starts an entry's text (frame, check column and margins), since
// the style offers no query for it.
struct Eintragsmass {
    int einzug;
    int hoehe;
};

Eintragsmass eintragsmass(const QMenu &menue)
{
    QStyleOptionMenuItem option;
    option.initFrom(&menue);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.text = QStringLiteral("X");
    option.font = menue.font();
    const QFontMetrics fm(menue.font());
    const QSize groesse = menue.style()->sizeFromContents(
        QStyle::CT_MenuItem, &option, QSize(fm.horizontalAdvance(option.text), fm.height()), &menue);
    return {28, std::max(groesse.height(), fm.height())};
}

} // namespace

Menuezeile::Menuezeile(const QString &text, QMenu &menue) : QWidget(&menue), text_(text)
{
    setFont(menue.font());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const Eintragsmass mass = eintragsmass(menue);
    einzug_ = mass.einzug;
    oben_ = std::max(0, (mass.hoehe - QFontMetrics(font()).height()) / 2);
    setzeUm();
}

QStringList Menuezeile::zeilentexte() const
{
    QStringList texte;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine zeile = layout_.lineAt(i);
        texte.append(text_.mid(zeile.textStart(), zeile.textLength()));
    }
    return texte;
}

void Menuezeile::setzeUm()
{
    // A line break in the text is one on the screen too; a word longer than
    // the line is broken anywhere rather than cut.
    QString anzeige = text_;
    anzeige.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.clearLayout();
    layout_.setText(anzeige);
    layout_.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Right-to-left text starts at the left edge too, inside the line.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout_.setTextOption(option);
    qreal breite = 0;
    qreal y = 0;
    layout_.beginLayout();
    for (QTextLine zeile = layout_.createLine(); zeile.isValid(); zeile = layout_.createLine()) {
        zeile.setLineWidth(hoechstbreite);
        zeile.setPosition(QPointF(0, y));
        y += zeile.height();
        breite = std::max(breite, zeile.naturalTextWidth());
    }
    layout_.endLayout();
    breite_ = einzug_ + int(std::ceil(breite)) + einzug_;
    hoehe_ = oben_ + int(std::ceil(y)) + oben_;
    updateGeometry();
    update();
}

QSize Menuezeile::sizeHint() const
{
    return {breite_, hoehe_};
}

void Menuezeile::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    layout_.draw(&maler, QPointF(einzug_, oben_));
}

void Menuezeile::changeEvent(QEvent *ereignis)
{
    if (ereignis->type() == QEvent::FontChange)
        setzeUm();
    QWidget::changeEvent(ereignis);
}

} // namespace quib
