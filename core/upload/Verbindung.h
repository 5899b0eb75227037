#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace quib {

// One browser connect attempt (authorization code with proof key, S256):
// the browser only ever sees the challenge, the verifier stays here, and the
// state ties the callback to this attempt.
class Verbindung {
public:
    // How long an attempt stays valid, in seconds.
    static constexpr double gueltig = 600;

    // The verdict on a callback address.
    class Ergebnis {
    public:
        struct Code {
            QString wert;
            bool operator==(const Code &) const = default;
        };
        struct Fremd {
            bool operator==(const Fremd &) const = default;
        };
        struct Abgelaufen {
            bool operator==(const Abgelaufen &) const = default;
        };
        using Fall = std::variant<Code, Fremd, Abgelaufen>;

        Ergebnis(Fall fall) : fall_(std::move(fall)) {}
        static Ergebnis code(QString wert) { return Ergebnis(Code{std::move(wert)}); }
        static Ergebnis fremd() { return Ergebnis(Fremd{}); }
        static Ergebnis abgelaufen() { return Ergebnis(Abgelaufen{}); }

        const Fall &fall() const { return fall_; }
        // The one-time code of a valid callback; none otherwise.
        std::optional<QString> code() const;
        bool istFremd() const { return std::holds_alternative<Fremd>(fall_); }
        bool istAbgelaufen() const { return std::holds_alternative<Abgelaufen>(fall_); }

        bool operator==(const Ergebnis &) const = default;

    private:
        Fall fall_;
    };

    // A new attempt started at `jetzt` (seconds since 1970). None when the
    // system's secure random source fails: then no attempt is made at all.
    static std::optional<Verbindung> neu(double jetzt);

    // An attempt with given values (tests, or an attempt carried over).
    Verbindung(QString state, QString verifier, double gestartet);

    const QString &state() const { return state_; }
    const QString &verifier() const { return verifier_; }
    double gestartet() const { return gestartet_; }

    // Unpadded base64url of the SHA-256 of the verifier.
    QString challenge() const;

    // The portal's connect page for this attempt, below the web root.
    QUrl adresse(const QUrl &portal, const QString &geraet) const;

    // Checks the callback on its raw text: scheme and host must match
    // exactly, letter case included, which is why no URL parser that
    // normalises them is used for that step.
    Ergebnis pruefe(const QString &rueckruf, double jetzt) const;

private:
    QString state_;
    QString verifier_;
    double gestartet_;
};

} // namespace quib
