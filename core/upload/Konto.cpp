/*
 * Decodes the portal's account JSON into a Konto and derives the id under which a company is filed
 * locally. The helpers turn a missing or mistyped required key into a DekodierFehler that names
 * the key, while optional values go through PortalJson and become none. aus(QByteArray) parses the
 * bytes with PortalJson::objekt and hands the object on to aus(QJsonObject).
 */
#include "upload/Konto.h"

#include "DekodierFehler.h"
#include "upload/PortalJson.h"

#include <QCryptographicHash>

namespace quib {

namespace {

// Null, a missing key and any non-object value all throw.
QJsonObject pflichtObjekt(const QJsonObject &json, const char *schluessel)
{
    const QJsonValue wert = json.value(QLatin1String(schluessel));
    if (!wert.isObject())
        throw DekodierFehler(std::string("Kontoantwort ohne Objekt \"") + schluessel + "\"");
    return wert.toObject();
}

// Anything that PortalJson::text does not accept as text throws, and the message names the key.
QString pflichtText(const QJsonObject &json, const char *schluessel)
{
    const auto wert = PortalJson::text(json.value(QLatin1String(schluessel)));
    if (!wert)
        throw DekodierFehler(std::string("Kontoantwort ohne Text \"") + schluessel + "\"");
    return *wert;
}

std::optional<Konto::Speicher> speicherAus(const QJsonObject &json)
{
    // Optional: missing, null or not an object means no figures; an object
    // without its required field fails like any other required key.
    const QJsonValue wert = json.value(QLatin1String("speicher"));
    if (!wert.isObject())
        return std::nullopt;
    const QJsonObject s = wert.toObject();
    // Inside the object only belegt_bytes is required; the limit, stufe and text stay optional.
    const auto belegt = PortalJson::ganzzahl(s.value(QLatin1String("belegt_bytes")));
    if (!belegt)
        throw DekodierFehler("Speicherangabe ohne ganze Zahl \"belegt_bytes\"");
    return Konto::Speicher{
        *belegt,
        PortalJson::ganzzahl(s.value(QLatin1String("grenze_bytes"))),
        PortalJson::text(s.value(QLatin1String("stufe"))),
        PortalJson::text(s.value(QLatin1String("text"))),
    };
}

} // namespace

QString Konto::mandant() const
{
    // Only the absence of the optional is tested, so a tenant id of 0 still counts as assigned.
    if (tenant.id)
        return QString::number(*tenant.id);
    // Lower-casing gives the same provisional id for any letter case of the address. The first 8
    // digest bytes become 16 lower-case hex digits.
    const QByteArray digest = QCryptographicHash::hash(user.email.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("vorlaeufig-") + QString::fromLatin1(digest.left(8).toHex());
}

Konto Konto::aus(const QJsonObject &json)
{
    // "user" is checked first, so when both objects are missing the error names "user".
    const QJsonObject u = pflichtObjekt(json, "user");
    const QJsonObject t = pflichtObjekt(json, "tenant");
    Konto konto;
    konto.user = Nutzer{pflichtText(u, "name"), pflichtText(u, "email")};
    konto.tenant = Firma{PortalJson::ganzzahl(t.value(QLatin1String("id"))),
                         PortalJson::text(t.value(QLatin1String("name")))};
    konto.speicher = speicherAus(json);
    return konto;
}

Konto Konto::aus(const QByteArray &json)
{
    return aus(PortalJson::objekt(json));
}

} // namespace quib
