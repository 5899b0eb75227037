/*
 * Routes one portal request to the handler for its path and method, and builds the answer as
 * status, body, content type and extra header lines. bearbeite checks path and method first, then
 * serves the three endpoints that need no login (password login, code login, error report), and
 * only then maps the bearer token to a company index for the rest. The handlers read and change
 * the shared Portaldaten directly: tokens, each company's filing, connection codes and error
 * reports. Every error uses the one JSON shape built by fehler.
 */
#include "Schnittstelle.h"

#include "Formular.h"
#include "Krypto.h"
#include "Mehrteil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace quib::testportal::Schnittstelle {

namespace {

using Art = Testportal::Stoerung::Art;

// Serialised compactly; adds no header lines of its own.
Antwort json(int status, const QJsonObject &objekt)
{
    return Antwort{status, QJsonDocument(objekt).toJson(QJsonDocument::Compact), "application/json", {}};
}

Antwort html(int status, QByteArray inhalt)
{
    return Antwort{status, std::move(inhalt), "text/html; charset=utf-8", {}};
}

// The WWW-Authenticate header names the Bearer scheme, which is the one scheme angemeldet accepts.
Antwort nichtAngemeldet()
{
    Antwort a = fehler(401, QStringLiteral("Bitte melde dich an."), QStringLiteral("nicht_angemeldet"));
    a.kopfzeilen.append(QPair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
    return a;
}

Antwort nichtGefunden()
{
    return fehler(404, QStringLiteral("Das gibt es hier nicht."), QStringLiteral("nicht_gefunden"));
}

// erlaubt goes verbatim into the Allow header, so callers pass the full list, such as "GET, POST".
Antwort falscheMethode(const QByteArray &erlaubt)
{
    Antwort a = fehler(405, QStringLiteral("Diese Methode ist hier nicht erlaubt."),
                       QStringLiteral("methode"));
    a.kopfzeilen.append(QPair<QByteArray, QByteArray>("Allow", erlaubt));
    return a;
}

// Each key of felder is a form field mapped to an array of messages; it ends up under "errors".
Antwort fehlendeFelder(const QJsonObject &felder)
{
    return fehler(422, QStringLiteral("Bitte fülle alle Felder aus."), QStringLiteral("ungueltig"), felder);
}

// The company of the request's bearer token.
std::optional<int> angemeldet(const Portaldaten &daten, const Testportal::Anfrage &a)
{
    // A missing header becomes empty and fails the length check. The scheme match ignores case but
    // needs the space, and the token is the rest, trimmed: "bearer  abc " gives "abc".
    const QByteArray kopf = a.kopf("Authorization").value_or(QByteArray());
    if (kopf.size() < 7 || kopf.left(7).toLower() != "bearer ")
        return std::nullopt;
    return daten.firmaFuerToken(QString::fromUtf8(kopf.mid(7).trimmed()));
}

QJsonObject mitToken(QJsonObject konto, const QString &token)
{
    konto.insert(QStringLiteral("token"), token);
    return konto;
}

QString wert(const Formular::Felder &f, const char *name)
{
    return Formular::wert(f, QLatin1String(name)).value_or(QString());
}

// Both fields are checked before any lookup, so one 422 answer names every empty field. The email
// is trimmed and compared without case; the password must match exactly. Each successful login
// issues a fresh token and returns it inside the account object.
Antwort anmelden(Portaldaten &daten, const Testportal::Anfrage &a)
{
    const QString email = wert(a.formular, "email").trimmed();
    const QString passwort = wert(a.formular, "password");
    QJsonObject felder;
    if (email.isEmpty())
        felder.insert(QStringLiteral("email"), QJsonArray{QStringLiteral("Bitte gib deine E-Mail-Adresse an.")});
    if (passwort.isEmpty())
        felder.insert(QStringLiteral("password"), QJsonArray{QStringLiteral("Bitte gib dein Passwort an.")});
    if (!felder.isEmpty())
        return fehlendeFelder(felder);
    // The first company with matching credentials wins, so a second company with the same email
    // and password can never log in this way.
    for (int i = 0; i < daten.firmen.size(); ++i) {
        const Testportal::Firma &f = daten.firmen[i];
        if (f.email.compare(email, Qt::CaseInsensitive) == 0 && f.passwort == passwort)
            return json(200, mitToken(daten.konto(i), daten.neuesToken(i)));
    }
    return fehler(401, QStringLiteral("E-Mail-Adresse oder Passwort stimmt nicht."),
                  QStringLiteral("anmeldung_fehlgeschlagen"));
}

Antwort anmeldenCode(Portaldaten &daten, const Testportal::Anfrage &a)
{
    const QString code = wert(a.formular, "code");
    const QString verifier = wert(a.formular, "code_verifier");
    QJsonObject felder;
    if (code.isEmpty())
        felder.insert(QStringLiteral("code"), QJsonArray{QStringLiteral("Der Code fehlt.")});
    if (verifier.isEmpty())
        felder.insert(QStringLiteral("code_verifier"), QJsonArray{QStringLiteral("Der Nachweis fehlt.")});
    if (!felder.isEmpty())
        return fehlendeFelder(felder);
    // Resolved against the portal's own clock, so scripted time also governs code expiry.
    const auto e = daten.verbindungen.loese(code, verifier, daten.jetzt());
    switch (e.ergebnis) {
    case Verbindungsstelle::Ergebnis::gut:
        // A valid code whose company no longer exists falls through to the same answer as an
        // unknown code.
        if (daten.gibtFirma(e.firma))
            return json(200, mitToken(daten.konto(e.firma), daten.neuesToken(e.firma)));
        break;
    case Verbindungsstelle::Ergebnis::abgelaufen:
        return fehler(400, QStringLiteral("Der Code ist abgelaufen. Bitte verbinde den Rechner noch einmal."),
                      QStringLiteral("code_abgelaufen"));
    case Verbindungsstelle::Ergebnis::nachweisFalsch:
        return fehler(400, QStringLiteral("Der Nachweis passt nicht zum Code."),
                      QStringLiteral("nachweis_falsch"));
    case Verbindungsstelle::Ergebnis::unbekannt:
        break;
    }
    return fehler(400, QStringLiteral("Der Code ist ungültig oder wurde schon benutzt."),
                  QStringLiteral("code_ungueltig"));
}

// The first rule whose name pattern and content marker both match wins. An empty pattern or marker
// matches anything, so a rule with both empty rejects every file. Patterns are compiled again on
// each call.
std::optional<QString> ablehnung(const Portaldaten &daten, const QString &name, const QByteArray &inhalt)
{
    for (const Testportal::Ablehnung &r : daten.ablehnungen) {
        const bool nameTrifft = r.namensmuster.isEmpty()
                                || QRegularExpression(r.namensmuster).match(name).hasMatch();
        const bool inhaltTrifft = r.inhaltsmarke.isEmpty() || inhalt.contains(r.inhaltsmarke);
        if (nameTrifft && inhaltTrifft)
            return r.grund;
    }
    return std::nullopt;
}

// Only multipart parts named "files[]" count; all other parts are skipped without notice. Each
// file gets exactly one result: rejected, duplicate (its SHA-256 is already filed for this
// company) or accepted and stored.
Antwort belege(Portaldaten &daten, int firma, const Testportal::Anfrage &a, Art form)
{
    const auto grenze = Mehrteil::grenze(a.kopf("Content-Type").value_or(QByteArray()));
    if (!grenze)
        return fehler(400, QStringLiteral("Die Anfrage enthält kein Formular mit Dateien."),
                      QStringLiteral("ungueltig"));
    const auto teile = Mehrteil::zerlege(a.inhalt, *grenze);
    if (!teile)
        return fehler(400, QStringLiteral("Der Anfrageinhalt ist unvollständig."), QStringLiteral("ungueltig"));

    QJsonArray ergebnisse, dokumente, dubletten;
    Ablagebuch &ablage = daten.ablagen[firma];
    for (const Testportal::Teil &t : *teile) {
        if (t.name != "files[]")
            continue;
        // A part without a filename is reported and stored as "Datei".
        const QString name = t.dateiname ? QString::fromUtf8(*t.dateiname) : QStringLiteral("Datei");
        const QString hash = Krypto::sha256Hex(t.inhalt);
        QJsonObject e{{QStringLiteral("name"), name}, {QStringLiteral("sha256"), hash}};
        const QJsonObject beleg{{QStringLiteral("name"), name}};
        // Rejection is checked before the duplicate lookup, so a matching rule rejects even a file
        // that is already filed.
        if (const auto grund = ablehnung(daten, name, t.inhalt)) {
            e.insert(QStringLiteral("status"), QStringLiteral("abgelehnt"));
            e.insert(QStringLiteral("grund"), *grund);
        } else if (const auto id = ablage.idFuerHash(hash)) {
            e.insert(QStringLiteral("status"), QStringLiteral("dublette"));
            e.insert(QStringLiteral("id"), *id);
            dubletten.append(QJsonObject{{QStringLiteral("id"), *id}, {QStringLiteral("name"), name}});
        } else {
            Testportal::Dokument d;
            d.name = name;
            // jetzt() is in seconds; times 1000 gives milliseconds, and only the UTC calendar day
            // is kept, in YYYY-MM-DD form.
            d.datum = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(daten.jetzt() * 1000), Qt::UTC)
                          .date()
                          .toString(Qt::ISODate);
            d.status = daten.statusNeuerBelege;
            if (!t.inhaltstyp.isEmpty())
                d.mime = QString::fromUtf8(t.inhaltstyp);
            d.inhalt = t.inhalt;
            d.sha256 = hash;
            // d.id is dereferenced below, so this call must fill it in.
            daten.vervollstaendige(d, std::nullopt);
            ablage.setze(d);
            e.insert(QStringLiteral("status"), QStringLiteral("angenommen"));
            e.insert(QStringLiteral("id"), *d.id);
            dokumente.append(QJsonObject{{QStringLiteral("id"), *d.id}, {QStringLiteral("name"), name}});
        }
        ergebnisse.append(e);
    }

    // The old form lists only accepted files and duplicates, so rejected files are absent from it.
    // The form with results always answers 422, even when every file was accepted.
    if (form == Art::alteForm)
        return json(200, QJsonObject{{QStringLiteral("documents"), dokumente},
                                     {QStringLiteral("duplicates"), dubletten}});
    if (form == Art::mitErgebnissen)
        return json(422, QJsonObject{{QStringLiteral("message"), QStringLiteral("Nicht alle Dateien wurden angenommen.")},
                                     {QStringLiteral("code"), QStringLiteral("teilweise")},
                                     {QStringLiteral("results"), ergebnisse}});
    return json(200, QJsonObject{{QStringLiteral("results"), ergebnisse}});
}

Antwort ablage(Portaldaten &daten, int firma, const Testportal::Anfrage &a)
{
    // Without a "seite" parameter the first page is served; anything outside 1 to 1000000, or
    // non-numeric, is a 400.
    int seite = 1;
    if (const auto text = a.abfragewert(QStringLiteral("seite"))) {
        bool ok = false;
        seite = text->toInt(&ok);
        if (!ok || seite < 1 || seite > 1000000)
            return fehler(400, QStringLiteral("Diese Seite gibt es nicht."), QStringLiteral("seite_ungueltig"));
    }
    const auto seite_ = daten.ablagen[firma].seite(a.abfragewert(QStringLiteral("seit")), seite,
                                                  daten.seitengroesse);
    // An empty result means the "seit" change mark is no longer known, which the client must
    // answer by reloading the whole filing.
    if (!seite_)
        return fehler(410, QStringLiteral("Die Änderungsmarke ist abgelaufen. Bitte lade die Ablage neu."),
                      QStringLiteral("marke_abgelaufen"));
    return json(200, *seite_);
}

Antwort original(Portaldaten &daten, int firma, const QString &art, const QString &idText)
{
    // At most 18 digits keeps the value below the qint64 limit, so toLongLong below cannot
    // overflow; anything else is treated as an unknown path.
    static const QRegularExpression ziffern(QStringLiteral("^[0-9]{1,18}$"));
    if (!ziffern.match(idText).hasMatch())
        return nichtGefunden();
    const qint64 id = idText.toLongLong();
    const Ablagebuch &ablage = daten.ablagen[firma];
    std::optional<Testportal::Dokument> d = ablage.finde(art, id);
    if (!d && art == QLatin1String("beleg")) {
        // Every kind other than invoices is fetched through the receipts' path.
        for (const Testportal::Dokument &x : ablage.alle())
            if (x.id == id && x.art != QLatin1String("rechnung"))
                d = x;
    }
    if (!d)
        return fehler(404, QStringLiteral("Das Dokument gibt es nicht."), QStringLiteral("nicht_gefunden"));
    // The stored bytes are sent as they are; a document without a MIME type goes out as generic
    // binary.
    return Antwort{200, d->inhalt, d->mime.value_or(QStringLiteral("application/octet-stream")).toUtf8(), {}};
}

Antwort fehlerMelden(Portaldaten &daten, const Testportal::Anfrage &a)
{
    const QString text = wert(a.formular, "message");
    if (text.trimmed().isEmpty())
        return fehlendeFelder(QJsonObject{
            {QStringLiteral("message"), QJsonArray{QStringLiteral("Bitte beschreibe das Problem.")}}});
    // Codes count up from the number of stored reports: the first is "F-1001", the second
    // "F-1002". The "page" field is optional and stored empty when missing.
    const QString code = QStringLiteral("F-%1").arg(daten.fehlermeldungen.size() + 1001);
    daten.fehlermeldungen.append({text, wert(a.formular, "page"), code});
    return json(200, QJsonObject{{QStringLiteral("code"), code}});
}

Antwort verbinden(Portaldaten &daten, const Testportal::Anfrage &a)
{
    // The first visit is a GET carrying the request in the query; confirming the page POSTs the
    // same fields as a form.
    const bool bestaetigt = a.methode == "POST";
    const auto bitte = Verbindungsstelle::lies(bestaetigt ? a.formular : a.abfrage);
    if (const QString *grund = std::get_if<QString>(&bitte))
        return html(400, Verbindungsstelle::fehlerseite(*grund));
    if (!daten.gibtFirma(daten.browserFirma))
        return html(503, Verbindungsstelle::fehlerseite(QStringLiteral("Im Portal ist niemand angemeldet.")));
    const auto &b = std::get<Verbindungsstelle::Bitte>(bitte);
    // Without automatic mode a GET only shows the confirmation page for the company logged in at
    // the browser; a code is created only on POST or in automatic mode.
    if (!bestaetigt && !daten.automatischVerbinden) {
        const Testportal::Firma &f = daten.firmen[daten.browserFirma];
        return html(200, Verbindungsstelle::seite(b, f.name.value_or(QStringLiteral("Firma ohne Namen")), f.email));
    }
    const QString code = daten.verbindungen.neuerCode(b, daten.browserFirma, daten.jetzt() + daten.codeGueltigkeit);
    // After a POST, 303 makes the browser fetch the callback with GET; a plain GET redirect uses
    // 302.
    Antwort weiter = html(bestaetigt ? 303 : 302, QByteArray());
    weiter.kopfzeilen.append(QPair<QByteArray, QByteArray>("Location", Verbindungsstelle::rueckruf(code, b.state)));
    return weiter;
}

} // namespace

