/*
 * Starts a test portal with one company, optionally on an injected clock, and an HTTP client on
 * its local port; raeumeAuf drops the client before the portal.
 */
#include "hilfen/HttpUmgebung.h"

namespace quib::test {

bool HttpUmgebung::richteEin(std::function<double()> uhr)
{
    portal = std::make_unique<Testportal>();
    if (uhr)
        portal->setzeUhr(std::move(uhr));
    firma = portal->neueFirma({});
    if (!portal->starte())
        return false;
    klient = std::make_unique<httplib::Client>("127.0.0.1", portal->port());
    return true;
}

void HttpUmgebung::raeumeAuf()
{
    klient.reset();
    portal.reset();
}

} // namespace quib::test
