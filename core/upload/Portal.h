#pragma once

#include "upload/Konto.h"
#include "upload/Uploaddatei.h"
#include "upload/Uploadstatus.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quib {

// The portal as the upload pipeline sees it. PortalClient is the real
// implementation; tests may put another one in its place. Every operation
// except abmelden and meldeFehler fails with ApiFehler (or DekodierFehler
// when a successful answer does not decode).
class Portal {
public:
    // Token and account of a successful login or code exchange.
    struct Anmeldung {
        QString token;
        Konto konto;
        bool operator==(const Anmeldung &) const = default;
    };

    virtual ~Portal() = default;

    virtual QCoro::Task<Anmeldung> anmelden(QString email, QString passwort, QString geraet) = 0;
    virtual QCoro::Task<Konto> ich(QString token) = 0;
    virtual QCoro::Task<Anmeldung> loeseEin(QString code, QString verifier, QString geraet) = 0;
    // The outcome per content hash; a file missing from the result was not
    // reported by the portal and is simply tried again later.
    virtual QCoro::Task<Uploadergebnisse> ladeHoch(QList<Uploaddatei> dateien, QString token) = 0;
    // Never fails.
    virtual QCoro::Task<void> abmelden(QString token) = 0;
    // The portal's reference code for the report; none when it failed. Never fails.
    virtual QCoro::Task<std::optional<QString>> meldeFehler(QString text) = 0;
};

} // namespace quib
