#pragma once

// The portal's answers: the REST API below "/api/v1" and the connect page.
// Free of any HTTP library; called with the portal's data locked.

#include "Portaldaten.h"

namespace quib::testportal::Schnittstelle {

struct Antwort {
    int status = 200;
    QByteArray inhalt;
    QByteArray inhaltstyp = "application/json";
    Testportal::Kopfzeilen kopfzeilen;
};

// The portal's error body {"message", "code", "errors"}.
Antwort fehler(int status, const QString &meldung, const QString &code,
               const QJsonObject &fehlerfelder = {});

// Answers one request. `form` is Art::normal, or Art::alteForm /
// Art::mitErgebnissen for the scripted answer forms of an upload.
Antwort bearbeite(Portaldaten &daten, const Testportal::Anfrage &anfrage,
                  Testportal::Stoerung::Art form);

} // namespace quib::testportal::Schnittstelle
