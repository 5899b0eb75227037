/*
 * Registers itself as the desktop handler for file URLs while alive, recording each URL handed to
 * it instead of opening it.
 */
#include "hilfen/Ordneroeffner.h"

#include <QDesktopServices>

namespace quib::test {

Ordneroeffner::Ordneroeffner()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "oeffne");
}

Ordneroeffner::~Ordneroeffner()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void Ordneroeffner::oeffne(const QUrl &adresse)
{
    geoeffnet.append(adresse);
}

} // namespace quib::test
