#include "hilfen/Portalumgebung.h"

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

} // namespace quib::test
