#pragma once

#include "Testportal.h"

#include <QString>
#include <QtGlobal>
#include <QTemporaryDir>

#include <memory>

namespace quib::test {

// What the tests that talk to the test portal through PortalClient start
// every test function with: a running portal with one company, that
// company's token and an empty temporary folder (downloads go there).
// A test class takes it as a base: richteEin() from init(), raeumeAuf()
// from cleanup().
struct Portalumgebung {
    std::unique_ptr<Testportal> portal;
    std::unique_ptr<QTemporaryDir> ordner;
    QString token;

    // False when the portal does not start or the folder cannot be made.
    bool richteEin(const Testportal::Firma &firma = {});
    // Clients on the portal must be gone before this.
    void raeumeAuf();
};

// A loopback port that was free a moment ago and where nobody listens now:
// a portal that is not there.
quint16 geschlossenerPort();

} // namespace quib::test
