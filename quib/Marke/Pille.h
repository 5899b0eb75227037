#pragma once

#include "Marke/Marke.h"

#include <QLabel>
#include <QString>

namespace quib {

// A status pill: the text as it stands (never read as markup), 11 pixels
// semibold in `vorder`, on a capsule filled with `hinter`, padded 8 to the
// sides and 3 above and below.
class Pille : public QLabel {
    Q_OBJECT
public:
    Pille(const QString &text, Marke::Farbe vorder, Marke::Farbe hinter, QWidget *parent = nullptr);

    void setzeFarben(Marke::Farbe vorder, Marke::Farbe hinter);
    Marke::Farbe vorder() const { return vorder_; }
    Marke::Farbe hinter() const { return hinter_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    void faerbe();

    Marke::Farbe vorder_;
    Marke::Farbe hinter_;
};

} // namespace quib
