#pragma once

#include "Testportal.h"

#include <httplib.h>

#include <functional>
#include <memory>

namespace quib::test {

// What the tests of the test portal itself start every test function with:
// the portal with one company, running, and a plain HTTP client on its port.
// A test class takes it as a base: richteEin() from init(), raeumeAuf()
// from cleanup().
struct HttpUmgebung {
    std::unique_ptr<Testportal> portal;
    std::unique_ptr<httplib::Client> klient;
    int firma = 0; // the company's number

    // `uhr`, when given, is the portal's clock from the start. False when
    // the portal does not start.
    bool richteEin(std::function<double()> uhr = {});
    void raeumeAuf();
};

} // namespace quib::test
