#pragma once

#include "Fenster/Fensteraktionen.h"

#include <QWidget>

namespace quib {

class Modell;

// Placeholder until the window's content is built.
class Einstellungsfenster : public QWidget {
    Q_OBJECT
public:
    explicit Einstellungsfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent = nullptr);

private:
    Modell &modell_;
    Fensteraktionen aktionen_;
};

} // namespace quib
