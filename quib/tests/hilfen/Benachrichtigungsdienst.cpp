/*
 * Serves the notification interface on the session bus. The constructor exports this object's
 * slots at the fixed path, then claims the service name, and the destructor gives both back.
 * Notify records the calls that come from this process and answers each with the list's new length
 * as its id.
 */
#include "hilfen/Benachrichtigungsdienst.h"

#include <QDBusMessage>

namespace quib::test {

namespace {

const QString name = QStringLiteral("org.freedesktop.Notifications");
const QString pfad = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

Benachrichtigungsdienst::Benachrichtigungsdienst()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Because of &&, the name is claimed only when the object registered, and angemeldet_ is true
    // only when both succeed.
    angemeldet_ = bus.registerObject(pfad, this, QDBusConnection::ExportAllSlots) && bus.registerService(name);
}

Benachrichtigungsdienst::~Benachrichtigungsdienst()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(name);
    bus.unregisterObject(pfad);
}

QStringList Benachrichtigungsdienst::texte() const
{
    QStringList ergebnis;
    for (const Nachricht &n : nachrichten)
        ergebnis.append(n.text);
    return ergebnis;
}

uint Benachrichtigungsdienst::Notify(const QString &app_name, uint, const QString &, const QString &summary,
                                     const QString &body, const QStringList &actions, const QVariantMap &, int)
{
    // A direct C++ call is recorded; a call over the bus counts only when its sender is this
    // process's own connection.
    if (calledFromDBus() && message().service() != connection().baseService())
        return 0; // another test program's
    nachrichten.append(Nachricht{app_name, summary, body, actions});
    // Ids start at 1, so 0 stays the answer for ignored calls.
    return uint(nachrichten.size());
}

} // namespace quib::test
