#include "Fenster/Einstellungsfenster.h"

#include "Modell/Modell.h"

namespace quib {

Einstellungsfenster::Einstellungsfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent)
    : QWidget(parent), modell_(modell), aktionen_(std::move(aktionen))
{
    setObjectName(QStringLiteral("Einstellungsfenster"));
}

} // namespace quib
