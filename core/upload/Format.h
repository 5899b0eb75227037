#pragma once

#include "Deskriptor.h"
#include "upload/Dateiart.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quib {

// The checks a file passes before the pipeline takes it over, and its
// fingerprint. Nothing here throws: a file that cannot be examined is simply
// not lockable, not complete or without fingerprint. Only regular files count;
// links are not followed and FIFOs or devices are never read.
namespace Format {

// The upload size limit (20 MiB; the user messages call it 20 MB).
inline constexpr qint64 maxBytes = 20 * 1024 * 1024;

// True when a shared lock on the file can be taken at once, i.e. no program
// holds an exclusive lock while still writing it. The lock is released again.
bool lesesperre(const QString &pfad);

// True when the content is complete for its kind: PDF end marker, JPEG and PNG
// end chunks, a HEIC box sequence that ends exactly at the end of the file, a
// well-formed XML document (no external entities, no network).
bool vollstaendig(const QString &pfad, Dateiart art);

// SHA-256 as 64 lower-case hex digits, streamed in 1 MiB reads; none when the
// file cannot be opened or a read fails.
std::optional<QString> sha256(const QString &pfad);

// The same checks on one descriptor, for callers that check a file and then
// copy it without opening it a second time. `oeffne` opens read-only without
// following a link and without blocking, and gives an empty Deskriptor unless
// the path names a regular file. The descriptor variants read with pread from
// offset 0 and leave the file offset alone.
Deskriptor oeffne(const QString &pfad);
bool lesesperre(int fd);
bool vollstaendig(int fd, Dateiart art);
std::optional<QString> sha256(int fd);

} // namespace Format
} // namespace quib
