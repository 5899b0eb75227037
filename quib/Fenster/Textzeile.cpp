#include "Fenster/Textzeile.h"

#include "Marke/Erscheinung.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace quib {

Textzeile::Textzeile(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe, bool kuerzen,
                     QWidget *parent)
    : QLabel(parent), farbe_(farbe), kuerzen_(kuerzen)
{
    setTextFormat(Qt::PlainText);
    setFont(Marke::schrift(groesse, gewicht));
    if (kuerzen_)
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setzeText(text);
    faerbe();
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { faerbe(); });
}

void Textzeile::setzeText(const QString &text)
{
    ganz_ = text;
    if (kuerzen_)
        kuerze();
    else
        setText(text);
}

void Textzeile::setzeFarbe(Marke::Farbe farbe)
{
    farbe_ = farbe;
    faerbe();
}

QSize Textzeile::sizeHint() const
{
    if (!kuerzen_)
        return QLabel::sizeHint();
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(ganz_), fm.height()};
}

QSize Textzeile::minimumSizeHint() const
{
    if (!kuerzen_)
        return QLabel::minimumSizeHint();
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QChar(0x2026)), fm.height()};
}

void Textzeile::resizeEvent(QResizeEvent *ereignis)
{
    QLabel::resizeEvent(ereignis);
    if (kuerzen_)
        kuerze();
}

void Textzeile::faerbe()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Marke::farbwert(farbe_));
    setPalette(p);
}

void Textzeile::kuerze()
{
    const int breite = contentsRect().width();
    setText(QFontMetrics(font()).elidedText(ganz_, Qt::ElideMiddle, breite));
}

} // namespace quib
