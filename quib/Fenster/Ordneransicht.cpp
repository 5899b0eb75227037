#include "Fenster/Ordneransicht.h"

#include "Modell/Modell.h"

namespace quib {

Ordneransicht::Ordneransicht(Modell &modell, QWidget *parent) : QWidget(parent), modell_(modell)
{
    setObjectName(QStringLiteral("ordneransicht"));
}

} // namespace quib
