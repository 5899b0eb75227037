#pragma once

#include "upload/Uploaddatei.h"
#include "upload/Uploadstatus.h"

#include <QByteArray>
#include <QList>

// The portal's answer to an upload, in its current form ("results") or in
// its older one ("documents" and "duplicates").
namespace quib::Uploadantwort {

inline const QString ohneGrund = QStringLiteral("Das Portal hat die Datei abgelehnt.");

// The outcome per content hash. An answer that does not decode gives an
// empty map, and files the answer does not name are simply missing: both
// are retried later, so neither is a failure.
Uploadergebnisse ergebnisse(const QByteArray &antwort, const QList<Uploaddatei> &dateien);

} // namespace quib::Uploadantwort
