/*
 * Gives the public Testportal interface over one Portaldaten that the server also reads. Every
 * data method takes daten.sperre, checks the company number through pruefeFirma where one is
 * given, and then delegates to Portaldaten, its per-company Ablagebuch or the Stoerplan.
 * Stoerung's factories build preset scripted answers. Anfrage's lookups and geschwaerzt work on
 * copies of logged requests. Company numbers are indexes shared by firmen and ablagen.
 */
#include "Testportal.h"

#include "Portaldaten.h"
#include "Portalserver.h"

#include <stdexcept>

namespace quib {

using testportal::Portaldaten;

// daten is declared before server, so it is constructed first and outlives the server that holds a
// reference to it.
struct Testportal::Innen {
    Portaldaten daten;
    testportal::Portalserver server{daten};
};

namespace {

// Unknown company numbers throw std::out_of_range naming the number, instead of indexing past the
// lists.
void pruefeFirma(const Portaldaten &daten, int firma)
{
    if (!daten.gibtFirma(firma))
        throw std::out_of_range("Testportal: keine Firma Nummer " + std::to_string(firma));
}

// A fault given by its kind alone.
Testportal::Stoerung nurArt(Testportal::Stoerung::Art art)
{
    // All other fields keep their defaults: status 200, JSON type, no headers and no delay.
    Testportal::Stoerung s;
    s.art = art;
    return s;
}

} // namespace

// --- Stoerung -------------------------------------------------------------

Testportal::Stoerung Testportal::Stoerung::antwort(int status, QByteArray inhalt, QByteArray inhaltstyp)
{
    Stoerung s;
    s.art = Art::antwort;
    s.status = status;
    s.inhalt = std::move(inhalt);
    s.inhaltstyp = std::move(inhaltstyp);
    return s;
}

Testportal::Stoerung Testportal::Stoerung::verzoegerung(int ms)
{
    // art stays normal, so after the wait the request gets its usual answer.
    Stoerung s;
    s.verzoegerungMs = ms;
    return s;
}

Testportal::Stoerung Testportal::Stoerung::abbruch()
{
    return nurArt(Art::abbruch);
}

Testportal::Stoerung Testportal::Stoerung::kaputtesJson()
{
    return nurArt(Art::kaputtesJson);
}

Testportal::Stoerung Testportal::Stoerung::alteForm()
{
    return nurArt(Art::alteForm);
}

Testportal::Stoerung Testportal::Stoerung::mitErgebnissen()
{
    return nurArt(Art::mitErgebnissen);
}

Testportal::Stoerung Testportal::Stoerung::weiterleitung(const QString &ziel, int status)
{
    // An empty text/plain body with a Location header; the status defaults to 302.
    Stoerung s = antwort(status, {}, "text/plain");
    s.kopfzeilen.append(QPair<QByteArray, QByteArray>("Location", ziel.toUtf8()));
    return s;
}

Testportal::Stoerung Testportal::Stoerung::endlos()
{
    return nurArt(Art::endlos);
}

Testportal::Stoerung Testportal::Stoerung::riesigeLaenge()
{
    return nurArt(Art::riesigeLaenge);
}

// --- Anfrage ---------------------------------------------------------------

std::optional<QByteArray> Testportal::Anfrage::kopf(const QByteArray &name) const
{
    // The first matching header wins. "content-type" finds "Content-Type".
    for (const auto &[n, w] : kopfzeilen)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return std::nullopt;
}

std::optional<QString> Testportal::Anfrage::abfragewert(const QString &name) const
{
    // Unlike kopf, query names are compared exactly, and the first occurrence wins.
    for (const auto &[n, w] : abfrage)
        if (n == name)
            return w;
    return std::nullopt;
}

std::optional<QString> Testportal::Anfrage::formularwert(const QString &name) const
{
    for (const auto &[n, w] : formular)
        if (n == name)
            return w;
    return std::nullopt;
}

Testportal::Anfrage Testportal::Anfrage::geschwaerzt() const
{
    static const QStringList geheim{QStringLiteral("code"), QStringLiteral("code_verifier"),
                                    QStringLiteral("password"), QStringLiteral("state"),
                                    QStringLiteral("code_challenge")};
    const QString verdeckt = QStringLiteral("***");
    // The log entry itself is never changed; only this copy is masked.
    Anfrage a = *this;
    for (auto &[n, w] : a.kopfzeilen)
        if (n.compare("Authorization", Qt::CaseInsensitive) == 0 || n.compare("Cookie", Qt::CaseInsensitive) == 0)
            w = "***";
    for (auto &[n, w] : a.formular)
        if (geheim.contains(n))
            w = verdeckt;
    bool abfrageGeheim = false;
    for (auto &[n, w] : a.abfrage)
        if (geheim.contains(n)) {
            w = verdeckt;
            abfrageGeheim = true;
        }
    // The raw body of a form holds the same fields encoded, so once any form was parsed the whole
    // body is masked.
    if (!a.formular.isEmpty())
        a.inhalt = "***";
    // Only the query is masked when it held a secret: "/x?code=abc&y=1" becomes "/x?***".
    if (abfrageGeheim) {
        const qsizetype frage = a.ziel.indexOf('?');
        a.ziel = a.ziel.left(frage) + "?***";
    }
    return a;
}

// --- Testportal --------------------------------------------------------------

Testportal::Testportal() : d(std::make_unique<Innen>()) {}

Testportal::~Testportal()
{
    // The server stops before Innen is destroyed, so no serving thread still uses daten.
    stoppe();
}

int Testportal::neueFirma(const Firma &firma)
{
    std::lock_guard sperre(d->daten.sperre);
    // firmen and ablagen grow together, so their indexes always name the same company; the first
    // company gets 0.
    d->daten.firmen.append(firma);
    d->daten.ablagen.append(testportal::Ablagebuch());
    return static_cast<int>(d->daten.firmen.size() - 1);
}

Testportal::Firma Testportal::firma(int firma) const
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    return d->daten.firmen[firma];
}

