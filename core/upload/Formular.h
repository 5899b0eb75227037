#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Form bodies ("application/x-www-form-urlencoded") of the portal requests.
namespace quib::Formular {

inline constexpr char inhaltstyp[] = "application/x-www-form-urlencoded; charset=utf-8";

// Percent-encodes the UTF-8 bytes of `text`, keeping only the characters a
// URL query allows minus "+&=;", which a form body would misread.
QByteArray kodiere(const QString &text);

// name=value pairs joined with "&".
QByteArray inhalt(const QList<std::pair<QString, QString>> &felder);

} // namespace quib::Formular
