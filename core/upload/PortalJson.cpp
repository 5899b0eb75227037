/*
 * Turns the portal's answer bytes into checked values. objekt accepts only a JSON object. The
 * readers return none for a wrong type, so each caller decides whether that is fatal.
 * optionalerText combines fehlt and text so a missing key reads as none, while a key holding the
 * wrong type throws.
 */
#include "upload/PortalJson.h"

#include "DekodierFehler.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quib::PortalJson {

QJsonObject objekt(const QByteArray &daten)
{
    QJsonParseError fehler{};
    const QJsonDocument dokument = QJsonDocument::fromJson(daten, &fehler);
    if (fehler.error != QJsonParseError::NoError)
        throw DekodierFehler("Antwort ist kein gültiges JSON: " + fehler.errorString().toStdString());
    // A top-level array or scalar also throws, so callers can read keys from the result without
    // another type check.
    if (!dokument.isObject())
        throw DekodierFehler("Antwort ist kein JSON-Objekt");
    return dokument.object();
}

std::optional<qint64> ganzzahl(const QJsonValue &wert)
{
    if (!wert.isDouble())
        return std::nullopt;
    // toInteger hands back its default for fractions and for values outside
    // the 64-bit range; two different defaults tell that case apart.
    const qint64 a = wert.toInteger(0);
    // Example: 3 gives 3 both times and passes, while 2.5 gives 0 and 1 and is refused.
    const qint64 b = wert.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<QString> text(const QJsonValue &wert)
{
    if (!wert.isString())
        return std::nullopt;
    return wert.toString();
}

bool fehlt(const QJsonObject &objekt, const QString &schluessel)
{
    const QJsonValue wert = objekt.value(schluessel);
    // An explicit null counts as missing, so {"x": null} and {} read the same.
    return wert.isUndefined() || wert.isNull();
}

std::optional<QString> optionalerText(const QJsonObject &objekt, const QString &schluessel)
{
    if (fehlt(objekt, schluessel))
        return std::nullopt;
    auto wert = text(objekt.value(schluessel));
    if (!wert)
        throw DekodierFehler("\"" + schluessel.toStdString() + "\" ist kein Text");
    return wert;
}

} // namespace quib::PortalJson
