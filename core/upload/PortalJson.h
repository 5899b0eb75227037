#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Small readers for the portal's JSON answers. The portal is an outside
// peer, so every value is checked for its type and range before use.
namespace quib::PortalJson {

// The answer as a JSON object; throws DekodierFehler when the bytes are not
// valid JSON (invalid UTF-8 included) or not an object.
QJsonObject objekt(const QByteArray &daten);

// A JSON number that is a whole number within the signed 64-bit range;
// none for anything else (text, fraction, out of range, null, missing).
std::optional<qint64> ganzzahl(const QJsonValue &wert);

// A JSON string; none for anything else.
std::optional<QString> text(const QJsonValue &wert);

// True when the key is missing or null.
bool fehlt(const QJsonObject &objekt, const QString &schluessel);

// The text under the key; none when the key is missing or null. Throws
// DekodierFehler for a value of any other type.
std::optional<QString> optionalerText(const QJsonObject &objekt, const QString &schluessel);

} // namespace quib::PortalJson
