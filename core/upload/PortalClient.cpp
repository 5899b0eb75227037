/*
 * Implements the portal over HTTP with Qt networking and QCoro coroutines. Every JSON call goes
 * through sende, which builds the request from the base URL and a path and runs it through
 * Uebertragung::fuehreAus. sende maps transport failures and error statuses to ApiFehler or
 * DekodierFehler. The logins, ich, ladeHoch, abmelden and meldeFehler are built on it, while
 * ablage and the downloads call fuehreAus directly and handle its outcome themselves. Upload
 * bodies are assembled on one single-thread pool. Downloads stream into a temporary file, with
 * writing on a second single-thread pool, and replace the target only after success.
 */
#include "upload/PortalClient.h"

#include "DekodierFehler.h"
#include "Deskriptor.h"
#include "upload/ApiFehler.h"
#include "upload/Fehlerinhalt.h"
#include "upload/Formular.h"
#include "upload/Mehrteil.h"
#include "upload/Pruefsumme.h"
#include "upload/PortalJson.h"
#include "upload/Uploadantwort.h"
#include "upload/Zeichen.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QtConcurrent>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#ifndef QUIB_API_BASIS
// The built-in base, used when QUIB_API is unset or rejected by waehleBasis.
#define QUIB_API_BASIS "https://portal.quib.example/api/v1"
#endif

