#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quib {

// Every failure of a portal operation. Callers decide by `status` and
// `zeitgrenze`; `meldung` is shown to the user as it stands.
class ApiFehler : public std::exception {
public:
    // The HTTP status of the answer; 0 when no answer came, -1 when a working
    // copy could not be read while an upload was being built.
    int status = 0;
    QString meldung;
    // The portal's own error code from the error body, when it sent one.
    std::optional<QString> code;
    // True only when no answer came because the request timed out.
    bool zeitgrenze = false;

    ApiFehler(int status, QString meldung, std::optional<QString> code = std::nullopt,
              bool zeitgrenze = false);

    const char *what() const noexcept override;

    bool operator==(const ApiFehler &andere) const;

private:
    // what() must hand out a pointer that outlives the call.
    mutable std::string text_;
};

} // namespace quib
