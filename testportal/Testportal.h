#pragma once

// The local test portal: a stand-in for the outside portal service on
// 127.0.0.1, for the tests, the benchmarks and the demo. Tests start it
// in-process; the program quib-testportal wraps the same class.
//
// It answers the portal's REST API below "/api/v1" (anmelden, anmelden-code,
// ich, belege, ablage, the two document downloads, abmelden, fehler-melden)
// and the browser connect page "rechner/verbinden" at the web root. It can be
// told to misbehave (Stoerung) and keeps a log of every request (Anfrage).
//
// Thread safety: every member function may be called from any thread while
// the server runs; all state sits behind one mutex.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quib {

class Testportal {
public:
    // Storage figures of a company, as "ich" and the login answers report them.
    struct Speicher {
        qint64 belegtBytes = 0;
        std::optional<qint64> grenzeBytes;
        std::optional<QString> stufe;
        std::optional<QString> text;
        bool operator==(const Speicher &) const = default;
    };

    // One company ("tenant") with its one user. A company without id is the
    // case of a portal that has not assigned one yet (provisional company).
    struct Firma {
        std::optional<qint64> id = 1;
        std::optional<QString> name = QStringLiteral("Muster GmbH");
        QString nutzer = QStringLiteral("Erika Mustermann");
        QString email = QStringLiteral("erika@example.de");
        QString passwort = QStringLiteral("geheim");
        Speicher speicher;
    };

    // One document of a company's filing. Input to legeAb/aendere, output of
    // ablage(). `id` empty: the portal assigns the next free one. `groesse`
    // and `sha256` are computed from `inhalt` unless given. `geaendert`
    // empty (or unchanged by aendere): the portal stamps the change itself,
    // one second after its previous stamp at least, so every change shows.
    struct Dokument {
        QString art = QStringLiteral("beleg");
        std::optional<qint64> id;
        QString name;
        std::optional<QString> datum;
        std::optional<QString> partner;
        std::optional<double> brutto;
        std::optional<QString> waehrung;
        std::optional<QString> status;
        std::optional<qint64> groesse;
        std::optional<QString> sha256;
        std::optional<QString> mime;
        std::optional<QString> geaendert;
        QByteArray inhalt;
        bool operator==(const Dokument &) const = default;
    };

    // A refusal rule for uploads: a file is refused with `grund` when its
    // file name matches `namensmuster` (a regular expression, searched
    // anywhere in the name) and its content contains `inhaltsmarke`; an empty
    // condition always holds.
    struct Ablehnung {
        QString namensmuster;
        QByteArray inhaltsmarke;
        QString grund = QStringLiteral("Diese Datei können wir nicht annehmen.");
    };

    using Kopfzeilen = QList<QPair<QByteArray, QByteArray>>;

    // One scripted answer for the next request to an endpoint (see stoere).
    struct Stoerung {
        enum class Art {
            normal,          // answer as usual (after the delay)
            antwort,         // `status` with `inhalt`, `inhaltstyp` and `kopfzeilen`
            abbruch,         // close the connection without any answer
            kaputtesJson,    // 200 with a truncated JSON body
            alteForm,        // "belege": handled, answered in the older form
            mitErgebnissen,  // handled, answered with 422 and a body holding "results"
            endlos,          // 200, a chunked body that never ends
            riesigeLaenge,   // 200, "Content-Length" of 2 GiB, bytes until the peer hangs up
        };
        Art art = Art::normal;
        int status = 200;
        QByteArray inhalt;
        QByteArray inhaltstyp = "application/json";
        Kopfzeilen kopfzeilen;
        int verzoegerungMs = 0;  // wait this long before answering (client time-outs)

        static Stoerung antwort(int status, QByteArray inhalt = {},
                                QByteArray inhaltstyp = "application/json");
        static Stoerung verzoegerung(int ms);  // then the usual answer
        static Stoerung abbruch();
        static Stoerung kaputtesJson();
        static Stoerung alteForm();
        static Stoerung mitErgebnissen();
        static Stoerung weiterleitung(const QString &ziel, int status = 302);
        static Stoerung endlos();
        static Stoerung riesigeLaenge();
    };

    // One part of a multipart body as received.
    struct Teil {
        QByteArray name;                    // the "name" parameter
        std::optional<QByteArray> dateiname;  // the "filename" parameter, raw bytes
        QByteArray inhaltstyp;              // its "Content-Type" line, empty when none
        Kopfzeilen kopfzeilen;              // all its header lines
        QByteArray inhalt;
    };

