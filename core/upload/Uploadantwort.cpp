/*
 * Turns the portal's upload answer into an outcome per content hash. dekodiere reads the JSON into
 * small structs through the helpers above it. Those helpers treat a missing or null key as absent
 * and throw DekodierFehler for a value of the wrong type; ergebnisse catches that and returns an
 * empty map. It then ties each reported file to a hash, by its sha256 or by its name among the
 * sent files, and picks the status. The current "results" form, when present, decides alone; only
 * without it are "documents" and "duplicates" read.
 */
#include "upload/Uploadantwort.h"

#include "DekodierFehler.h"
#include "Text.h"
#include "upload/PortalJson.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace quib::Uploadantwort {

namespace {

// Every key of the answer may be missing or null; a value of the wrong type
// fails the whole answer.
std::optional<QString> text(const QJsonObject &json, const char *schluessel)
{
    return PortalJson::optionalerText(json, QLatin1String(schluessel));
}

// A present value that PortalJson::ganzzahl does not accept throws, so one bad id fails the whole
// answer.
std::optional<qint64> ganzzahl(const QJsonObject &json, const char *schluessel)
{
    const QJsonValue wert = json.value(QLatin1String(schluessel));
    if (wert.isUndefined() || wert.isNull())
        return std::nullopt;
    const auto zahl = PortalJson::ganzzahl(wert);
    if (!zahl)
        throw DekodierFehler(std::string("Uploadantwort: \"") + schluessel + "\" ist keine ganze Zahl");
    return zahl;
}

// Absent or null gives nullopt, which differs from an empty list: dekodiere uses that difference
// to tell the two answer forms apart.
std::optional<QList<QJsonObject>> objekte(const QJsonObject &json, const char *schluessel)
{
    const QJsonValue wert = json.value(QLatin1String(schluessel));
    if (wert.isUndefined() || wert.isNull())
        return std::nullopt;
    if (!wert.isArray())
        throw DekodierFehler(std::string("Uploadantwort: \"") + schluessel + "\" ist keine Liste");
    QList<QJsonObject> liste;
    for (const QJsonValue &element : wert.toArray()) {
        if (!element.isObject())
            throw DekodierFehler(std::string("Uploadantwort: \"") + schluessel + "\" enthält kein Objekt");
        liste.append(element.toObject());
    }
    return liste;
}

struct Ergebnis {
    std::optional<QString> name;
    std::optional<QString> sha256;
    QString status;
    std::optional<qint64> id;
    std::optional<QString> grund;
};

struct Beleg {
    std::optional<qint64> id;
    std::optional<QString> name;
};

struct Antwort {
    std::optional<QList<Ergebnis>> results;
    QList<Beleg> documents;
    QList<Beleg> duplicates;
};

QList<Beleg> belege(const QJsonObject &json, const char *schluessel)
{
    QList<Beleg> liste;
    for (const QJsonObject &b : objekte(json, schluessel).value_or(QList<QJsonObject>{}))
        liste.append(Beleg{ganzzahl(b, "id"), text(b, "name")});
    return liste;
}

Antwort dekodiere(const QByteArray &daten)
{
    const QJsonObject json = PortalJson::objekt(daten);
    Antwort antwort;
    // An empty "results" list still selects the current form, so the older lists are then ignored
    // and the map stays empty.
    if (const auto results = objekte(json, "results")) {
        antwort.results.emplace();
        for (const QJsonObject &e : *results) {
            const auto status = text(e, "status");
            // A result without a status fails the whole answer, not just this one entry.
            if (!status)
                throw DekodierFehler("Uploadantwort: Ergebnis ohne \"status\"");
            antwort.results->append(Ergebnis{text(e, "name"), text(e, "sha256"), *status, ganzzahl(e, "id"), text(e, "grund")});
        }
    }
    antwort.documents = belege(json, "documents");
    antwort.duplicates = belege(json, "duplicates");
    return antwort;
}

} // namespace

Uploadergebnisse ergebnisse(const QByteArray &daten, const QList<Uploaddatei> &dateien)
{
    Antwort antwort;
    try {
        antwort = dekodiere(daten);
    } catch (const DekodierFehler &) {
        return {};
    }

    // Older answers and results without a hash name the file; with two files
    // of the same name the first one is meant. Names match by canonical
    // equivalence: the portal may hand them back in the other normal form.
    QHash<QString, QString> hashNachName;
    for (const Uploaddatei &datei : dateien) {
        const QString name = Text::schluessel(datei.name);
        if (!hashNachName.contains(name))
            hashNachName.insert(name, datei.hash);
    }
    auto hashFuer = [&](const std::optional<QString> &name) -> std::optional<QString> {
        if (!name)
            return std::nullopt;
        const auto it = hashNachName.constFind(Text::schluessel(*name));
        if (it == hashNachName.constEnd())
            return std::nullopt;
        return *it;
    };

    Uploadergebnisse karte;
    if (antwort.results) {
        for (const Ergebnis &e : *antwort.results) {
            // A sha256 sent by the portal is used as the key as it stands, even if no sent file
            // has it; the name lookup is only the fallback.
            const std::optional<QString> schluessel = e.sha256 ? e.sha256 : hashFuer(e.name);
            if (!schluessel)
                continue;
            // Any other status text counts as a refusal: for example "fehler" without "grund"
            // gives abgelehnt(ohneGrund).
            Uploadstatus status = e.status == QLatin1String("angenommen") ? Uploadstatus::angenommen(e.id)
                : e.status == QLatin1String("dublette")                  ? Uploadstatus::dublette(e.id)
                                                                         : Uploadstatus::abgelehnt(e.grund.value_or(ohneGrund));
            // When two results share one hash, the later one wins.
            karte.insert_or_assign(*schluessel, std::move(status));
        }
        return karte;
    }
    for (const Beleg &b : antwort.documents) {
        if (const auto hash = hashFuer(b.name))
            karte.insert_or_assign(*hash, Uploadstatus::angenommen(b.id));
    }
    // Read after documents, so a file named in both lists ends up as dublette.
    for (const Beleg &b : antwort.duplicates) {
        if (const auto hash = hashFuer(b.name))
            karte.insert_or_assign(*hash, Uploadstatus::dublette(b.id));
    }
    return karte;
}

} // namespace quib::Uploadantwort
