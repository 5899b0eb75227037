#pragma once

#include <stdexcept>
#include <string>

namespace quib {

// An answer or a state file that does not decode into the expected record.
// Portal failures are ApiFehler; this is the separate "does not decode" case
// that callers keep beside their status cases.
class DekodierFehler : public std::runtime_error {
public:
    explicit DekodierFehler(const std::string &was) : std::runtime_error(was) {}
};

} // namespace quib
