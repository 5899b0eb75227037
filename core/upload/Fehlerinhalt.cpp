/*
 * Decodes the body once as an object, then reads the optional "message" and "code" texts and the
 * first field error. Any DekodierFehler thrown along the way becomes the general text without a
 * code.
 */
#include "upload/Fehlerinhalt.h"

#include "DekodierFehler.h"
#include "upload/PortalJson.h"

#include <QJsonArray>

namespace quib {

namespace {

// The first text of the first entry of "errors"; none when there is no
// entry or that entry's list is empty. Every entry must be a list of texts.
std::optional<QString> ersterFeldfehler(const QJsonObject &json)
{
    const QString schluessel = QStringLiteral("errors");
    // When PortalJson::fehlt reports the key as absent, there is no field error and "message"
    // decides.
    if (PortalJson::fehlt(json, schluessel))
        return std::nullopt;
    const QJsonValue wert = json.value(schluessel);
    if (!wert.isObject())
        throw DekodierFehler("\"errors\" ist kein Objekt");
    std::optional<QString> erster;
    bool ersterEintrag = true;
    const QJsonObject felder = wert.toObject();
    // Every field is type-checked even after a text is found, so one bad field anywhere makes the
    // whole body undecodable. Only the first field in iteration order may supply the text; if its
    // list is empty, no later field does.
    for (auto it = felder.begin(); it != felder.end(); ++it) {
        if (!it.value().isArray())
            throw DekodierFehler("\"errors\" mit falschem Typ");
        const QJsonArray liste = it.value().toArray();
        for (const QJsonValue &text : liste) {
            if (!text.isString())
                throw DekodierFehler("\"errors\" mit falschem Typ");
        }
        if (ersterEintrag && !liste.isEmpty())
            erster = liste.first().toString();
        ersterEintrag = false;
    }
    return erster;
}

} // namespace

Fehlerinhalt Fehlerinhalt::aus(const QByteArray &body)
{
    try {
        const QJsonObject json = PortalJson::objekt(body);
        const auto message = PortalJson::optionalerText(json, QStringLiteral("message"));
        const auto code = PortalJson::optionalerText(json, QStringLiteral("code"));
        const auto feldfehler = ersterFeldfehler(json);
        return Fehlerinhalt{feldfehler.value_or(message.value_or(allgemein)), code};
    } catch (const DekodierFehler &) {
        return Fehlerinhalt{allgemein, std::nullopt};
    }
}

} // namespace quib
