#pragma once

// Everything the test portal knows, behind one mutex (`sperre`): companies,
// tokens, filings, pending connect codes, scripted answers, the request log.
// The server threads and the in-process API lock `sperre` for every access.

#include "Ablagebuch.h"
#include "Stoerplan.h"
#include "Testportal.h"
#include "Verbindungsstelle.h"

#include <QHash>
#include <QJsonObject>

#include <functional>
#include <mutex>

namespace quib::testportal {

struct Portaldaten {
    mutable std::mutex sperre;

    QList<Testportal::Firma> firmen;
    QList<Ablagebuch> ablagen;  // one per company, same index
    int seitengroesse = 50;
    bool automatischVerbinden = false;
    int browserFirma = 0;
    QList<Testportal::Ablehnung> ablehnungen;
    std::function<double()> uhr;
    double codeGueltigkeit = 300;
    QString statusNeuerBelege = QStringLiteral("pruefen");
    bool steuerung = false;  // the control endpoint "/_steuerung/" answers

    QHash<QString, int> tokens;  // token -> company
    Verbindungsstelle verbindungen;
    Stoerplan stoerplan;
    QList<Testportal::Fehlermeldung> fehlermeldungen;

    QList<Testportal::Anfrage> protokoll;
    QList<qint64> protokollNummern;  // running number of each log entry
    qint64 naechsteNummer = 1;
    qint64 protokollBytes = 0;

    QHash<QString, qint64> naechsteId;  // per art
    qint64 letzterStempel = 0;

    double jetzt() const;
    bool gibtFirma(int firma) const;
    // The company of a valid token, else none.
    std::optional<int> firmaFuerToken(const QString &token) const;
    QString neuesToken(int firma);
    // The account answer: user, tenant and storage figures.
    QJsonObject konto(int firma) const;
    // A change time one second after the previous one at least.
    QString stempel();
    // Completes a document before it is filed: id, hash, size, change time.
    void vervollstaendige(Testportal::Dokument &dokument, const std::optional<QString> &alterStempel);

    // Appends to the log (oldest entries go beyond 1000 entries or 512 MiB)
    // and returns the entry's running number.
    qint64 protokolliere(Testportal::Anfrage anfrage);
    void setzeStatus(qint64 nummer, int status);
};

} // namespace quib::testportal
