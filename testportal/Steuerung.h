#pragma once

// The control endpoint for other processes (benchmarks, the demo), below
// "/_steuerung/" and only when switched on:
//   POST /_steuerung/stoerung        {"muster", "art", "status", "inhalt", "inhaltstyp", "ms"}
//   GET  /_steuerung/protokoll       the request log, redacted, bodies as sizes
//   POST /_steuerung/marken-verfallen?firma=N
// `art` is one of normal, antwort, abbruch, kaputtes_json, alte_form,
// mit_ergebnissen, endlos, riesige_laenge. Requests to it are not logged.

#include "Schnittstelle.h"

namespace quib::testportal::Steuerung {

Schnittstelle::Antwort bearbeite(Portaldaten &daten, const Testportal::Anfrage &anfrage);

} // namespace quib::testportal::Steuerung
