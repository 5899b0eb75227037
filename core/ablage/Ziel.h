#pragma once

#include "Text.h"
#include "ablage/AblageEintrag.h"

#include <QString>

namespace quib::Spiegel {

// One file that the filing wants in the company folder.
struct Ziel {
    QString pfad; // relative to the company folder, "/"-joined, composed form
    AblageEintrag eintrag;
    QString version; // sha256, else geaendert, else "1"

    // Texts by canonical equivalence.
    bool operator==(const Ziel &b) const
    {
        return Text::gleich(pfad, b.pfad) && eintrag == b.eintrag && Text::gleich(version, b.version);
    }
};

} // namespace quib::Spiegel
