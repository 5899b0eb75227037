#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quib {

// The file kinds the portal accepts.
class Dateiart {
public:
    enum Fall : std::uint8_t { pdf, jpg, png, xml, heic };

    constexpr Dateiart(Fall fall) : fall_(fall) {}

    // From a file name's extension, compared in lower case ("JPEG" and "Heif"
    // count); none for any other extension, also the empty one.
    static std::optional<Dateiart> aus(const QString &endung);
    // From the kind's own text ("pdf", "jpg", "png", "xml", "heic").
    static std::optional<Dateiart> ausText(const QString &text);

    constexpr Fall fall() const { return fall_; }
    QString rawValue() const;
    QString mime() const;

    friend constexpr bool operator==(Dateiart a, Dateiart b) { return a.fall_ == b.fall_; }

private:
    Fall fall_;
};

size_t qHash(Dateiart art, size_t seed = 0);

} // namespace quib
