#pragma once

// Reading "name=value&…" texts: form bodies and URL queries.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quib::testportal::Formular {

using Felder = QList<QPair<QString, QString>>;

// A form body (application/x-www-form-urlencoded): "+" is a blank, then
// percent-decoding; invalid UTF-8 becomes replacement characters.
Felder ausKoerper(const QByteArray &koerper);
// A URL query: percent-decoding only ("+" stays), as URL query items are written.
Felder ausAbfrage(const QByteArray &abfrage);
// The first value of that name, or none.
std::optional<QString> wert(const Felder &felder, const QString &name);
// Percent-encodes a query value (everything but unreserved characters).
QByteArray kodiere(const QString &wert);

} // namespace quib::testportal::Formular
