#pragma once

#include "ablage/AblageSeite.h"
#include "upload/Portal.h"
#include "upload/Uebertragung.h"

#include <QByteArray>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quib {

class Pruefsumme;

// The one client of the portal's REST API. It lives on the event-loop thread
// that created it and must outlive the operations it runs; apart from its
// network session it holds no state, so operations may overlap freely.
class PortalClient : public Portal {
public:
    // Settings of the client's own network session: nothing is kept between
    // runs (no cookie store on disk, no cache, no credentials).
    using Sitzung = Uebertragung::Zeitgrenzen;

    explicit PortalClient(QUrl basis = standardBasis(), Sitzung sitzung = {});
    ~PortalClient() override;
    PortalClient(const PortalClient &) = delete;
    PortalClient &operator=(const PortalClient &) = delete;

    const QUrl &basis() const { return basis_; }
    // The portal's web root: the base without its trailing "api" and "v1".
    QUrl portalBasis() const;

    QCoro::Task<Anmeldung> anmelden(QString email, QString passwort, QString geraet) override;
    QCoro::Task<Konto> ich(QString token) override;
    QCoro::Task<Anmeldung> loeseEin(QString code, QString verifier, QString geraet) override;
    QCoro::Task<Uploadergebnisse> ladeHoch(QList<Uploaddatei> dateien, QString token) override;
    QCoro::Task<void> abmelden(QString token) override;
    QCoro::Task<std::optional<QString>> meldeFehler(QString text) override;

    // One page of the filing's change feed; `seit` is the change marker of
    // the previous round.
    QCoro::Task<AblageSeite> ablage(QString token, qint64 seite, std::optional<QString> seit);
    // Downloads a document ("rechnung" means an invoice, anything else a
    // receipt) and puts it at the absolute path `nach`, replacing what is
    // there. A failing file operation throws std::system_error.
    QCoro::Task<void> original(QString art, qint64 id, QString token, QString nach);
    // The same, and the SHA-256 (lower-case hexadecimal) of the bytes put at
    // `nach`, taken while they were written; none when it could not be
    // computed.
    QCoro::Task<std::optional<QString>> originalMitPruefsumme(QString art, qint64 id, QString token, QString nach);
    // How the temporary file of a download beside `nach` begins its name.
    static constexpr const char *ladeVorsilbe = ".quib-laden-";

    // The base address built in (QUIB_API_BASIS), unless QUIB_API names an
    // acceptable one.
    static QUrl standardBasis();
    // The choice itself: `umgebung` wins only for https, or for http to a
    // loopback address, so a stray variable cannot send tokens in the clear.
    static QUrl waehleBasis(const QString &eingebaut, const std::optional<QString> &umgebung);
    // `basis` with `pfad` appended as further path components.
    static QUrl mitPfad(const QUrl &basis, const QString &pfad);
    static QUrl portalBasis(const QUrl &basis);

private:
    // One request through the request core.
    struct Sendung {
        QString pfad;
        QByteArray methode;
        std::optional<QString> token;
        std::optional<QByteArray> inhaltstyp;
        QByteArray inhalt;
    };

    // Callers build the Sendung as a named local first: GCC 12 destroys
    // temporaries inside a co_await expression too early.
    QCoro::Task<QByteArray> sende(Sendung sendung);
    QCoro::Task<Anmeldung> meldeAn(QString pfad, QByteArray formular);
    // `pruefsumme` (may be null) must outlive the task.
    QCoro::Task<void> lade(QString art, qint64 id, QString token, QString nach, Pruefsumme *pruefsumme);
    QNetworkRequest anfrage(const QUrl &url, const std::optional<QString> &token, bool alsJson) const;

    QUrl basis_;
    Sitzung sitzung_;
    std::unique_ptr<QNetworkAccessManager> netz_;
    // Builds upload bodies away from the event loop.
    std::unique_ptr<QThreadPool> arbeiter_;
    // Writes downloads into their files away from the event loop.
    std::unique_ptr<QThreadPool> schreiber_;
};

} // namespace quib
