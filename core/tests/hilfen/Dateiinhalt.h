#pragma once

#include <QByteArray>
#include <QString>

namespace quib::test {

// A file's content; "<fehlt>" when it cannot be read, so a comparison
// names the missing file instead of matching an empty one.
QByteArray lies(const QString &pfad);

// SHA-256 of the bytes as 64 lower-case hex digits, the form the queue and
// the portal use.
QString sha256(const QByteArray &inhalt);

} // namespace quib::test
