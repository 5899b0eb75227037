#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quib {

// State of a queue row, stored in the column "zustand" as its text.
// The order of the cases is part of the contract (views sort by it).
enum class Zustand {
    wartetAufFertig,
    bereit,
    laedt,
    wartetAufNetz,
    angehalten,
    hochgeladen,
    dublette,
    abgelehnt,
};

// The text stored in the database for a state.
QString text(Zustand zustand);

// The state stored under a text; none for any other text.
std::optional<Zustand> zustandAus(QStringView text);

// True for the three states no statement ever leaves on its own:
// uploaded, duplicate, refused.
bool istEnde(Zustand zustand);

} // namespace quib
