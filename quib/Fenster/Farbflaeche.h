#pragma once

#include "Marke/Marke.h"

#include <QWidget>

namespace quib {

// A plain area filled with a design colour, behind whatever it holds: a
// window's ground, a warning row's background.
class Farbflaeche : public QWidget {
    Q_OBJECT
public:
    explicit Farbflaeche(Marke::Farbe farbe, QWidget *parent = nullptr);

    Marke::Farbe farbe() const { return farbe_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    Marke::Farbe farbe_;
};

} // namespace quib
