#pragma once

#include <QtGlobal>

namespace quib {

// Size and modification time of a mirrored file as the mirror last saw it;
// a different pair later means someone changed the file.
struct Stempel {
    qint64 groesse = 0;
    double zeit = 0; // seconds since 1970 (UTC), nanoseconds as fraction

    bool operator==(const Stempel &) const = default;
};

} // namespace quib
