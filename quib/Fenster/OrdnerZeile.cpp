/*
 * Builds one folder row of the tree and, on demand, the rows beneath it. The constructor draws the
 * head from the Ordnerknoten it was given. A click on the check box only asks the model to keep
 * the folder on this computer or drop it, and the row itself holds no pending state. setzeOffen
 * makes the sub-rows the first time the folder opens and afterwards only shows or hides them, so
 * their own open states survive closing. Each row forwards its sub-rows' umgeschaltet, so the top
 * row reports opening and closing from any depth.
 */
#include "Fenster/OrdnerZeile.h"

#include "Fenster/Aufklapper.h"
#include "Fenster/Auswahlkasten.h"
#include "Fenster/Symbolfeld.h"
#include "Fenster/Textzeile.h"
#include "Fenster/Zeilenraster.h"
#include "Marke/Pille.h"
#include "Modell/Modell.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace quib {

OrdnerZeile::OrdnerZeile(Ordnerknoten knoten, Firma firma, int tiefe, Modell &modell, QWidget *parent)
    : QWidget(parent), knoten_(std::move(knoten)), firma_(std::move(firma)), tiefe_(tiefe), modell_(modell)
{
    setObjectName(QStringLiteral("ordner:") + knoten_.pfad);
    stapel_ = new QVBoxLayout(this);
    stapel_->setContentsMargins(0, 0, 0, 0);
    stapel_->setSpacing(0);

    kopf_ = new QWidget(this);
    kopf_->setObjectName(QStringLiteral("kopf"));
    stapel_->addWidget(kopf_);
    QHBoxLayout *a = Zeilenraster::anordnung(kopf_, tiefe_);

    aufklapper_ = new Aufklapper(kopf_);
    // Only a node with a kinder list can open; an empty list still counts, a missing one does not.
    aufklapper_->setEnabled(knoten_.kinder.has_value());
    connect(aufklapper_, &QAbstractButton::clicked, this, [this] {
        // The new state is applied first, so the signal carries the state after the click.
        setzeOffen(!offen_);
        emit umgeschaltet(knoten_.pfad, offen_);
    });
    a->addWidget(aufklapper_);

    const bool etwas = knoten_.gewaehlt || knoten_.etwasGewaehlt;
    auto *haken = new Auswahlkasten(kopf_);
    // Full selection wins over partial, and only a node with neither shows the empty box.
    haken->setzeStand(knoten_.gewaehlt         ? Auswahlkasten::Stand::alle
                      : knoten_.etwasGewaehlt ? Auswahlkasten::Stand::teilweise
                                              : Auswahlkasten::Stand::keiner);
    haken->setToolTip(knoten_.gewaehlt ? QStringLiteral("Haken entfernen: nur in der Cloud behalten")
                                       : QStringLiteral("Haken setzen: auf diesen Rechner laden"));
    // The row changes once the model's file list does; it keeps no pending state.
    connect(haken, &QAbstractButton::clicked, this,
            [this] { modell_.setzeLokal(knoten_.pfad, !knoten_.gewaehlt, firma_); });
    a->addWidget(haken);

    // A folder with anything kept shows a filled blue folder; one with nothing kept shows a muted
    // cloud.
    auto *symbol = new Symbolfeld(etwas ? QStringLiteral("folder.fill") : QStringLiteral("icloud"),
                                  etwas ? Marke::Farbe::blau : Marke::Farbe::textGedaempft, 15,
                                  Zeilenraster::symbol, kopf_);
    symbol->setObjectName(QStringLiteral("symbol"));
    a->addWidget(symbol);

    // Top-level folders, at depth 0, get a bolder name.
    auto *name = new Textzeile(knoten_.name, Marke::schrift(13, tiefe_ == 0 ? QFont::DemiBold : QFont::Normal),
                               Marke::Farbe::text, Qt::ElideMiddle, kopf_);
    name->setObjectName(QStringLiteral("name"));
    a->addWidget(name);
    Zeilenraster::luecke(a);

    QLabel *zahlen = Zeilenraster::text(detail(knoten_), 11, QFont::Normal, Marke::Farbe::textGedaempft, kopf_);
    zahlen->setObjectName(QStringLiteral("detail"));
    a->addWidget(zahlen);

    const QString stand = knoten_.stand();
    auto *pille = new Pille(stand, vorder(stand), hinter(stand), kopf_);
    pille->setObjectName(QStringLiteral("pille"));
    a->addWidget(pille);
}

