/*
 * Builds the Upload row and keeps its status pill current. aktualisiere counts the model's open
 * rows for this company's mandant with fehler and offen, pille turns those counts into text and
 * colours, and the pill takes them. It runs once in the constructor, after the pill exists, and
 * again on each offeneGeaendert. A left double click opens the company's upload folder with the
 * desktop's default handler.
 */
#include "Fenster/UploadZeile.h"

#include "Fenster/Symbolfeld.h"
#include "Fenster/Zeilenraster.h"
#include "Marke/Pille.h"
#include "Modell/Modell.h"

#include "ablage/Spiegel.h"
#include "upload/Zustand.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>

namespace quib {

UploadZeile::UploadZeile(Firma firma, Modell &modell, QWidget *parent)
    : QWidget(parent), firma_(std::move(firma)), modell_(modell)
{
    setObjectName(QStringLiteral("upload"));
    setToolTip(QStringLiteral("Doppelklick öffnet den Ordner Upload"));
    QHBoxLayout *a = Zeilenraster::anordnung(this);
    a->addWidget(Zeilenraster::leer(Zeilenraster::aufklapper, this));
    auto *schloss =
        new Symbolfeld(QStringLiteral("lock.open"), Marke::Farbe::textGedaempft, 11, Zeilenraster::haken, this);
    schloss->setObjectName(QStringLiteral("schloss"));
    schloss->setToolTip(QStringLiteral("Upload ist frei: hier darfst du Dateien ablegen."));
    a->addWidget(schloss);
    a->addWidget(new Symbolfeld(QStringLiteral("tray.and.arrow.up.fill"), Marke::Farbe::blau, 15,
                                Zeilenraster::symbol, this));
    a->addWidget(Zeilenraster::text(Spiegel::uploadOrdner, 13, QFont::DemiBold, Marke::Farbe::text, this));
    Zeilenraster::luecke(a);
    a->addWidget(Zeilenraster::text(QStringLiteral("hier ablegen"), 11, QFont::Normal,
                                    Marke::Farbe::textGedaempft, this));
    // The pill starts empty; aktualisiere fills in its text and colours a few lines below.
    pille_ = new Pille(QString(), Marke::Farbe::graphit, Marke::Farbe::mint, this);
    pille_->setObjectName(QStringLiteral("pille"));
    a->addWidget(pille_);
    aktualisiere();
    connect(&modell_, &Modell::offeneGeaendert, this, &UploadZeile::aktualisiere);
}

qint64 UploadZeile::fehler(const QList<Eintrag> &offene, const QString &mandant)
{
    return std::count_if(offene.begin(), offene.end(), [&mandant](const Eintrag &e) {
        // Refused or stopped rows of other companies are ignored; two refused rows of this mandant
        // give 2.
        return e.mandant == mandant && (e.zustand == Zustand::abgelehnt || e.zustand == Zustand::angehalten);
    });
}

qint64 UploadZeile::offen(const QList<Eintrag> &offene, const QString &mandant)
{
    // A row can count here and in fehler at once; pille shows the errors whenever there are any.
    return std::count_if(offene.begin(), offene.end(),
                         [&mandant](const Eintrag &e) { return e.mandant == mandant && !istEnde(e.zustand); });
}

UploadZeile::Stil UploadZeile::pille(qint64 fehler, qint64 offen)
{
    using F = Marke::Farbe;
    // Errors win over uploads: fehler 2 with offen 5 gives "2 Dateien brauchen dich", fehler 0
    // with offen 3 gives "Lädt hoch, noch 3" in blue, and 0 with 0 gives "Bereit".
    if (fehler == 1)
        return {QStringLiteral("1 Datei braucht dich"), F::fehler, F::fehlerFlaeche};
    if (fehler > 1)
        return {QString::number(fehler) + QStringLiteral(" Dateien brauchen dich"), F::fehler, F::fehlerFlaeche};
    if (offen == 0)
        return {QStringLiteral("Bereit"), F::graphit, F::mint};
    return {QStringLiteral("Lädt hoch, noch ") + QString::number(offen), F::blau, F::blauHell};
}

void UploadZeile::aktualisiere()
{
    const QList<Eintrag> &offene = modell_.offene();
    const Stil stil = pille(fehler(offene, firma_.mandant), offen(offene, firma_.mandant));
    pille_->setText(stil.text);
    pille_->setzeFarben(stil.vorder, stil.hinter);
    // The new text can change the pill's width, so the layout is told to ask for its size again.
    pille_->updateGeometry();
}

void UploadZeile::mouseDoubleClickEvent(QMouseEvent *ereignis)
{
    // Other buttons go to QWidget's handling untouched.
    if (ereignis->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(ereignis);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(firma_.ordner + u'/' + Spiegel::uploadOrdner));
}

} // namespace quib
