/*
 * Serves the control endpoint below "/_steuerung/" by matching path and method in bearbeite and
 * handing off to one of three handlers that work directly on the shared Portaldaten. stoerung
 * turns a JSON body into a Testportal::Stoerung and queues it on daten.stoerplan, which answers
 * later requests to the API. protokoll turns the request log into JSON, redacting each entry
 * through geschwaerzt and giving bodies and parts only as sizes. The third route makes all change
 * markers of one company unknown. Anything else, including a known path with the wrong method,
 * gets a 404 error answer.
 */
#include "Steuerung.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quib::testportal::Steuerung {

namespace {

using Art = Testportal::Stoerung::Art;

// Linear lookup from the wire name to the kind. An unknown name gives nullopt, which stoerung
// answers with 422.
std::optional<Art> artAus(const QString &name)
{
    static const QList<QPair<QString, Art>> arten{
        {QStringLiteral("normal"), Art::normal},
        {QStringLiteral("antwort"), Art::antwort},
        {QStringLiteral("abbruch"), Art::abbruch},
        {QStringLiteral("kaputtes_json"), Art::kaputtesJson},
        {QStringLiteral("alte_form"), Art::alteForm},
        {QStringLiteral("mit_ergebnissen"), Art::mitErgebnissen},
        {QStringLiteral("endlos"), Art::endlos},
        {QStringLiteral("riesige_laenge"), Art::riesigeLaenge},
    };
    for (const auto &[n, a] : arten)
        if (n == name)
            return a;
    return std::nullopt;
}

Schnittstelle::Antwort stoerung(Portaldaten &daten, const Testportal::Anfrage &a)
{
    // A body that is not a JSON object yields an empty object here, so "muster" is missing and the
    // request ends in the 422 below.
    const QJsonObject o = QJsonDocument::fromJson(a.inhalt).object();
    const QString muster = o.value(QLatin1String("muster")).toString();
    // A missing or non-string "art" falls back to "antwort", so {"muster":"belege","status":500}
    // queues a plain 500 answer.
    const auto art = artAus(o.value(QLatin1String("art")).toString(QStringLiteral("antwort")));
    if (muster.isEmpty() || !art)
        return Schnittstelle::fehler(422, QStringLiteral("„muster“ und eine bekannte „art“ sind nötig."),
                                     QStringLiteral("ungueltig"));
    Testportal::Stoerung s;
    s.art = *art;
    // Missing fields keep the Stoerung defaults: status 200 and type application/json.
    s.status = o.value(QLatin1String("status")).toInt(200);
    s.inhalt = o.value(QLatin1String("inhalt")).toString().toUtf8();
    s.inhaltstyp = o.value(QLatin1String("inhaltstyp")).toString(QStringLiteral("application/json")).toUtf8();
    // The delay is held to 0 through 600000 ms, so -5 becomes 0 and 900000 becomes 600000.
    s.verzoegerungMs = std::clamp(o.value(QLatin1String("ms")).toInt(0), 0, 600000);
    daten.stoerplan.fuegeAn(muster, s);
    return {200, "{}", "application/json", {}};
}

// Each header becomes a two-element array [name, value] rather than an object key, which keeps
// their order and any repeated names.
QJsonArray paare(const Testportal::Kopfzeilen &k)
{
    QJsonArray liste;
    for (const auto &[n, w] : k)
        liste.append(QJsonArray{QString::fromUtf8(n), QString::fromUtf8(w)});
    return liste;
}

Schnittstelle::Antwort protokoll(const Portaldaten &daten)
{
    QJsonArray liste;
    for (const Testportal::Anfrage &roh : daten.protokoll) {
        // Every entry is redacted before it leaves the process; the unredacted log stays in memory
        // for in-process readers.
        const Testportal::Anfrage a = roh.geschwaerzt();
        QJsonArray teile;
        // Parts are listed with their metadata and only the size of their content; a part without
        // a filename gets a JSON null.
        for (const Testportal::Teil &t : a.teile)
            teile.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(t.name)},
                                     {QStringLiteral("dateiname"),
                                      t.dateiname ? QJsonValue(QString::fromUtf8(*t.dateiname)) : QJsonValue()},
                                     {QStringLiteral("inhaltstyp"), QString::fromUtf8(t.inhaltstyp)},
                                     {QStringLiteral("groesse"), t.inhalt.size()}});
        liste.append(QJsonObject{{QStringLiteral("methode"), QString::fromUtf8(a.methode)},
                                 {QStringLiteral("ziel"), QString::fromUtf8(a.ziel)},
                                 {QStringLiteral("endpunkt"), a.endpunkt},
                                 {QStringLiteral("kopfzeilen"), paare(a.kopfzeilen)},
                                 {QStringLiteral("groesse"), a.inhalt.size()},
                                 {QStringLiteral("teile"), teile},
                                 {QStringLiteral("status"), a.status}});
    }
    return {200, QJsonDocument(liste).toJson(QJsonDocument::Compact), "application/json", {}};
}

} // namespace

Schnittstelle::Antwort bearbeite(Portaldaten &daten, const Testportal::Anfrage &a)
{
    // Both path and method must match, so GET on "/_steuerung/stoerung" falls through to the final
    // 404.
    if (a.pfad == QLatin1String("/_steuerung/stoerung") && a.methode == "POST")
        return stoerung(daten, a);
    if (a.pfad == QLatin1String("/_steuerung/protokoll") && a.methode == "GET")
        return protokoll(daten);
    if (a.pfad == QLatin1String("/_steuerung/marken-verfallen") && a.methode == "POST") {
        bool ok = false;
        // A missing "firma" counts as company 0. A non-numeric value sets ok to false and, like an
        // unknown number, gets 404.
        const int firma = a.abfragewert(QStringLiteral("firma")).value_or(QStringLiteral("0")).toInt(&ok);
        if (!ok || !daten.gibtFirma(firma))
            return Schnittstelle::fehler(404, QStringLiteral("Diese Firma gibt es nicht."),
                                         QStringLiteral("nicht_gefunden"));
        // Indexing ablagen is only reached after gibtFirma has accepted the number.
        daten.ablagen[firma].verfalleMarken();
        return {200, "{}", "application/json", {}};
    }
    return Schnittstelle::fehler(404, QStringLiteral("Das gibt es hier nicht."), QStringLiteral("nicht_gefunden"));
}

} // namespace quib::testportal::Steuerung
