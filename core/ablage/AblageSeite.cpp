/*
 * Decodes one page of the filing change feed from an answer body. Entries come from "eintraege",
 * or from "items" when that does not read, and each list reads all or nothing. Removals become key
 * texts from whichever of three uniform shapes fits. Paging fields fall back to 1.
 */
#include "ablage/AblageSeite.h"

#include "DekodierFehler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quib {

// One removal given as an object: {"art": optional text, "id": integer}.
struct AblageSeite::Entfernt {
    std::optional<QString> art;
    qint64 id = 0;

    // None when the object does not read; an "art" that is present but not
    // text fails it (null counts as absent).
    static std::optional<Entfernt> aus(const QJsonValue &wert)
    {
        if (!wert.isObject())
            return std::nullopt;
        const QJsonObject o = wert.toObject();
        const QJsonValue art = o.value(QLatin1String("art"));
        // For example, {"art":5,"id":3} fails, while {"art":null,"id":3} reads with art absent and
        // later becomes "beleg:3".
        if (!art.isUndefined() && !art.isNull() && !art.isString())
            return std::nullopt;
        const auto id = Json::ganzzahl(o.value(QLatin1String("id")));
        if (!id)
            return std::nullopt;
        return Entfernt{Json::text(art), *id};
    }
};

namespace {

// A list reads as a whole: one element that fails makes the whole list fail.
std::optional<QList<AblageEintrag>> eintragsliste(const QJsonValue &wert)
{
    if (!wert.isArray())
        return std::nullopt;
    const QJsonArray liste = wert.toArray();
    QList<AblageEintrag> ergebnis;
    ergebnis.reserve(liste.size());
    try {
        for (const QJsonValue &element : liste)
            ergebnis.append(AblageEintrag::ausJson(element));
    } catch (const DekodierFehler &) {
        return std::nullopt;
    }
    return ergebnis;
}

} // namespace

AblageSeite AblageSeite::ausJson(const QJsonObject &o)
{
    AblageSeite s;

    // When neither key holds a list that reads in full, eintraege stays empty instead of failing
    // the page.
    if (auto liste = eintragsliste(o.value(QLatin1String("eintraege"))))
        s.eintraege = std::move(*liste);
    else if (auto items = eintragsliste(o.value(QLatin1String("items"))))
        s.eintraege = std::move(*items);

    // The first shape that reads the whole list: objects, texts, integers.
    const QJsonValue entfernt = o.value(QLatin1String("entfernt"));
    if (entfernt.isArray()) {
        const QJsonArray liste = entfernt.toArray();
        QStringList objekte, texte, zahlen;
        bool alleObjekte = true, alleTexte = true, alleZahlen = true;
        // All three shapes are tested in one pass, and each flag drops its shape at the first
        // element that does not fit; for example, [3, 4] gives "beleg:3" and "beleg:4", while
        // ["rechnung:2"] is kept as text.
        for (const QJsonValue &element : liste) {
            if (alleObjekte) {
                if (const auto r = Entfernt::aus(element))
                    objekte.append(r->art.value_or(QStringLiteral("beleg")) + QLatin1Char(':')
                                   + QString::number(r->id));
                else
                    alleObjekte = false;
            }
            if (alleTexte) {
                if (element.isString())
                    texte.append(element.toString());
                else
                    alleTexte = false;
            }
            if (alleZahlen) {
                if (const auto n = Json::ganzzahl(element))
                    zahlen.append(QStringLiteral("beleg:") + QString::number(*n));
                else
                    alleZahlen = false;
            }
        }
        // Objects win over texts and texts over integers; an empty array gives an empty list, and
        // a mixed array leaves entfernt empty.
        if (alleObjekte)
            s.entfernt = std::move(objekte);
        else if (alleTexte)
            s.entfernt = std::move(texte);
        else if (alleZahlen)
            s.entfernt = std::move(zahlen);
    }

    s.marke = Json::text(o.value(QLatin1String("marke")));
    s.seite = Json::ganzzahl(o.value(QLatin1String("seite"))).value_or(1);
    auto letzte = Json::ganzzahl(o.value(QLatin1String("seiten")));
    if (!letzte)
        letzte = Json::ganzzahl(o.value(QLatin1String("letzte_seite")));
    // A "seiten" of 0 or -2 is raised to 1.
    s.letzteSeite = std::max<qint64>(letzte.value_or(1), 1);
    return s;
}

AblageSeite AblageSeite::ausAntwort(const QByteArray &antwort)
{
    QJsonParseError fehler{};
    const QJsonDocument dokument = QJsonDocument::fromJson(antwort, &fehler);
    // Invalid JSON and JSON that is not an object, such as an array, both throw.
    if (fehler.error != QJsonParseError::NoError || !dokument.isObject())
        throw DekodierFehler("Ablageseite ist kein JSON-Objekt");
    return ausJson(dokument.object());
}

} // namespace quib
