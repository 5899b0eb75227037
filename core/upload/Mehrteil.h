#pragma once

#include "upload/Uploaddatei.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The multipart body of an upload: the source part "quelle" = "desktop",
// then one "files[]" part per file, in list order.
namespace quib::Mehrteil {

// "quib-" and a fresh upper-case UUID; no two requests share one.
QByteArray neueGrenze();

// The name as it goes into the part head: double quotes become apostrophes
// and every line break a blank, so the name cannot end the header early.
QString dateiname(const QString &name);

// The whole body; none when a working copy cannot be read.
std::optional<QByteArray> inhalt(const QList<Uploaddatei> &dateien, const QByteArray &grenze);

} // namespace quib::Mehrteil