void Testportal::setzeSpeicher(int firma, const Speicher &speicher)
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    d->daten.firmen[firma].speicher = speicher;
}

void Testportal::setzeSeitengroesse(int anzahl)
{
    std::lock_guard sperre(d->daten.sperre);
    // Zero or negative sizes become 1.
    d->daten.seitengroesse = std::max(anzahl, 1);
}

void Testportal::setzeAutomatischVerbinden(bool an)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.automatischVerbinden = an;
}

void Testportal::setzeBrowserFirma(int firma)
{
    std::lock_guard sperre(d->daten.sperre);
    // The number is stored without a pruefeFirma check.
    d->daten.browserFirma = firma;
}

void Testportal::lehneAb(const Ablehnung &regel)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.ablehnungen.append(regel);
}

void Testportal::setzeUhr(std::function<double()> uhr)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.uhr = std::move(uhr);
}

void Testportal::setzeCodeGueltigkeit(double sekunden)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.codeGueltigkeit = sekunden;
}

void Testportal::setzeStatusNeuerBelege(const QString &status)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.statusNeuerBelege = status;
}

void Testportal::setzeSteuerung(bool an)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.steuerung = an;
}

bool Testportal::starte(quint16 port)
{
    // Server control takes no lock here; the server keeps its own state.
    return d->server.starte(port);
}

void Testportal::stoppe()
{
    d->server.stoppe();
}

quint16 Testportal::port() const
{
    return d->server.port();
}

QString Testportal::apiBasis() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port());
}

QString Testportal::webBasis() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QString Testportal::tokenFuer(int firma)
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    return d->daten.neuesToken(firma);
}

void Testportal::widerrufe(const QString &token)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.tokens.remove(token);
}

bool Testportal::tokenGueltig(const QString &token) const
{
    std::lock_guard sperre(d->daten.sperre);
    return d->daten.firmaFuerToken(token).has_value();
}

qint64 Testportal::legeAb(int firma, Dokument dokument)
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    std::optional<QString> alt;
    // Only a given id that already exists passes on the previous change stamp. A new document gets
    // nullopt.
    if (dokument.id)
        if (const auto vorher = d->daten.ablagen[firma].finde(dokument.art, *dokument.id))
            alt = vorher->geaendert;
    d->daten.vervollstaendige(dokument, alt);
    d->daten.ablagen[firma].setze(dokument);
    // Returns the id that dokument holds after vervollstaendige has run.
    return *dokument.id;
}

bool Testportal::aendere(int firma, Dokument dokument)
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    if (!dokument.id)
        return false;
    const auto vorher = d->daten.ablagen[firma].finde(dokument.art, *dokument.id);
    if (!vorher)
        return false;
    // Size and hash follow the new content unless the caller set them apart.
    if (dokument.groesse == vorher->groesse && dokument.inhalt != vorher->inhalt)
        dokument.groesse.reset();
    if (dokument.sha256 == vorher->sha256 && dokument.inhalt != vorher->inhalt)
        dokument.sha256.reset();
    d->daten.vervollstaendige(dokument, vorher->geaendert);
    d->daten.ablagen[firma].setze(dokument);
    return true;
}

bool Testportal::entferne(int firma, const QString &art, qint64 id)
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    return d->daten.ablagen[firma].entferne(art, id);
}

QList<Testportal::Dokument> Testportal::ablage(int firma) const
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    return d->daten.ablagen[firma].alle();
}

std::optional<Testportal::Dokument> Testportal::dokument(int firma, const QString &art, qint64 id) const
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    return d->daten.ablagen[firma].finde(art, id);
}

void Testportal::verfalleMarken(int firma)
{
    std::lock_guard sperre(d->daten.sperre);
    pruefeFirma(d->daten, firma);
    d->daten.ablagen[firma].verfalleMarken();
}

void Testportal::stoere(const QString &muster, const Stoerung &stoerung)
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.stoerplan.fuegeAn(muster, stoerung);
}

void Testportal::leereStoerungen()
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.stoerplan.leere();
}

int Testportal::offeneStoerungen() const
{
    std::lock_guard sperre(d->daten.sperre);
    return d->daten.stoerplan.anzahl();
}

QList<Testportal::Anfrage> Testportal::protokoll() const
{
    std::lock_guard sperre(d->daten.sperre);
    // Returns unredacted copies; callers that print them should use geschwaerzt.
    return d->daten.protokoll;
}

QList<Testportal::Anfrage> Testportal::anfragen(const QString &muster) const
{
    std::lock_guard sperre(d->daten.sperre);
    QList<Anfrage> liste;
    for (const Anfrage &a : d->daten.protokoll)
        if (testportal::Stoerplan::passt(muster, a.endpunkt))
            liste.append(a);
    return liste;
}

void Testportal::leereProtokoll()
{
    std::lock_guard sperre(d->daten.sperre);
    d->daten.protokoll.clear();
    // The numbering and byte count are reset with the list so they stay in step with it.
    d->daten.protokollNummern.clear();
    d->daten.protokollBytes = 0;
}

QList<Testportal::Fehlermeldung> Testportal::fehlermeldungen() const
{
    std::lock_guard sperre(d->daten.sperre);
    return d->daten.fehlermeldungen;
}

} // namespace quib
