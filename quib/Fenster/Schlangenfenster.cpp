#include "Fenster/Schlangenfenster.h"

#include "Modell/Modell.h"

namespace quib {

Schlangenfenster::Schlangenfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent)
    : QWidget(parent), modell_(modell), aktionen_(std::move(aktionen))
{
    setObjectName(QStringLiteral("Schlangenfenster"));
}

} // namespace quib
