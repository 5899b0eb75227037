/*
 * Lays out one company row with the name and the folder button stacked on the left and the two
 * action buttons at the right edge. Each button's click is passed straight on as one of the row's
 * three signals, so the row itself changes nothing.
 */
#include "Fenster/Firmenzeile.h"

#include "Fenster/Pfadknopf.h"
#include "Fenster/Textzeile.h"
#include "Marke/LeiseKnopf.h"
#include "Marke/Marke.h"
#include "Marke/ZweitKnopf.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quib {

Firmenzeile::Firmenzeile(const Firma &firma, QWidget *parent) : QWidget(parent), firma_(firma)
{
    setObjectName(QStringLiteral("firma:") + firma.mandant);
    auto *zeile = new QHBoxLayout(this); // owned by this widget
    zeile->setContentsMargins(16, 12, 16, 12);
    zeile->setSpacing(0);

    auto *spalte = new QVBoxLayout; // owned by `zeile`
    spalte->setSpacing(3);
    // A long name is shortened in the middle, keeping both its start and its end visible.
    auto *name = new Textzeile(firma.name, Marke::schrift(14, QFont::DemiBold), Marke::Farbe::text, Qt::ElideMiddle);
    name->setObjectName(QStringLiteral("name"));
    spalte->addWidget(name);
    auto *ordner = new Pfadknopf(firma.ordner);
    ordner->setObjectName(QStringLiteral("ordner"));
    ordner->setToolTip(QStringLiteral("Belegordner im Dateimanager öffnen"));
    spalte->addWidget(ordner, 0, Qt::AlignLeft);
    // The text column takes stretch 1, so it grows and shrinks with the row's width while the
    // fixed-size buttons keep theirs.
    zeile->addLayout(spalte, 1);

    // At least 8 between the text and the buttons; a long name gives way.
    zeile->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto *aendern = new ZweitKnopf(QStringLiteral("Ordner ändern"));
    aendern->setObjectName(QStringLiteral("ordnerAendern"));
    aendern->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    zeile->addWidget(aendern, 0, Qt::AlignVCenter);
    zeile->addSpacing(12);
    auto *ab = new LeiseKnopf(QStringLiteral("Abmelden"));
    ab->setObjectName(QStringLiteral("abmelden"));
    ab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    zeile->addWidget(ab, 0, Qt::AlignVCenter);

    // Signal-to-signal connections: clicked's bool is dropped, and the listeners receive the bare
    // signal.
    connect(ordner, &QAbstractButton::clicked, this, &Firmenzeile::ordnerOeffnen);
    connect(aendern, &QAbstractButton::clicked, this, &Firmenzeile::ordnerAendern);
    connect(ab, &QAbstractButton::clicked, this, &Firmenzeile::abmelden);
}

} // namespace quib
