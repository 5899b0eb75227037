#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quib {

// What the portal says in the body of an error answer.
struct Fehlerinhalt {
    static inline const QString allgemein = QStringLiteral("Das hat gerade nicht geklappt.");

    QString meldung;
    std::optional<QString> code;

    // The message prefers the first text of the first field in "errors", then
    // "message", then the general text. A body that does not decode (not
    // JSON, not an object, a key of the wrong type) gives the general text
    // without code.
    static Fehlerinhalt aus(const QByteArray &body);
};

} // namespace quib