void OrdnerZeile::setzeOffen(bool offen)
{
    // A folder without a kinder list stays closed, whatever is asked.
    offen_ = offen && knoten_.kinder.has_value();
    aufklapper_->setzeOffen(offen_);
    // Sub-rows are made once, at the first opening, one depth deeper and for the same company;
    // later openings reuse them.
    if (offen_ && !kinder_) {
        kinder_ = new QWidget(this);
        kinder_->setObjectName(QStringLiteral("kinder"));
        kinderAnordnung_ = new QVBoxLayout(kinder_);
        kinderAnordnung_->setContentsMargins(0, 0, 0, 0);
        kinderAnordnung_->setSpacing(0);
        for (const Ordnerknoten &kind : *knoten_.kinder) {
            auto *zeile = new OrdnerZeile(kind, firma_, tiefe_ + 1, modell_, kinder_);
            // Signal to signal, so each sub-row's path and state pass up unchanged.
            connect(zeile, &OrdnerZeile::umgeschaltet, this, &OrdnerZeile::umgeschaltet);
            kinderAnordnung_->addWidget(zeile);
        }
        stapel_->addWidget(kinder_);
    }
    if (kinder_)
        kinder_->setVisible(offen_);
}

QList<OrdnerZeile *> OrdnerZeile::kinderzeilen() const
{
    if (!kinder_)
        return {};
    // Only direct children of the container are listed; grandchildren belong to their own row's
    // container.
    return kinder_->findChildren<OrdnerZeile *>(QString(), Qt::FindDirectChildrenOnly);
}

QString OrdnerZeile::detail(const Ordnerknoten &knoten)
{
    // With no files the line stays empty rather than saying "0 Dateien".
    if (knoten.dateien == 0)
        return {};
    QString text = QString::number(knoten.dateien)
                   + (knoten.dateien == 1 ? QStringLiteral(" Datei") : QStringLiteral(" Dateien"));
    // The size is added only while at most half of the files lack one. For 5 files with 2 unsized,
    // 5 >= 4 holds and the size shows; with 3 unsized, 5 >= 6 fails and only "5 Dateien" remains.
    if (knoten.dateien >= 2 * knoten.ohneGroesse)
        text += QStringLiteral(" · ") + Zeilenraster::bytes(knoten.groesse);
    return text;
}

Marke::Farbe OrdnerZeile::vorder(const QString &stand)
{
    // "Aktuell" is graphite on mint, a text starting "Lädt, noch " is blue on light blue, and
    // anything else is the second text colour on the hover surface; hinter mirrors these same
    // cases.
    if (stand == QStringLiteral("Aktuell"))
        return Marke::Farbe::graphit;
    if (stand.startsWith(QStringLiteral("Lädt, noch ")))
        return Marke::Farbe::blau;
    return Marke::Farbe::textZwei;
}

Marke::Farbe OrdnerZeile::hinter(const QString &stand)
{
    if (stand == QStringLiteral("Aktuell"))
        return Marke::Farbe::mint;
    if (stand.startsWith(QStringLiteral("Lädt, noch ")))
        return Marke::Farbe::blauHell;
    return Marke::Farbe::flaecheHover;
}

void OrdnerZeile::mouseDoubleClickEvent(QMouseEvent *ereignis)
{
    // Only the row itself; the rows below handle their own.
    if (ereignis->button() != Qt::LeftButton || !kopf_->geometry().contains(ereignis->position().toPoint())) {
        QWidget::mouseDoubleClickEvent(ereignis);
        return;
    }
    // The path is the company folder joined to the node's path with a slash, so "/x/Belege" and
    // "A/B" give "/x/Belege/A/B".
    QDesktopServices::openUrl(QUrl::fromLocalFile(firma_.ordner + u'/' + knoten_.pfad));
}

} // namespace quib
