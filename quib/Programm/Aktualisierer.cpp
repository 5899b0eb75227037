/*
 * Picks once, at construction, which page the update command opens, and opens that page through
 * the desktop on request.
 */
#include "Programm/Aktualisierer.h"

#include "upload/PortalClient.h"

#include <QDesktopServices>

namespace quib {

Aktualisierer::Aktualisierer(QUrl portal)
{
    const QString eingebaut = QStringLiteral(QUIB_UPDATE_URL);
    // An empty build setting means the portal root with "download" appended.
    seite_ = eingebaut.isEmpty() ? PortalClient::mitPfad(portal, QStringLiteral("download")) : QUrl(eingebaut);
}

void Aktualisierer::suche() const
{
    QDesktopServices::openUrl(seite_);
}

} // namespace quib
