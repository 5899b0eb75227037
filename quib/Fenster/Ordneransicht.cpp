/*
 * Builds and keeps the folder view's column of blocks, one per company of the model: an optional
 * name line, the upload row, an optional storage row and one OrdnerZeile per tree root. Model
 * change signals only schedule a rebuild through planeBau, which merges them into one baue call on
 * the next event-loop turn. baue reuses the widget of any block whose inputs match an earlier
 * block, deletes the rest, and then puts all blocks in the companies' order before the layout's
 * closing stretch. Folder rows report opening and closing into offen_, and stelleHer applies that
 * set to new rows, so opened folders survive a rebuild.
 */
#include "Fenster/Ordneransicht.h"

#include "Fenster/OrdnerZeile.h"
#include "Fenster/SpeicherZeile.h"
#include "Fenster/Textzeile.h"
#include "Fenster/UploadZeile.h"
#include "Fenster/Zeilenraster.h"
#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"
#include "Modell/Modell.h"

#include <QTimer>
#include <QVBoxLayout>

namespace quib {

Ordneransicht::Ordneransicht(Modell &modell, QWidget *parent)
    : QWidget(parent), modell_(modell), bloecke_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ordneransicht"));
    bloecke_->setContentsMargins(0, 4, 0, 4);
    bloecke_->setSpacing(0);
    // The stretch is the only item at first; blocks are later inserted at indices 0 to n-1, so it
    // stays last and the blocks pack to the top.
    bloecke_->addStretch(1);
    // A scroll area fills the background of what it holds: the card's surface.
    faerbe();
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, &Ordneransicht::faerbe);
    // These signals go to planeBau rather than baue, so several of them in one turn give a single
    // build.
    for (auto signal : {&Modell::firmenGeaendert, &Modell::dateienGeaendert, &Modell::belegungGeaendert})
        connect(&modell_, signal, this, &Ordneransicht::planeBau);
    // The upload rows follow the queue themselves.
    baue();
}

void Ordneransicht::faerbe()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, Marke::flaeche());
    setPalette(p);
}

void Ordneransicht::planeBau()
{
    // A build is already queued; a second timer would only build again from the same values.
    if (geplant_)
        return;
    geplant_ = true;
    // The zero-delay shot is tied to this widget. geplant_ is cleared before building, so a model
    // change during baue can queue another build.
    QTimer::singleShot(0, this, [this] {
        geplant_ = false;
        baue();
    });
}

void Ordneransicht::baue()
{
    const QList<Firma> &firmen = modell_.firmen();
    // Going from one company to two changes mitName in every block, so none of them is reused and
    // all are built again.
    const bool mitNamen = firmen.size() >= 2;
    QList<Block> neu;
    for (const Firma &firma : firmen) {
        Block block;
        block.firma = firma;
        block.mitName = mitNamen;
        // A company without files gets an empty list from value().
        block.dateien = modell_.dateien().value(firma.mandant);
        const auto speicher = modell_.belegung().constFind(firma.mandant);
        block.mitSpeicher = speicher != modell_.belegung().constEnd();
        if (block.mitSpeicher)
            block.speicher = *speicher;
        // A block whose inputs are the same as before stays as it is; the
        // file list is compared by its shared data first, which is what an
        // unchanged list of the model still shares with ours.
        for (Block &alt : gebaut_) {
            if (alt.widget && alt.firma == block.firma && alt.mitName == block.mitName
                && alt.mitSpeicher == block.mitSpeicher && alt.speicher == block.speicher
                && (alt.dateien.isSharedWith(block.dateien) || alt.dateien == block.dateien)) {
                // The old entry's pointer is nulled, so the deletion loop below skips it and no
                // old block can be handed to two companies with equal inputs.
                block.widget = std::exchange(alt.widget, nullptr);
                break;
            }
        }
        neu.append(std::move(block));
    }
    // Each old widget that was not reused leaves the layout and is deleted together with its rows.
    for (Block &alt : gebaut_) {
        if (alt.widget) {
            bloecke_->removeWidget(alt.widget);
            delete alt.widget;
        }
    }
    gebaut_ = std::move(neu);
    // Reused widgets still sit at their old places. Removing and inserting each one at i restores
    // the companies' order: with A and B swapped, B moves to 0 and A to 1, and the stretch stays
    // behind them.
    for (int i = 0; i < gebaut_.size(); ++i) {
        if (!gebaut_[i].widget)
            gebaut_[i].widget = baueBlock(i);
        // In the companies' order, before the closing stretch.
        bloecke_->removeWidget(gebaut_[i].widget);
        bloecke_->insertWidget(i, gebaut_[i].widget);
    }
}

QWidget *Ordneransicht::baueBlock(int index)
{
    // This reads from gebaut_, so baue must store the new list before it builds any block.
    const Block &block = gebaut_[index];
    const Firma &firma = block.firma;
    const QString mandant = firma.mandant;
    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("firma:") + mandant);
    auto *stapel = new QVBoxLayout(widget);
    stapel->setContentsMargins(0, 0, 0, 0);
    stapel->setSpacing(0);

    if (block.mitName) {
        auto *name = new Textzeile(firma.name, Marke::schrift(12, QFont::DemiBold), Marke::Farbe::textGedaempft,
                                   Qt::ElideMiddle, widget);
        name->setObjectName(QStringLiteral("firmenname"));
        name->setContentsMargins(Zeilenraster::seite, 10, Zeilenraster::seite, 0);
        stapel->addWidget(name);
    }
    stapel->addWidget(new UploadZeile(firma, modell_, widget));
    if (block.mitSpeicher)
        stapel->addWidget(new SpeicherZeile(block.speicher, widget));
    // mandant is captured by value, so the key stays valid in the lambda after the block list is
    // replaced.
    for (const Ordnerknoten &wurzel : Ordnerknoten::baue(block.dateien)) {
        auto *zeile = new OrdnerZeile(wurzel, firma, 0, modell_, widget);
        connect(zeile, &OrdnerZeile::umgeschaltet, this, [this, mandant](const QString &pfad, bool auf) {
            if (auf)
                offen_.insert({mandant, pfad});
            else
                offen_.remove({mandant, pfad});
        });
        // Reopens the folders this company had open before the rebuild.
        stelleHer(zeile, mandant);
        stapel->addWidget(zeile);
    }
    return widget;
}

void Ordneransicht::stelleHer(OrdnerZeile *zeile, const QString &mandant)
{
    // Stops at a closed folder. The paths of its sub-folders stay in offen_ and take effect once
    // it is opened again.
    if (!offen_.contains({mandant, zeile->knoten().pfad}))
        return;
    zeile->setzeOffen(true);
    for (OrdnerZeile *kind : zeile->kinderzeilen())
        stelleHer(kind, mandant);
}

QList<OrdnerZeile *> Ordneransicht::wurzeln(const QString &mandant) const
{
    for (const Block &block : gebaut_) {
        // Returns the direct OrdnerZeile children of the company's block, or an empty list when
        // the company has no block.
        if (block.firma.mandant == mandant && block.widget)
            return block.widget->findChildren<OrdnerZeile *>(QString(), Qt::FindDirectChildrenOnly);
    }
    return {};
}

} // namespace quib
