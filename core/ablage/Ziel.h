#pragma once

#include "ablage/AblageEintrag.h"

#include <QString>

namespace quib::Spiegel {

// One file that the filing wants in the company folder.
struct Ziel {
    QString pfad; // relative to the company folder, "/"-joined, composed form
    AblageEintrag eintrag;
    QString version; // sha256, else geaendert, else "1"

    bool operator==(const Ziel &) const = default;
};

} // namespace quib::Spiegel
