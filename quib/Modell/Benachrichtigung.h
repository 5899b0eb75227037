#pragma once

#include <QDBusConnection>
#include <QString>

namespace quib {

// Desktop notifications through org.freedesktop.Notifications on the session
// bus. Posting never waits: the call goes out asynchronously and its answer,
// or the error of a bus without a notification service, is dropped.
namespace Benachrichtigung {

// The summary line of every notification.
inline const QString titel = QStringLiteral("quib braucht dich");

// Servers with body markup read "<" and "&" as markup; the body may carry
// company names and the portal's texts, so these are escaped.
QString maskiert(const QString &text);

// Posts one notification: application "quib", the title, `text` escaped as
// the body, no actions.
void zeige(const QString &text, QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace Benachrichtigung
} // namespace quib
