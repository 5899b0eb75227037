/*
 * Decodes filing entries from portal JSON and writes them back in one canonical shape, as a
 * QJsonObject or as compact text appended to a byte buffer. The Json readers turn a wrong type
 * into none, and ausJson builds on them, so only the id can fail an entry. Amounts may arrive as
 * numbers or as numeric text. alsJson and schreibeJson emit the same fields in the same order.
 */
#include "ablage/AblageEintrag.h"

#include "DekodierFehler.h"
#include "Text.h"
#include "ablage/JsonText.h"

#include <QVariant>

#include <charconv>
#include <cmath>

namespace quib {

namespace Json {

std::optional<QString> text(const QJsonValue &wert)
{
    if (!wert.isString())
        return std::nullopt;
    return wert.toString();
}

std::optional<qint64> ganzzahl(const QJsonValue &wert)
{
    if (!wert.isDouble())
        return std::nullopt;
    const QVariant v = wert.toVariant();
    // An integer-typed value is returned as is, so values beyond 2^53 keep every bit; only other
    // numbers go through the double checks below.
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    const double d = wert.toDouble();
    // 2^63 itself does not fit; everything below it that is integral does.
    constexpr double grenze = 9223372036854775808.0;
    // For example, 3.0 passes as 3, 2.5 fails the trunc test, and 9.3e18 fails the upper bound.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -grenze || d >= grenze)
        return std::nullopt;
    return static_cast<qint64>(d);
}

} // namespace Json

namespace {

// A whole text as a C-locale number: no grouping, no decimal comma, nothing
// before or after it; a sign may lead, "+" as well as "-". Infinity and NaN
// are refused: they are no amount, and a NaN would make an entry unequal to
// itself.
std::optional<double> zahlAusText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *anfang = bytes.constData();
    const char *ende = anfang + bytes.size();
    // from_chars knows only the minus sign; after a plus no other sign.
    if (anfang != ende && *anfang == '+') {
        // For example, "+12.5" reads as 12.5, while "+-3" and "++3" fail; "-3" goes to from_chars
        // unchanged.
        ++anfang;
        if (anfang != ende && (*anfang == '-' || *anfang == '+'))
            return std::nullopt;
    }
    // An empty text, or a lone "+", is no number.
    if (anfang == ende)
        return std::nullopt;
    double wert = 0;
    // general accepts fixed and exponent notation, so "1e3" gives 1000; "12,50" stops at the
    // comma, leaves ptr short of the end and fails.
    const auto [ptr, fehler] = std::from_chars(anfang, ende, wert, std::chars_format::general);
    if (fehler != std::errc() || ptr != ende || !std::isfinite(wert))
        return std::nullopt;
    return wert;
}

std::optional<double> betrag(const QJsonValue &wert)
{
    // A JSON number is taken directly and a text is parsed; any other type, null included, gives
    // none.
    if (wert.isDouble())
        return wert.toDouble();
    if (const auto t = Json::text(wert))
        return zahlAusText(*t);
    return std::nullopt;
}

} // namespace

bool AblageEintrag::operator==(const AblageEintrag &b) const
{
    return id == b.id && brutto == b.brutto && groesse == b.groesse && Text::gleich(art, b.art)
        && Text::gleich(name, b.name) && Text::gleich(datum, b.datum) && Text::gleich(partner, b.partner)
        && Text::gleich(waehrung, b.waehrung) && Text::gleich(status, b.status)
        && Text::gleich(sha256, b.sha256) && Text::gleich(mime, b.mime) && Text::gleich(geaendert, b.geaendert);
}

QString AblageEintrag::schluessel() const
{
    // For example, art "rechnung" with id 12 gives "rechnung:12"; art is used as stored, not
    // normalized.
    return art + QLatin1Char(':') + QString::number(id);
}

AblageEintrag AblageEintrag::ausJson(const QJsonObject &o)
{
    const auto id = Json::ganzzahl(o.value(QLatin1String("id")));
    if (!id)
        throw DekodierFehler("Ablageeintrag ohne ganzzahlige id");

    AblageEintrag e;
    // A missing or non-text art becomes "beleg", so the key of a bare {"id":7} is "beleg:7", and
    // its name below becomes "Beleg 7".
    e.art = Json::text(o.value(QLatin1String("art"))).value_or(QStringLiteral("beleg"));
    e.id = *id;
    e.name = Json::text(o.value(QLatin1String("name")))
                 .value_or(QStringLiteral("Beleg ") + QString::number(*id));
    e.datum = Json::text(o.value(QLatin1String("datum")));
    // The first key that reads wins, even when a later one names someone else.
    e.partner = Json::text(o.value(QLatin1String("partner")));
    if (!e.partner)
        e.partner = Json::text(o.value(QLatin1String("lieferant")));
    if (!e.partner)
        e.partner = Json::text(o.value(QLatin1String("kunde")));
    // A brutto that is neither a number nor numeric text stays absent instead of failing the
    // entry.
    e.brutto = betrag(o.value(QLatin1String("brutto")));
    e.waehrung = Json::text(o.value(QLatin1String("waehrung")));
    e.status = Json::text(o.value(QLatin1String("status")));
    e.groesse = Json::ganzzahl(o.value(QLatin1String("groesse")));
    e.sha256 = Json::text(o.value(QLatin1String("sha256")));
    e.mime = Json::text(o.value(QLatin1String("mime")));
    e.geaendert = Json::text(o.value(QLatin1String("geaendert")));
    return e;
}

AblageEintrag AblageEintrag::ausJson(const QJsonValue &wert)
{
    if (!wert.isObject())
        throw DekodierFehler("Ablageeintrag ist kein JSON-Objekt");
    return ausJson(wert.toObject());
}

QJsonObject AblageEintrag::alsJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("art"), art);
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("name"), name);
    // Absent optionals are skipped, so reading the result back with ausJson gives none for them
    // again.
    const auto setze = [&o](const char *schluessel, const std::optional<QString> &wert) {
        if (wert)
            o.insert(QLatin1String(schluessel), *wert);
    };
    setze("datum", datum);
    setze("partner", partner);
    if (brutto)
        o.insert(QLatin1String("brutto"), *brutto);
    setze("waehrung", waehrung);
    setze("status", status);
    if (groesse)
        o.insert(QLatin1String("groesse"), *groesse);
    setze("sha256", sha256);
    setze("mime", mime);
    setze("geaendert", geaendert);
    return o;
}

void AblageEintrag::schreibeJson(QByteArray &ziel) const
{
    // art, id and name always come first and each present optional follows after a leading comma,
    // so no trailing comma can arise.
    ziel += "{\"art\":";
    JsonText::text(ziel, art);
    ziel += ",\"id\":";
    JsonText::ganzzahl(ziel, id);
    ziel += ",\"name\":";
    JsonText::text(ziel, name);
    const auto feld = [&ziel](const char *schluessel, const std::optional<QString> &wert) {
        if (!wert)
            return;
        ziel += ",\"";
        ziel += schluessel;
        ziel += "\":";
        JsonText::text(ziel, *wert);
    };
    feld("datum", datum);
    feld("partner", partner);
    if (brutto) {
        ziel += ",\"brutto\":";
        JsonText::zahl(ziel, *brutto);
    }
    feld("waehrung", waehrung);
    feld("status", status);
    if (groesse) {
        ziel += ",\"groesse\":";
        JsonText::ganzzahl(ziel, *groesse);
    }
    feld("sha256", sha256);
    feld("mime", mime);
    feld("geaendert", geaendert);
    ziel += '}';
}

} // namespace quib