Antwort fehler(int status, const QString &meldung, const QString &code, const QJsonObject &fehlerfelder)
{
    QJsonObject o{{QStringLiteral("message"), meldung}, {QStringLiteral("code"), code}};
    // "errors" is left out entirely when there are no field errors, rather than sent as an empty
    // object.
    if (!fehlerfelder.isEmpty())
        o.insert(QStringLiteral("errors"), fehlerfelder);
    return json(status, o);
}

Antwort bearbeite(Portaldaten &daten, const Testportal::Anfrage &a, Art form)
{
    // HEAD passes every method check as GET and is then answered like GET.
    const QByteArray methode = a.methode == "HEAD" ? QByteArray("GET") : a.methode;
    if (a.pfad == QLatin1String("/rechner/verbinden")) {
        if (methode != "GET" && methode != "POST")
            return falscheMethode("GET, POST");
        return verbinden(daten, a);
    }
    if (!a.pfad.startsWith(QLatin1String("/api/v1/")))
        return nichtGefunden();

    const QString &e = a.endpunkt;
    const QStringList teile = e.split(QLatin1Char('/'));
    // Downloads have exactly three segments: belege/<id>/original or rechnungen/<id>/pdf.
    const bool download = teile.size() == 3
                          && ((teile[0] == QLatin1String("belege") && teile[2] == QLatin1String("original"))
                              || (teile[0] == QLatin1String("rechnungen") && teile[2] == QLatin1String("pdf")));
    static const QStringList postPfade{QStringLiteral("anmelden"), QStringLiteral("anmelden-code"),
                                       QStringLiteral("belege"), QStringLiteral("abmelden"),
                                       QStringLiteral("fehler-melden")};
    const bool get = e == QLatin1String("ich") || e == QLatin1String("ablage") || download;
    // Unknown endpoints get 404 before any method check, so a wrong method on an unknown path is
    // 404, not 405.
    if (!get && !postPfade.contains(e))
        return nichtGefunden();
    if (get && methode != "GET")
        return falscheMethode("GET");
    if (!get && methode != "POST")
        return falscheMethode("POST");

    // These three endpoints are served before the token check, since they run before a client has
    // a token.
    if (e == QLatin1String("anmelden"))
        return anmelden(daten, a);
    if (e == QLatin1String("anmelden-code"))
        return anmeldenCode(daten, a);
    if (e == QLatin1String("fehler-melden"))
        return fehlerMelden(daten, a);

    const auto firma = angemeldet(daten, a);
    if (!firma)
        return nichtAngemeldet();
    if (e == QLatin1String("ich"))
        return json(200, daten.konto(*firma));
    if (e == QLatin1String("belege"))
        return belege(daten, *firma, a, form);
    if (e == QLatin1String("ablage"))
        return ablage(daten, *firma, a);
    if (e == QLatin1String("abmelden")) {
        // The header is known to exist here because angemeldet already accepted it; the same
        // seven-character cut removes exactly the token that was used.
        daten.tokens.remove(QString::fromUtf8(a.kopf("Authorization")->mid(7).trimmed()));
        return json(200, QJsonObject{});
    }
    // Only downloads remain at this point; the id segment is checked inside original.
    return original(daten, *firma,
                    teile[0] == QLatin1String("rechnungen") ? QStringLiteral("rechnung") : QStringLiteral("beleg"),
                    teile[1]);
}

} // namespace quib::testportal::Schnittstelle
