#pragma once

// Reading a multipart/form-data body into its parts, byte for byte.

#include "Testportal.h"

#include <optional>

namespace quib::testportal::Mehrteil {

// The boundary named by a "multipart/form-data" content type, or none.
std::optional<QByteArray> grenze(const QByteArray &inhaltstyp);
// The parts of the body, or none when it is not a well-formed multipart body
// with that boundary (missing delimiter, unterminated part or head, more
// than 1000 parts).
std::optional<QList<Testportal::Teil>> zerlege(const QByteArray &koerper, const QByteArray &grenze);

} // namespace quib::testportal::Mehrteil
