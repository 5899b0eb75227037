#pragma once

#include "Testportal.h"

#include <QString>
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

} // namespace quib::test
