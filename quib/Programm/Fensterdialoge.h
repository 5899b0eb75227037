#pragma once

#include "Modell/Dialoge.h"

namespace quib {

// The model's questions as real modal windows. The application is brought
// forward before each.
class Fensterdialoge : public Dialoge {
public:
    std::optional<int> frage(QString titel, QString text, QStringList knoepfe) override;
    std::optional<QString> waehleOrdner(QString nachricht, QString start) override;
    std::optional<int> waehleFirma(QString titel, QStringList namen) override;
};

// For scripts/demo alone, which has nobody at the screen: the approval
// question is answered "Hochladen" and says so on stderr; everything else
// goes to the real windows.
class Demodialoge : public Fensterdialoge {
public:
    std::optional<int> frage(QString titel, QString text, QStringList knoepfe) override;
};

} // namespace quib
