#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quib {

// The error values the drive hands to its host. Failures that are no decision
// of the drive (a file operation's std::system_error, a page that does not
// decode) are passed on as they are; fehlernummer() maps every failure to
// the errno the host answers with.
class LaufwerkFehler : public std::exception {
public:
    enum class Art : int {
        nichtAngemeldet = -1000,   // no token, or the portal refused it
        nichtErreichbar = -1004,   // any other portal failure, a wrong digest
        keinElement = -1005,       // unknown id, the trash, a folder's contents
        nichtUnterstuetzt = 3328,  // every refused change
    };

    explicit LaufwerkFehler(Art art, std::optional<QString> kennung = std::nullopt);

    Art art() const { return art_; }
    int code() const { return static_cast<int>(art_); }
    // The identifier asked for, carried by keinElement only.
    const std::optional<QString> &kennung() const { return kennung_; }

    const char *what() const noexcept override;

    // -1000 → EACCES, -1004 → EIO, -1005 → ENOENT, 3328 → EPERM.
    int fehlernummer() const;
    // Any failure as errno: a LaufwerkFehler as above, a std::system_error
    // of the system or generic category by its own number, everything else
    // (an undecodable answer, a stray ApiFehler) EIO.
    static int fehlernummer(const std::exception_ptr &fehler);

    bool operator==(const LaufwerkFehler &andere) const
    {
        return art_ == andere.art_ && kennung_ == andere.kennung_;
    }

private:
    Art art_;
    std::optional<QString> kennung_;
    std::string text_;
};

} // namespace quib
