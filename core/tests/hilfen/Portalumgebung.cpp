/*
 * Builds the portal fixture in a fixed order (company, start, token, temporary folder).
 * geschlossenerPort lets the system pick a free loopback port and then releases it.
 */
#include "hilfen/Portalumgebung.h"

#include <QHostAddress>
#include <QTcpServer>

namespace quib::test {

bool Portalumgebung::richteEin(const Testportal::Firma &firma)
{
    portal = std::make_unique<Testportal>();
    portal->neueFirma(firma);
    if (!portal->starte())
        return false;
    token = portal->tokenFuer(0);
    ordner = std::make_unique<QTemporaryDir>();
    return ordner->isValid();
}

void Portalumgebung::raeumeAuf()
{
    portal.reset();
    ordner.reset();
}

quint16 geschlossenerPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("kein freier Port");
    const quint16 port = server.serverPort();
    // After close nothing is bound there, so connections to this port are refused.
    server.close();
    return port;
}

} // namespace quib::test
