#pragma once

// The browser side of connecting a computer: the connect page and the
// one-time codes it hands out (authorization code with proof key, S256).

#include "Formular.h"

#include <QHash>

#include <optional>
#include <variant>

namespace quib::testportal {

class Verbindungsstelle {
public:
    // What the connect page is asked for (query of the page, or its form).
    struct Bitte {
        QString state;
        QString challenge;
        QString geraet;
    };
    // The request's fields checked: state present, challenge 43 base64url
    // characters, method "S256". Otherwise the German reason.
    static std::variant<Bitte, QString> lies(const Formular::Felder &felder);
    static QByteArray seite(const Bitte &bitte, const QString &firmenname, const QString &email);
    static QByteArray fehlerseite(const QString &text);
    // "quib://verbinden?code=…&state=…"
    static QByteArray rueckruf(const QString &code, const QString &state);

    enum class Ergebnis { gut, unbekannt, abgelaufen, nachweisFalsch };
    struct Einloesung {
        Ergebnis ergebnis = Ergebnis::unbekannt;
        int firma = -1;
    };

    // A new code for this request, valid until `bis`.
    QString neuerCode(const Bitte &bitte, int firma, double bis);
    // Redeems a code with its verifier. A code counts as used by any attempt
    // to redeem it, also a failed one, so it cannot be guessed at.
    Einloesung loese(const QString &code, const QString &verifier, double jetzt);

private:
    struct Offen {
        QString challenge;
        int firma = -1;
        double bis = 0;
    };
    QHash<QString, Offen> offen;
};

} // namespace quib::testportal
