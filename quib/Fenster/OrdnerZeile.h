#pragma once

#include "Fenster/Ordnerknoten.h"
#include "Marke/Marke.h"
#include "upload/Firma.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace quib {

class Aufklapper;
class Auswahlkasten;
class Modell;

// One folder of the filing in the folder view: chevron, check box, symbol,
// name, counts and status, with its sub-folders below it while it is open.
// The rows of the sub-folders are made the first time it opens.
class OrdnerZeile : public QWidget {
    Q_OBJECT
public:
    OrdnerZeile(Ordnerknoten knoten, Firma firma, int tiefe, Modell &modell, QWidget *parent = nullptr);

    const Ordnerknoten &knoten() const { return knoten_; }
    const Firma &firma() const { return firma_; }
    int tiefe() const { return tiefe_; }

    bool offen() const { return offen_; }
    // Shows or hides the sub-folders; a folder without any stays closed.
    void setzeOffen(bool offen);
    // The rows of the sub-folders made so far (none before the first opening).
    QList<OrdnerZeile *> kinderzeilen() const;

    // The counts line: files and, when most have a size, their size.
    static QString detail(const Ordnerknoten &knoten);
    // The status pill's text and fill colours for a status text.
    static Marke::Farbe vorder(const QString &stand);
    static Marke::Farbe hinter(const QString &stand);

signals:
    // This row or one below it was opened or closed by the user.
    void umgeschaltet(const QString &pfad, bool offen);

protected:
    void mouseDoubleClickEvent(QMouseEvent *ereignis) override;

private:
    Ordnerknoten knoten_;
    Firma firma_;
    int tiefe_;
    Modell &modell_;
    bool offen_ = false;
    QVBoxLayout *stapel_;         // the row, then the sub-folders; owned by this widget
    QWidget *kopf_;               // the row itself, a child
    Aufklapper *aufklapper_;      // a child
    QWidget *kinder_ = nullptr;   // the sub-folders' rows, a child once made
    QVBoxLayout *kinderAnordnung_ = nullptr;
};

} // namespace quib
