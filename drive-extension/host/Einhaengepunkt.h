#pragma once

#include <QString>

#include <optional>

namespace quib {

// Preparing the folder the drive is mounted at.
namespace Einhaengepunkt {

// Clears a mount left behind by a drive that died (the folder then answers
// ENOTCONN) with a lazy `fusermount3 -u -z`; true when the folder is usable
// afterwards as far as that goes. Bounded: the helper gets a few seconds.
bool raeumeAuf(const QString &ziel);

// The folder is created when missing; none when it is an empty folder,
// else a German reason. The drive never hides files under its mount.
std::optional<QString> pruefe(const QString &ziel);

} // namespace Einhaengepunkt
} // namespace quib
