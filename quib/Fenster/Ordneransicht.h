#pragma once

#include "Fenster/Ordnerknoten.h"
#include "ablage/Spiegler.h"
#include "upload/Firma.h"
#include "upload/Konto.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace quib {

class Modell;
class OrdnerZeile;

// The "Ordner" view of the queue window's history card: per company its
// name (with two companies or more), its upload row, its storage row when
// the portal gave figures, and its filing as a folder tree. Built again when
// the model's companies, files or storage figures change; which folders the
// user opened stays.
class Ordneransicht : public QWidget {
    Q_OBJECT
public:
    explicit Ordneransicht(Modell &modell, QWidget *parent = nullptr);

    // Builds the view now from the model's values.
    void baue();
    // The root rows of the company's tree.
    QList<OrdnerZeile *> wurzeln(const QString &mandant) const;

private:
    // Changes come in bursts, and a row's own button may change the model
    // while its click is still being delivered: build once the event loop turns.
    void planeBau();
    void faerbe();
    QWidget *baueBlock(int index);
    void stelleHer(OrdnerZeile *zeile, const QString &mandant);

    Modell &modell_;
    QVBoxLayout *bloecke_; // owned by this widget
    bool geplant_ = false;
    // Opened folders by company and path.
    QSet<QPair<QString, QString>> offen_;
    // What each company's block was built from, to leave it alone when
    // only another company's files changed.
    struct Block {
        QWidget *widget = nullptr; // a child
        Firma firma;
        bool mitName = false;
        QList<Spiegler::Datei> dateien;
        bool mitSpeicher = false;
        Konto::Speicher speicher;
    };
    QList<Block> gebaut_;
};

} // namespace quib
