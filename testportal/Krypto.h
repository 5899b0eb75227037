#pragma once

// Hashing and random values of the test portal (libcrypto).

#include <QByteArray>
#include <QString>

namespace quib::testportal::Krypto {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray &daten);
QByteArray sha256(const QByteArray &daten);
// Unpadded base64url form ("+" → "-", "/" → "_", no "=").
QString base64url(const QByteArray &daten);
// `anzahl` random bytes in unpadded base64url form; throws std::runtime_error
// when the generator fails (no token or code is then handed out).
QString zufallsText(int anzahl);

} // namespace quib::testportal::Krypto
