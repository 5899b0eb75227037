#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace quib {

// The numbered user messages "D-1001" to "D-5001". Every text ends with a
// blank and its code in parentheses, so a user can quote it to support.
class Fehlernummer {
public:
    enum Fall : std::uint8_t {
        d1001, d1002, d1003, d1004, d1005,
        d2001, d2002, d2003,
        d3001, d3002, d3003, d3004,
        d4001, d4002, d4003, d4004, d4005,
        d5001,
    };

    constexpr Fehlernummer(Fall fall) : fall_(fall) {}

    // From the code text, e.g. "D-4005"; none for any other text (also for a
    // code in lower case).
    static std::optional<Fehlernummer> ausCode(const QString &code);
    // All 18 in their order.
    static const std::array<Fehlernummer, 18> &alle();

    constexpr Fall fall() const { return fall_; }
    // The code text, always 6 characters.
    QString rawValue() const;

    // The full message. Arguments the message does not use are ignored.
    QString text(const QString &datei = {}, const QString &firma = {}, const QString &grund = {}) const;

    // The network messages (codes "D-3…"), shown quietly.
    bool still() const;

    friend constexpr bool operator==(Fehlernummer a, Fehlernummer b) { return a.fall_ == b.fall_; }

private:
    Fall fall_;
};

size_t qHash(Fehlernummer nummer, size_t seed = 0);

} // namespace quib
