#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace quib {

// Whole reads and writes on a descriptor: a short transfer is continued and
// a call that a signal interrupted is made again.
namespace EinAusgabe {

// Up to `anzahl` bytes from `position` with pread, so the file offset stays
// where it was; fewer only at the end of the file. None when a read fails.
std::optional<QByteArray> liesAb(int fd, quint64 position, qint64 anzahl);

// Writes all of `daten` at the file offset: 0, or the errno of the failure.
int schreibeGanz(int fd, QByteArrayView daten);

} // namespace EinAusgabe
} // namespace quib
