#pragma once

#include "ablage/Ziel.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quib::Spiegel {

// What one round has to do to get from what the mirror wrote to what is wanted.
struct Plan {
    struct Verschiebung {
        QString von;
        QString nach;
        bool operator==(const Verschiebung &) const = default;
    };

    QList<Ziel> laden;
    QList<Verschiebung> verschieben;
    QStringList loeschen; // ascending

    bool operator==(const Plan &) const = default;
};

} // namespace quib::Spiegel
