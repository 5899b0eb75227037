/*
 * Builds the "quib <version>" label from the build's version, trimmed, with "?" when it is empty.
 */
#include "Marke/Version.h"

namespace quib::Version {

QString text()
{
    return text(QStringLiteral(QUIB_VERSION));
}

QString text(const QString &version)
{
    const QString v = version.trimmed();
    return QStringLiteral("quib ") + (v.isEmpty() ? QStringLiteral("?") : v);
}

} // namespace quib::Version
