#pragma once

#include "Marke/Marke.h"

#include <QString>
#include <QWidget>

namespace quib {

// A design symbol in one of the kit's colours, centred in a column of fixed
// width; drawn anew when the desktop switches between light and dark.
class Symbolfeld : public QWidget {
    Q_OBJECT
public:
    Symbolfeld(const QString &symbol, Marke::Farbe farbe, int seite, int breite, QWidget *parent = nullptr);

    void setzeSymbol(const QString &symbol, Marke::Farbe farbe);
    QString symbol() const { return symbol_; }
    Marke::Farbe farbe() const { return farbe_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    QString symbol_;
    Marke::Farbe farbe_;
    int seite_;
};

} // namespace quib
