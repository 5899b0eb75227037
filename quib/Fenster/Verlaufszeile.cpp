/*
 * Builds one row of the queue's recent list for a single entry, copied into the row. Text, style
 * and pill colours come from the static helpers of `Schlangenfenster`. The file symbol is not a
 * child widget but an empty placeholder that `paintEvent` paints over. The row repaints when the
 * light or dark scheme changes, and a double click goes to the model only for entries that reached
 * the portal.
 */
#include "Fenster/Verlaufszeile.h"

#include "Fenster/Schlangenfenster.h"
#include "Fenster/Textzeile.h"
#include "Marke/Erscheinung.h"
#include "Marke/Pille.h"
#include "Marke/Symbole.h"
#include "Modell/Modell.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quib {

namespace {
constexpr int symbolseite = 16;
constexpr int pillenbreite = 220;

// A refusal carries the portal's text, which may be long: the pill keeps to
// a width of its own. Its label before " · " stays whole, the text after it
// is shortened in its middle.
QString pillentext(const QString &text)
{
    const QFontMetrics fm(Marke::schrift(11, QFont::DemiBold));
    if (fm.horizontalAdvance(text) <= pillenbreite)
        return text;
    const QString trenner = QStringLiteral(" · ");
    const qsizetype stelle = text.indexOf(trenner);
    if (stelle < 0)
        return fm.elidedText(text, Qt::ElideMiddle, pillenbreite);
    const QString kopf = text.left(stelle + trenner.size());
    return kopf + fm.elidedText(text.mid(kopf.size()), Qt::ElideMiddle, pillenbreite - fm.horizontalAdvance(kopf));
}

} // namespace

Verlaufszeile::Verlaufszeile(Modell &modell, const Eintrag &eintrag, QWidget *parent)
    : QWidget(parent), modell_(modell), eintrag_(eintrag), symbolname_(Schlangenfenster::dateisymbol(eintrag.name))
{
    // Named after the entry's id, so each row can be found by object name.
    setObjectName(QStringLiteral("zeile:%1").arg(eintrag.id));
    auto *anordnung = new QHBoxLayout(this);
    anordnung->setContentsMargins(16, 10, 16, 10);
    anordnung->setSpacing(12);

    // Reserves 20 by 16 px in the layout; paintEvent draws the symbol at this widget's geometry,
    // so it needs no paint code of its own.
    symbol_ = new QWidget(this);
    symbol_->setFixedSize(20, symbolseite);
    anordnung->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto *texte = new QVBoxLayout;
    texte->setSpacing(2);
    auto *name = new Textzeile(eintrag.name,
                               Marke::schrift(13, QFont::Medium), Marke::Farbe::text, Qt::ElideMiddle, this);
    name->setObjectName(QStringLiteral("name"));
    auto *unter = new Textzeile(Schlangenfenster::unterzeile(eintrag, modell),
                                Marke::schrift(11, QFont::Normal), Marke::Farbe::textGedaempft, Qt::ElideMiddle, this);
    unter->setObjectName(QStringLiteral("unterzeile"));
    texte->addWidget(name);
    texte->addWidget(unter);
    // Stretch 1 gives the texts all width the symbol and pill leave, and both lines are elided in
    // their middle when it runs short.
    anordnung->addLayout(texte, 1);

    const Schlangenfenster::Stil stil = Schlangenfenster::stil(eintrag);
    auto *pille = new Pille(pillentext(stil.text), stil.vorder, stil.hinter, this);
    pille->setObjectName(QStringLiteral("pille"));
    anordnung->addWidget(pille, 0, Qt::AlignVCenter);

    // The code comes from the portal: shown as it stands.
    setToolTip(imPortal() ? QStringLiteral("Doppelklick öffnet den Beleg im Portal")
                          : Textzeile::tipp(eintrag.fehler.value_or(QString())));
    // The symbol's colour is read at paint time, so a repaint is enough to follow a switch between
    // light and dark.
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

bool Verlaufszeile::imPortal() const
{
    return eintrag_.zustand == Zustand::hochgeladen || eintrag_.zustand == Zustand::dublette;
}

// The symbol is centred horizontally in its placeholder and top-aligned. Example: a placeholder at
// left 16 and width 20 has center().x() 25, so the 16-pixel image starts at x 17.5.
void Verlaufszeile::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    const QRect r = symbol_->geometry();
    maler.drawPixmap(QPointF(r.center().x() - symbolseite / 2.0 + 0.5, r.top()),
                     Symbole::bild(symbolname_, symbolseite, Marke::textGedaempft(), devicePixelRatioF()));
}

void Verlaufszeile::mouseDoubleClickEvent(QMouseEvent *ereignis)
{
    // Accepted in every state, so the double click never reaches the parent widgets, even when
    // nothing opens.
    ereignis->accept();
    if (imPortal())
        modell_.oeffneImPortal(eintrag_);
}

} // namespace quib
