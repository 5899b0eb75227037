#pragma once

#include <QByteArray>
#include <QString>

namespace quib {

// Writes compact JSON text directly, for the mirror's state file: a filing of
// tens of thousands of documents is written every round, and building a
// document tree first costs many times more than the text itself.
namespace JsonText {

// A JSON string with its quotes, UTF-8, escaped as JSON requires.
void text(QByteArray &ziel, const QString &wert);
void ganzzahl(QByteArray &ziel, qint64 wert);
// The shortest form that reads back as the same double (finite values only).
void zahl(QByteArray &ziel, double wert);

} // namespace JsonText
} // namespace quib
