#pragma once

#include "upload/Fehlernummer.h"

#include <QString>

#include <optional>

namespace quib {

// One message for the user, as the pipeline hands it to its callback.
struct Meldung {
    Fehlernummer nummer;
    QString text;                 // the full text as nummer.text(...) built it
    std::optional<QString> datei; // the file's display name; none for company or folder messages

    friend bool operator==(const Meldung &, const Meldung &) = default;
};

} // namespace quib
