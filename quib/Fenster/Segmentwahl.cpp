/*
 * Shows a row of mutually exclusive segments on a rounded track. Each text becomes a checkable
 * Segment in a QButtonGroup with its index as id, and the first one starts checked. gewaehlt
 * reports the id of whichever segment becomes checked, and setzeWert checks a segment by id.
 */
#include "Fenster/Segmentwahl.h"

#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quib {

namespace {

constexpr int innen = 2;

// One segment: raised on the card surface while chosen, else bare text.
class Segment : public QAbstractButton {
public:
    Segment(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFont(Marke::schrift(12, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // Pads the text by 24 pixels across and 8 down.
        return {fm.horizontalAdvance(text()) + 24, fm.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter maler(this);
        maler.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath pfad;
            // The half-pixel inset puts the 1-pixel outline on whole pixels, so it is not clipped
            // at the widget's edges.
            pfad.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            maler.fillPath(pfad, Marke::flaeche());
            maler.strokePath(pfad, QPen(Marke::rand(), 1));
        }
        maler.setPen(isChecked() ? Marke::text() : Marke::textZwei());
        maler.setFont(font());
        maler.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

Segmentwahl::Segmentwahl(const QStringList &texte, const QStringList &namen, QWidget *parent) : QWidget(parent)
{
    auto *anordnung = new QHBoxLayout(this);
    anordnung->setContentsMargins(innen, innen, innen, innen);
    anordnung->setSpacing(0);
    gruppe_.setExclusive(true);
    for (qsizetype i = 0; i < texte.size(); ++i) {
        auto *segment = new Segment(texte.at(i), this);
        // value() gives an empty object name wherever namen is shorter than texte.
        segment->setObjectName(namen.value(i));
        gruppe_.addButton(segment, static_cast<int>(i));
        anordnung->addWidget(segment);
    }
    // The first segment is checked before the idToggled connection below exists, so this emits no
    // gewaehlt.
    if (QAbstractButton *erster = gruppe_.button(0))
        erster->setChecked(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&gruppe_, &QButtonGroup::idToggled, this, [this](int id, bool an) {
        // idToggled fires for the segment switched off and for the one switched on; only the one
        // switched on is reported.
        if (an)
            emit gewaehlt(id);
    });
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Segmentwahl::setzeWert(int wert)
{
    // An unknown id changes nothing. A known one is checked through the group, so gewaehlt is
    // emitted as for a click.
    if (QAbstractButton *knopf = gruppe_.button(wert))
        knopf->setChecked(true);
}

void Segmentwahl::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    QPainterPath spur;
    spur.addRoundedRect(QRectF(rect()), 8, 8);
    // Only the track is painted here; the segments paint over it themselves.
    maler.fillPath(spur, Marke::flaecheHover());
}

} // namespace quib
