#pragma once

#include <QString>

namespace quib {

namespace Version {

// "quib " and the program's version, as the build set it.
QString text();

// "quib " and `version`, or "quib ?" when there is none.
QString text(const QString &version);

} // namespace Version
} // namespace quib
