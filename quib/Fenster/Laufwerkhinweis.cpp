/*
 * Builds the drive hint as a row of symbol, wrapping text and an "Einschalten" button on a rounded
 * background in the warning colour. The button asks the model to start the drives, and the hint
 * keeps no state of its own. The symbol does not draw itself: an empty fixed-size widget reserves
 * its place in the layout, and paintEvent draws the picture at that spot.
 */
#include "Fenster/Laufwerkhinweis.h"

#include "Fenster/Textzeile.h"
#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"
#include "Marke/ZweitKnopf.h"
#include "Modell/Modell.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quib {

namespace {
constexpr int symbolseite = 18;
}

Laufwerkhinweis::Laufwerkhinweis(Modell &modell, QWidget *parent) : QWidget(parent), modell_(modell)
{
    setObjectName(QStringLiteral("laufwerkHinweis"));
    auto *anordnung = new QHBoxLayout(this);
    anordnung->setContentsMargins(12, 12, 12, 12);
    anordnung->setSpacing(10);
    // An empty placeholder; only its geometry is used, by paintEvent.
    symbol_ = new QWidget(this);
    symbol_->setFixedSize(symbolseite, symbolseite);
    anordnung->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto *text = new Textzeile(QStringLiteral("Einmal einschalten, dann erscheinen alle Belege im Dateimanager."),
                               Marke::schrift(13, QFont::Normal), Marke::Farbe::text, Qt::ElideNone, this);
    text->setObjectName(QStringLiteral("laufwerkHinweisText"));
    text->setWordWrap(true);
    anordnung->addWidget(text, 1);
    auto *knopf = new ZweitKnopf(QStringLiteral("Einschalten"), this);
    knopf->setObjectName(QStringLiteral("einschalten"));
    knopf->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(knopf, &QPushButton::clicked, this, [this] { modell_.schalteLaufwerkeEin(); });
    anordnung->addWidget(knopf, 0, Qt::AlignVCenter);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

void Laufwerkhinweis::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    QPainterPath flaeche;
    // The whole widget gets corner radius 14. A repaint on each appearance switch picks up the
    // current warning colours.
    flaeche.addRoundedRect(QRectF(rect()), 14, 14);
    maler.fillPath(flaeche, Marke::warnungFlaeche());
    // The symbol's top-left corner comes from the placeholder's geometry in this widget's
    // coordinates, so it follows wherever the layout put the placeholder.
    maler.drawPixmap(symbol_->geometry().topLeft(),
                     Symbole::bild(QStringLiteral("externaldrive.badge.exclamationmark"), symbolseite, Marke::warnung(),
                                   devicePixelRatioF()));
}

} // namespace quib
