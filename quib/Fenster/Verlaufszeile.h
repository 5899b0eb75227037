#pragma once

#include "upload/Eintrag.h"

#include <QWidget>

namespace quib {

class Modell;

// One row of the recent-files list: the file's symbol, its name and when
// (and for which company) it last changed, and a pill with its state. A
// double click opens an uploaded receipt in the portal.
class Verlaufszeile : public QWidget {
    Q_OBJECT
public:
    Verlaufszeile(Modell &modell, const Eintrag &eintrag, QWidget *parent = nullptr);

    const Eintrag &eintrag() const { return eintrag_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;
    void mouseDoubleClickEvent(QMouseEvent *ereignis) override;

private:
    bool imPortal() const;

    Modell &modell_;
    Eintrag eintrag_;
    QString symbolname_;
    QWidget *symbol_; // owned by this widget; drawn by paintEvent
};

} // namespace quib
