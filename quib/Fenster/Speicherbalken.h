#pragma once

#include "Marke/Marke.h"

#include <QWidget>

namespace quib {

// The storage quota as a bar: a track of 120 x 6 with the used part filled
// over it from the leading edge.
class Speicherbalken : public QWidget {
    Q_OBJECT
public:
    static constexpr int breite = 120;
    static constexpr int hoehe = 6;

    Speicherbalken(int fuellung, Marke::Farbe farbe, QWidget *parent = nullptr);

    int fuellung() const { return fuellung_; }
    Marke::Farbe farbe() const { return farbe_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    int fuellung_;
    Marke::Farbe farbe_;
};

} // namespace quib