    // One request as the portal received it. In-process readers see it
    // unredacted; geschwaerzt() is the form for anything printed or served.
    struct Anfrage {
        QByteArray methode;
        QByteArray ziel;       // the raw request target (path and query)
        QString pfad;          // the decoded path
        QString endpunkt;      // the path below "/api/v1" ("belege/7/original"), else empty
        QList<QPair<QString, QString>> abfrage;  // decoded query items in order
        Kopfzeilen kopfzeilen; // as sent, ordered by name
        QByteArray inhalt;     // the raw body
        QList<QPair<QString, QString>> formular; // a form body, decoded, in order
        QList<Teil> teile;     // a multipart body, in order
        int status = 0;        // the status answered; 0 when the connection was dropped

        // The first header of that name (case-insensitive), or none.
        std::optional<QByteArray> kopf(const QByteArray &name) const;
        std::optional<QString> abfragewert(const QString &name) const;
        std::optional<QString> formularwert(const QString &name) const;
        Anfrage geschwaerzt() const;
    };

    struct Fehlermeldung {
        QString text;
        QString seite;
        QString code;
    };

    Testportal();
    ~Testportal();  // stops the server
    Testportal(const Testportal &) = delete;
    Testportal &operator=(const Testportal &) = delete;

    // --- companies and settings (best before starte, allowed any time) ---
    // Returns the company's number (0, 1, …) used by the calls below.
    int neueFirma(const Firma &firma);
    Firma firma(int firma) const;
    void setzeSpeicher(int firma, const Speicher &speicher);
    // Documents per page of the filing feed (default 50).
    void setzeSeitengroesse(int anzahl);
    // Confirm the connect page at once (redirect without showing the page).
    void setzeAutomatischVerbinden(bool an);
    // The company the browser is logged in to on the connect page (default 0).
    void setzeBrowserFirma(int firma);
    void lehneAb(const Ablehnung &regel);
    // Clock in seconds since 1970 for code lifetimes and dates (default: now).
    void setzeUhr(std::function<double()> uhr);
    // Lifetime of a connect code in seconds (default 300).
    void setzeCodeGueltigkeit(double sekunden);
    // Status of newly uploaded receipts (default "pruefen").
    void setzeStatusNeuerBelege(const QString &status);
    // Switches on the control endpoint "/_steuerung/" for other processes
    // (scripted answers, the redacted log, expiring markers); off by default.
    void setzeSteuerung(bool an);

    // --- server ---
    // Binds 127.0.0.1:port (0 = a free port) and serves on threads of its own.
    bool starte(quint16 port = 0);
    void stoppe();
    quint16 port() const;
    QString apiBasis() const;  // "http://127.0.0.1:PORT/api/v1"
    QString webBasis() const;  // "http://127.0.0.1:PORT/"

    // --- access tokens ---
    QString tokenFuer(int firma);  // a valid token without the connect flow
    void widerrufe(const QString &token);
    bool tokenGueltig(const QString &token) const;

    // --- filing ---
    // Files a new document (or replaces one with the same art and id) and
    // returns its id; every call advances the change feed.
    qint64 legeAb(int firma, Dokument dokument);
    // Replaces an existing document (art and id must exist); false if none.
    bool aendere(int firma, Dokument dokument);
    bool entferne(int firma, const QString &art, qint64 id);
    QList<Dokument> ablage(int firma) const;  // ordered by art, then id
    std::optional<Dokument> dokument(int firma, const QString &art, qint64 id) const;
    // Every change marker handed out so far for this company becomes unknown
    // (the feed then answers 410 to it).
    void verfalleMarken(int firma);

    // --- fault scripting ---
    // Queues a scripted answer for the next request whose endpoint (the path
    // below "/api/v1", e.g. "belege", "ablage", "belege/*/original") matches
    // `muster`; "*" stands for one path segment. Queued answers are used once,
    // in order.
    void stoere(const QString &muster, const Stoerung &stoerung);
    void leereStoerungen();
    int offeneStoerungen() const;

    // --- request log ---
    QList<Anfrage> protokoll() const;
    // The logged requests whose endpoint matches `muster` (as in stoere).
    QList<Anfrage> anfragen(const QString &muster) const;
    void leereProtokoll();
    QList<Fehlermeldung> fehlermeldungen() const;

    struct Innen;

private:
    std::unique_ptr<Innen> d;
};

} // namespace quib
