#pragma once

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <variant>

namespace quib {

// The portal's outcome for one uploaded file.
class Uploadstatus {
public:
    // Accepted; the id of the new receipt when the portal sent one.
    struct Angenommen {
        std::optional<qint64> id;
        bool operator==(const Angenommen &) const = default;
    };
    // The portal already had this document; its id when sent.
    struct Dublette {
        std::optional<qint64> id;
        bool operator==(const Dublette &) const = default;
    };
    // Refused, with the reason to show to the user.
    struct Abgelehnt {
        QString grund;
        bool operator==(const Abgelehnt &) const = default;
    };
    using Fall = std::variant<Angenommen, Dublette, Abgelehnt>;

    Uploadstatus(Fall fall) : fall_(std::move(fall)) {}

    static Uploadstatus angenommen(std::optional<qint64> id = std::nullopt) { return Uploadstatus(Angenommen{id}); }
    static Uploadstatus dublette(std::optional<qint64> id = std::nullopt) { return Uploadstatus(Dublette{id}); }
    static Uploadstatus abgelehnt(QString grund) { return Uploadstatus(Abgelehnt{std::move(grund)}); }

    const Fall &fall() const { return fall_; }
    bool istAngenommen() const { return std::holds_alternative<Angenommen>(fall_); }
    bool istDublette() const { return std::holds_alternative<Dublette>(fall_); }
    bool istAbgelehnt() const { return std::holds_alternative<Abgelehnt>(fall_); }

    // The receipt id of `angenommen` and `dublette`; none for `abgelehnt`.
    std::optional<qint64> id() const;
    // The reason of `abgelehnt`; empty for the other cases.
    QString grund() const;

    // Same case and equal payload.
    bool operator==(const Uploadstatus &) const = default;

private:
    Fall fall_;
};

// The outcomes of one upload, keyed by content hash.
using Uploadergebnisse = std::map<QString, Uploadstatus>;

} // namespace quib
