#include "Modell/Benachrichtigung.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace quib::Benachrichtigung {

QString maskiert(const QString &text)
{
    QString ergebnis;
    ergebnis.reserve(text.size());
    for (const QChar zeichen : text) {
        if (zeichen == u'&')
            ergebnis += QStringLiteral("&amp;");
        else if (zeichen == u'<')
            ergebnis += QStringLiteral("&lt;");
        else if (zeichen == u'>')
            ergebnis += QStringLiteral("&gt;");
        else
            ergebnis += zeichen;
    }
    return ergebnis;
}

void zeige(const QString &text, QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage aufruf = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    aufruf << QStringLiteral("quib") // app_name
           << quint32(0)             // replaces_id
           << QString()              // app_icon
           << titel                  // summary
           << maskiert(text)         // body
           << QStringList()          // actions
           << QVariantMap()          // hints
           << qint32(-1);            // expire_timeout: the server decides
    // The answer (a notification id, or an error) is of no use to us.
    bus.asyncCall(aufruf);
}

} // namespace quib::Benachrichtigung
