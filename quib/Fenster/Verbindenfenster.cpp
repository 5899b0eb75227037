#include "Fenster/Verbindenfenster.h"

#include "Modell/Modell.h"

namespace quib {

Verbindenfenster::Verbindenfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent)
    : QWidget(parent), modell_(modell), aktionen_(std::move(aktionen))
{
    setObjectName(QStringLiteral("Verbindenfenster"));
}

} // namespace quib
