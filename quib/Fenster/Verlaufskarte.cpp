/*
 * Builds the history card: a header with the Ordner/Zuletzt choice and a button that clears
 * refused uploads, a hairline, then a stack holding the folder view, the recent list and an empty
 * note. ansicht_ 0 shows the folder view. Any other value shows the list, or the note when the
 * model's history is empty. History and company changes only mark the list as stale, and
 * zeigeInhalt builds it again the next time it is to be shown.
 */
#include "Fenster/Verlaufskarte.h"

#include "Fenster/Ordneransicht.h"
#include "Fenster/Schlangenfenster.h"
#include "Fenster/Segmentwahl.h"
#include "Fenster/Textzeile.h"
#include "Fenster/Trennlinie.h"
#include "Fenster/Verlaufszeile.h"
#include "Marke/LeiseKnopf.h"
#include "Modell/Modell.h"

#include "upload/Warteschlange.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quib {

namespace {

// Makes a scroll area for one page of the stack, with no frame, vertical scrolling only, and its
// content resized to the area's width.
QScrollArea *bereich(const QString &name, QWidget *parent)
{
    auto *b = new QScrollArea(parent);
    b->setObjectName(name);
    b->setFrameShape(QFrame::NoFrame);
    b->setWidgetResizable(true);
    b->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    b->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The card's surface shows through.
    b->viewport()->setAutoFillBackground(false);
    return b;
}

} // namespace

Verlaufskarte::Verlaufskarte(Modell &modell, QWidget *parent) : Karte(parent), modell_(modell)
{
    setObjectName(QStringLiteral("verlauf"));
    auto *innen = new QWidget;
    auto *spalte = new QVBoxLayout(innen);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);

    auto *kopf = new QHBoxLayout;
    kopf->setContentsMargins(16, 10, 16, 10);
    wahl_ = new Segmentwahl({QStringLiteral("Ordner"), QStringLiteral("Zuletzt")},
                            {QStringLiteral("ordner"), QStringLiteral("zuletzt")}, innen);
    wahl_->setObjectName(QStringLiteral("ansicht"));
    connect(wahl_, &Segmentwahl::gewaehlt, this, &Verlaufskarte::setzeAnsicht);
    kopf->addWidget(wahl_);
    kopf->addStretch();
    fehlerAusblenden_ = new LeiseKnopf(QStringLiteral("Fehler ausblenden"), innen);
    fehlerAusblenden_->setObjectName(QStringLiteral("fehlerAusblenden"));
    // Drops refused rows from the queue and clears the model's hint, then has the model refresh.
    connect(fehlerAusblenden_, &QPushButton::clicked, this, [this] {
        modell_.schlange().raeumeAbgelehnte();
        modell_.setzeHinweis(std::nullopt);
        modell_.aktualisiere();
    });
    kopf->addWidget(fehlerAusblenden_);
    spalte->addLayout(kopf);
    spalte->addWidget(new Trennlinie(0, innen));

    inhalt_ = new QStackedWidget(innen);
    // The scroll bars stay inside the card's border and above its rounded
    // lower corner.
    inhalt_->setContentsMargins(1, 0, 1, 8);
    ordnerBereich_ = bereich(QStringLiteral("ordnerBereich"), inhalt_);
    // Created without a parent; setWidget hands it to the scroll area, which owns it from then on.
    auto *ordner = new Ordneransicht(modell_, nullptr);
    ordnerBereich_->setWidget(ordner);
    // The scroll area fills what it holds with the window colour; the
    // card's surface is to show through.
    ordner->setAutoFillBackground(false);
    zuletztBereich_ = bereich(QStringLiteral("zuletztBereich"), inhalt_);
    leer_ = new Textzeile(QStringLiteral("Noch nichts hochgeladen."),
                          Marke::schrift(13, QFont::Normal), Marke::Farbe::textGedaempft, Qt::ElideNone, inhalt_);
    leer_->setObjectName(QStringLiteral("leer"));
    leer_->setAlignment(Qt::AlignCenter);
    leer_->setContentsMargins(24, 24, 24, 24);
    // Insertion order sets the stack indexes, but zeigeInhalt picks pages by pointer, not by
    // index.
    inhalt_->addWidget(ordnerBereich_);
    inhalt_->addWidget(zuletztBereich_);
    inhalt_->addWidget(leer_);
    spalte->addWidget(inhalt_, 1);
    setzeInhalt(innen);

    connect(&modell_, &Modell::offeneGeaendert, this, &Verlaufskarte::aktualisiereKopf);
    connect(&modell_, &Modell::verlaufGeaendert, this, &Verlaufskarte::verlaufGeaendert);
    // The rows' second lines name the company when there are several.
    connect(&modell_, &Modell::firmenGeaendert, this, &Verlaufskarte::verlaufGeaendert);
    // Both run once so the header and the page match the model before any signal arrives.
    aktualisiereKopf();
    zeigeInhalt();
}

void Verlaufskarte::setzeAnsicht(int ansicht)
{
    // The control is set first even when the view is unchanged, so a call from outside keeps the
    // segments in step.
    wahl_->setzeWert(ansicht);
    if (ansicht == ansicht_)
        return;
    ansicht_ = ansicht;
    zeigeInhalt();
}

void Verlaufskarte::aktualisiereKopf()
{
    const QList<Eintrag> &offene = modell_.offene();
    // Only refused rows, of any company, show the button; stopped rows do not.
    fehlerAusblenden_->setVisible(std::any_of(offene.cbegin(), offene.cend(), [](const Eintrag &e) {
        return e.zustand == Zustand::abgelehnt;
    }));
}

void Verlaufskarte::verlaufGeaendert()
{
    // While the folder view shows, this only marks the list; the rebuild waits until Zuletzt is
    // chosen.
    listeVeraltet_ = true;
    zeigeInhalt();
}

void Verlaufskarte::baueListe()
{
    // At most the model's 50 newest rows; built only while the list shows.
    const QList<Eintrag> eintraege = Schlangenfenster::sortiert(modell_.verlauf());
    auto *liste = new QWidget;
    liste->setObjectName(QStringLiteral("zuletzt"));
    auto *spalte = new QVBoxLayout(liste);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);
    for (qsizetype i = 0; i < eintraege.size(); ++i) {
        spalte->addWidget(new Verlaufszeile(modell_, eintraege.at(i), liste));
        // Separators go only between rows, so three rows get two lines, each indented 48.
        if (i + 1 < eintraege.size())
            spalte->addWidget(new Trennlinie(48, liste));
    }
    // The stretch keeps a short list at the top of the area.
    spalte->addStretch();
    zuletztBereich_->setWidget(liste); // the old list goes with this
    // This is set after setWidget, because the scroll area turns auto fill on for the widget it
    // takes.
    liste->setAutoFillBackground(false);
    listeVeraltet_ = false;
}

void Verlaufskarte::zeigeInhalt()
{
    if (ansicht_ == 0) {
        inhalt_->setCurrentWidget(ordnerBereich_);
        return;
    }
    // Checked before the rebuild, so an empty history shows the note without building a list.
    if (modell_.verlauf().isEmpty()) {
        inhalt_->setCurrentWidget(leer_);
        return;
    }
    if (listeVeraltet_)
        baueListe();
    inhalt_->setCurrentWidget(zuletztBereich_);
}

} // namespace quib
