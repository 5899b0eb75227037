/*
 * Converts a Merk record between memory and JSON. alsJson builds a QJsonObject, schreibeJson
 * appends the same keys in the same order as compact text through JsonText, and ausJson reads
 * either form back strictly. The optional size and time are left out when empty, and reading
 * treats a missing or null key as empty, so a record keeps the same fields when written and read
 * back.
 */
#include "ablage/Merk.h"

#include "DekodierFehler.h"
#include "ablage/AblageEintrag.h"
#include "ablage/JsonText.h"

namespace quib::Spiegel {

QJsonObject Merk::alsJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("version"), version);
    o.insert(QLatin1String("schluessel"), schluessel);
    if (groesse)
        o.insert(QLatin1String("groesse"), *groesse);
    if (zeit)
        o.insert(QLatin1String("zeit"), *zeit);
    return o;
}

void Merk::schreibeJson(QByteArray &ziel) const
{
    ziel += "{\"version\":";
    JsonText::text(ziel, version);
    ziel += ",\"schluessel\":";
    JsonText::text(ziel, schluessel);
    if (groesse) {
        ziel += ",\"groesse\":";
        JsonText::ganzzahl(ziel, *groesse);
    }
    if (zeit) {
        ziel += ",\"zeit\":";
        JsonText::zahl(ziel, *zeit);
    }
    ziel += '}';
}

Merk Merk::ausJson(const QJsonValue &wert)
{
    if (!wert.isObject())
        throw DekodierFehler("Merk ist kein JSON-Objekt");
    const QJsonObject o = wert.toObject();
    const QJsonValue version = o.value(QLatin1String("version"));
    const QJsonValue schluessel = o.value(QLatin1String("schluessel"));
    if (!version.isString() || !schluessel.isString())
        throw DekodierFehler("Merk ohne version oder schluessel");

    Merk m;
    m.version = version.toString();
    m.schluessel = schluessel.toString();
    const QJsonValue groesse = o.value(QLatin1String("groesse"));
    // An empty result from Json::ganzzahl is rejected rather than read as an absent size.
    if (!groesse.isUndefined() && !groesse.isNull()) {
        m.groesse = Json::ganzzahl(groesse);
        if (!m.groesse)
            throw DekodierFehler("Merk mit ungueltiger groesse");
    }
    const QJsonValue zeit = o.value(QLatin1String("zeit"));
    if (!zeit.isUndefined() && !zeit.isNull()) {
        // Any JSON number is accepted as the time, integral or not.
        if (!zeit.isDouble())
            throw DekodierFehler("Merk mit ungueltiger zeit");
        m.zeit = zeit.toDouble();
    }
    return m;
}

} // namespace quib::Spiegel
