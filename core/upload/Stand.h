#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

namespace quib {

// Size and modification time of a regular file. Two equal snapshots taken a
// few seconds apart say that nobody is writing the file any more.
struct Stand {
    qint64 groesse = 0;
    double geaendert = 0; // seconds since 1970, nanoseconds as fraction

    // One lstat of the path: none unless it names a regular file (a symbolic
    // link is not followed).
    static std::optional<Stand> von(const QString &pfad);

    // The snapshot in a stat result: none unless it is a regular file.
    static std::optional<Stand> aus(const struct stat &info);

    friend bool operator==(const Stand &, const Stand &) = default;
};

} // namespace quib