namespace quib {

namespace {

// The message for every case in which no usable answer came back.
const QString keineVerbindung = QStringLiteral("Keine Verbindung.");

// A 422 answer to an upload that still carries per-file results; the upload
// reads it like a success. Never leaves this file.
struct MitErgebnissen {
    // Thrown only by sende, for status 422 on "belege", and caught only in ladeHoch.
    QByteArray daten;
};

// Removes a temporary download unless it was moved into place.
class Aufraeumer {
public:
    explicit Aufraeumer(QByteArray pfad) : pfad_(std::move(pfad)) {}
    Aufraeumer(const Aufraeumer &) = delete;
    Aufraeumer &operator=(const Aufraeumer &) = delete;
    // Removes the file unless behalte cleared the path, so every throw between creating the file
    // and the final rename leaves no partial download behind.
    ~Aufraeumer()
    {
        if (!pfad_.isEmpty())
            ::unlink(pfad_.constData());
    }
    void behalte() { pfad_.clear(); }

private:
    QByteArray pfad_;
};

[[noreturn]] void wirfSystemfehler(int fehlernummer, const char *was)
{
    throw std::system_error(fehlernummer, std::generic_category(), was);
}

} // namespace

PortalClient::PortalClient(QUrl basis, Sitzung sitzung)
    : basis_(std::move(basis)), sitzung_(sitzung), netz_(std::make_unique<QNetworkAccessManager>()),
      arbeiter_(std::make_unique<QThreadPool>()), schreiber_(std::make_unique<QThreadPool>())
{
    // Each pool runs at most one task at a time.
    schreiber_->setMaxThreadCount(1);
    // A request carrying the bearer token is only redirected to the same scheme, host and port.
    netz_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    arbeiter_->setMaxThreadCount(1);
}

PortalClient::~PortalClient() = default;

QUrl PortalClient::standardBasis()
{
    std::optional<QString> umgebung;
    // An empty QUIB_API counts as set, but waehleBasis ignores empty values, so it falls back like
    // an unset one.
    if (qEnvironmentVariableIsSet("QUIB_API"))
        umgebung = qEnvironmentVariable("QUIB_API");
    return waehleBasis(QStringLiteral(QUIB_API_BASIS), umgebung);
}

QUrl PortalClient::waehleBasis(const QString &eingebaut, const std::optional<QString> &umgebung)
{
    if (umgebung && !umgebung->isEmpty()) {
        const QUrl url(*umgebung, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()) {
            if (url.scheme() == QLatin1String("https"))
                return url;
            QHostAddress adresse;
            if (url.scheme() == QLatin1String("http") && adresse.setAddress(url.host()) && adresse.isLoopback())
                return url;
        }
    }
    return QUrl(eingebaut);
}

QUrl PortalClient::mitPfad(const QUrl &basis, const QString &pfad)
{
    QUrl url = basis;
    // Without the trailing slash the path would be joined without a separator. With it, base path
    // "/api/v1" and "ich" give "/api/v1/ich".
    QString weg = basis.path(QUrl::FullyEncoded);
    if (!weg.endsWith(QLatin1Char('/')))
        weg += QLatin1Char('/');
    url.setPath(weg + pfad, QUrl::TolerantMode);
    return url;
}

QUrl PortalClient::portalBasis(const QUrl &basis)
{
    QString weg = basis.path(QUrl::FullyEncoded);
    // Strips trailing "v1" and "api" segments in any order. "/api/v1" becomes "/api/" and then
    // "/", and "/x/api/v1/" becomes "/x/". The loop stops at the first other segment or at an
    // empty path, whose last segment is empty.
    for (;;) {
        QString ohneSchraegstrich = weg;
        while (ohneSchraegstrich.endsWith(QLatin1Char('/')))
            ohneSchraegstrich.chop(1);
        const qsizetype schnitt = ohneSchraegstrich.lastIndexOf(QLatin1Char('/'));
        const QString letzter = ohneSchraegstrich.mid(schnitt + 1);
        if (letzter != QLatin1String("v1") && letzter != QLatin1String("api"))
            break;
        weg = ohneSchraegstrich.left(schnitt + 1);
    }
    QUrl url = basis;
    url.setPath(weg, QUrl::TolerantMode);
    return url;
}

QUrl PortalClient::portalBasis() const
{
    return portalBasis(basis_);
}

// Downloads pass alsJson false and so send no Accept header.
QNetworkRequest PortalClient::anfrage(const QUrl &url, const std::optional<QString> &token, bool alsJson) const
{
    QNetworkRequest anfrage(url);
    if (alsJson)
        anfrage.setRawHeader("Accept", "application/json");
    if (token)
        anfrage.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    return anfrage;
}

QCoro::Task<QByteArray> PortalClient::sende(Sendung sendung)
{
    Uebertragung::Auftrag auftrag;
    auftrag.anfrage = anfrage(mitPfad(basis_, sendung.pfad), sendung.token, true);
    if (sendung.inhaltstyp)
        auftrag.anfrage.setRawHeader("Content-Type", *sendung.inhaltstyp);
    auftrag.methode = sendung.methode;
    auftrag.inhalt = sendung.inhalt;
    const Uebertragung::Ergebnis ergebnis = co_await Uebertragung::fuehreAus(*netz_, std::move(auftrag), sitzung_);

    switch (ergebnis.ausgang) {
    case Uebertragung::Ausgang::keineAntwort:
    case Uebertragung::Ausgang::schreibfehler:
        // A missing answer and a write failure both read as no connection; the time limit flag is
        // passed on.
        throw ApiFehler(0, keineVerbindung, std::nullopt, ergebnis.zeitgrenze);
    case Uebertragung::Ausgang::zuGross:
        // An oversized success answer counts as undecodable. An oversized error answer gets the
        // general message, because its body is not read.
        if (Uebertragung::erfolg(ergebnis.status))
            throw DekodierFehler("Antwort des Portals ist zu groß");
        throw ApiFehler(ergebnis.status, Fehlerinhalt::allgemein);
    case Uebertragung::Ausgang::antwort:
        break;
    }
    if (Uebertragung::erfolg(ergebnis.status))
        co_return ergebnis.inhalt;
    // The raw substring test only selects the case; Uploadantwort parses the results.
    if (ergebnis.status == 422 && sendung.pfad == QLatin1String("belege") && ergebnis.inhalt.contains("\"results\""))
        throw MitErgebnissen{ergebnis.inhalt};
    // Other failures take their message and code from the error body.
    const Fehlerinhalt fehler = Fehlerinhalt::aus(ergebnis.inhalt);
    throw ApiFehler(ergebnis.status, fehler.meldung, fehler.code);
}

QCoro::Task<Portal::Anmeldung> PortalClient::meldeAn(QString pfad, QByteArray formular)
{
    // Login forms go out form-encoded and without a token.
    Sendung sendung{std::move(pfad), "POST", std::nullopt, QByteArray(Formular::inhaltstyp), std::move(formular)};
    const QByteArray body = co_await sende(std::move(sendung));
    const QJsonObject json = PortalJson::objekt(body);
    // The token is required. The account is decoded from the same object, so Konto::aus can throw
    // as well.
    const auto token = PortalJson::text(json.value(QLatin1String("token")));
    if (!token)
        throw DekodierFehler("Anmeldeantwort ohne \"token\"");
    co_return Anmeldung{*token, Konto::aus(json)};
}

QCoro::Task<Portal::Anmeldung> PortalClient::anmelden(QString email, QString passwort, QString geraet)
{
    return meldeAn(QStringLiteral("anmelden"),
                   Formular::inhalt({{QStringLiteral("email"), email},
                                     {QStringLiteral("password"), passwort},
                                     {QStringLiteral("geraet"), geraet}}));
}

QCoro::Task<Portal::Anmeldung> PortalClient::loeseEin(QString code, QString verifier, QString geraet)
{
    return meldeAn(QStringLiteral("anmelden-code"),
                   Formular::inhalt({{QStringLiteral("code"), code},
                                     {QStringLiteral("code_verifier"), verifier},
                                     {QStringLiteral("geraet"), geraet}}));
}

QCoro::Task<Konto> PortalClient::ich(QString token)
{
    Sendung sendung{QStringLiteral("ich"), "GET", std::move(token), std::nullopt, {}};
    const QByteArray body = co_await sende(std::move(sendung));
    co_return Konto::aus(body);
}

QCoro::Task<Uploadergebnisse> PortalClient::ladeHoch(QList<Uploaddatei> dateien, QString token)
{
    // Each upload gets a fresh boundary. The lambda captures dateien and grenze by value, so the
    // worker thread uses its own copies.
    const QByteArray grenze = Mehrteil::neueGrenze();
    // Reading up to a whole batch of working copies is disk work; keep it
    // off the event loop.
    QFuture<std::optional<QByteArray>> lesen
        = QtConcurrent::run(arbeiter_.get(), [dateien, grenze] { return Mehrteil::inhalt(dateien, grenze); });
    const std::optional<QByteArray> body = co_await lesen;
    // Status -1 separates an unreadable working copy from no connection (0) and from HTTP
    // statuses.
    if (!body)
        throw ApiFehler(-1, QStringLiteral("Arbeitskopie nicht lesbar."));

    Sendung sendung{QStringLiteral("belege"), "POST", std::move(token), "multipart/form-data; boundary=" + grenze, *body};
    QByteArray antwort;
    try {
        antwort = co_await sende(std::move(sendung));
    } catch (const MitErgebnissen &mit) {
        antwort = mit.daten;
    } catch (const DekodierFehler &) {
        // An answer too large to read counts as one that does not decode:
        // nothing is reported, and the files are tried again.
        antwort.clear();
    }
    co_return Uploadantwort::ergebnisse(antwort, dateien);
}

QCoro::Task<void> PortalClient::abmelden(QString token)
{
    Sendung sendung{QStringLiteral("abmelden"), "POST", std::move(token), std::nullopt, {}};
    try {
        // Every failure is swallowed, so logging out never fails.
        co_await sende(std::move(sendung));
    } catch (const ApiFehler &) {
        // The token is dropped locally either way.
    } catch (const DekodierFehler &) {
    }
}

QCoro::Task<std::optional<QString>> PortalClient::meldeFehler(QString text)
{
    // The message is cut to 400 through Zeichen::anfang and sent without a token.
    Sendung sendung{QStringLiteral("fehler-melden"), "POST", std::nullopt, QByteArray(Formular::inhaltstyp),
                    Formular::inhalt({{QStringLiteral("message"), Zeichen::anfang(text, 400)},
                                      {QStringLiteral("page"), QStringLiteral("desktop-linux")}})};
    try {
        const QByteArray body = co_await sende(std::move(sendung));
        // A success answer without a text "code" also gives none.
        co_return PortalJson::text(PortalJson::objekt(body).value(QLatin1String("code")));
    } catch (const ApiFehler &) {
        // A report that did not get through has no reference code.
    } catch (const DekodierFehler &) {
    }
    co_return std::nullopt;
}

QCoro::Task<AblageSeite> PortalClient::ablage(QString token, qint64 seite, std::optional<QString> seit)
{
    QUrl url = mitPfad(basis_, QStringLiteral("ablage"));
    // seit is percent-encoded, so a "&" or "+" in it cannot split the query.
    QByteArray abfrage = "seite=" + QByteArray::number(seite);
    if (seit)
        abfrage += "&seit=" + QUrl::toPercentEncoding(*seit);
    url.setQuery(QString::fromLatin1(abfrage), QUrl::StrictMode);

    Uebertragung::Auftrag auftrag;
    auftrag.anfrage = anfrage(url, token, true);
    // Error bodies are not read; failures use a fixed message.
    auftrag.fehlerInhaltLesen = false;
    const Uebertragung::Ergebnis ergebnis = co_await Uebertragung::fuehreAus(*netz_, std::move(auftrag), sitzung_);

    switch (ergebnis.ausgang) {
    case Uebertragung::Ausgang::keineAntwort:
    case Uebertragung::Ausgang::schreibfehler:
        throw ApiFehler(0, keineVerbindung);
    case Uebertragung::Ausgang::zuGross:
        // An oversized page is a DekodierFehler whatever its status.
        throw DekodierFehler("Ablageseite des Portals ist zu groß");
    case Uebertragung::Ausgang::antwort:
        break;
    }
    if (!Uebertragung::erfolg(ergebnis.status))
        throw ApiFehler(ergebnis.status, QStringLiteral("Die Ablage ließ sich nicht laden."));
    co_return AblageSeite::ausAntwort(ergebnis.inhalt);
}

QCoro::Task<void> PortalClient::original(QString art, qint64 id, QString token, QString nach)
{
    // A null checksum pointer makes the download run without computing a checksum.
    QCoro::Task<void> laden = lade(std::move(art), id, std::move(token), std::move(nach), nullptr);
    co_await std::move(laden);
}

QCoro::Task<std::optional<QString>> PortalClient::originalMitPruefsumme(QString art, qint64 id, QString token,
                                                                        QString nach)
{
    // The checksum lives in this frame for the whole await, so the pointer handed to lade stays
    // valid until lade has finished.
    Pruefsumme pruefsumme;
    QCoro::Task<void> laden = lade(std::move(art), id, std::move(token), std::move(nach), &pruefsumme);
    co_await std::move(laden);
    co_return pruefsumme.hex();
}

QCoro::Task<void> PortalClient::lade(QString art, qint64 id, QString token, QString nach, Pruefsumme *pruefsumme)
{
    // "rechnung" selects an invoice's PDF; any other art selects a receipt's original.
    const QString pfad = art == QLatin1String("rechnung")
        ? QStringLiteral("rechnungen/%1/pdf").arg(id)
        : QStringLiteral("belege/%1/original").arg(id);

    // The download goes into a temporary file beside the target, so the
    // final rename stays on one file system and replaces the target at once.
    const QByteArray ziel = QFile::encodeName(nach);
    // mkostemp replaces the six X in place, so vorlage then holds the real temporary path used by
    // the cleaner and the rename.
    QByteArray vorlage = QFile::encodeName(QFileInfo(nach).absolutePath()) + "/" + ladeVorsilbe + "XXXXXX";
    Deskriptor datei(::mkostemp(vorlage.data(), O_CLOEXEC));
    if (!datei)
        wirfSystemfehler(errno, "Temporäre Datei für den Download");
    Aufraeumer aufraeumer(vorlage);

    Uebertragung::Auftrag auftrag;
    auftrag.anfrage = anfrage(mitPfad(basis_, pfad), token, false);
    auftrag.datei = datei.fd();
    auftrag.pruefsumme = pruefsumme;
    auftrag.schreiber = schreiber_.get();
    auftrag.fehlerInhaltLesen = false;
    const Uebertragung::Ergebnis ergebnis = co_await Uebertragung::fuehreAus(*netz_, std::move(auftrag), sitzung_);

    switch (ergebnis.ausgang) {
    case Uebertragung::Ausgang::keineAntwort:
    // An oversized download is reported like no connection here.
    case Uebertragung::Ausgang::zuGross:
        throw ApiFehler(0, keineVerbindung);
    case Uebertragung::Ausgang::schreibfehler:
        // Write failures carry the error number that the transfer recorded.
        wirfSystemfehler(ergebnis.fehlernummer, "Download schreiben");
    case Uebertragung::Ausgang::antwort:
        break;
    }
    if (!Uebertragung::erfolg(ergebnis.status))
        throw ApiFehler(ergebnis.status, QStringLiteral("Das Original ließ sich nicht laden."));
    // The close result is checked before the rename, because close can report a late write error.
    if (datei.schliesse() != 0)
        wirfSystemfehler(errno, "Download schreiben");
    // rename(2) replaces a file or link at the target in one step; an empty
    // folder in the way is removed first, a folder with content is not.
    if (::rename(vorlage.constData(), ziel.constData()) != 0) {
        const int fehlernummer = errno;
        // A retry happens only when a folder is in the way. rmdir succeeds only on an empty
        // folder, and any failure reports the first rename's error.
        if ((fehlernummer != EISDIR && fehlernummer != ENOTEMPTY && fehlernummer != EEXIST)
            || ::rmdir(ziel.constData()) != 0 || ::rename(vorlage.constData(), ziel.constData()) != 0)
            wirfSystemfehler(fehlernummer, "Download an sein Ziel legen");
    }
    // Cleared only after the rename succeeded, so every throw above removes the temporary file.
    aufraeumer.behalte();
}

} // namespace quib
