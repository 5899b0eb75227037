#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quib::test {

// A stand-in for the desktop's notification server on the session bus: it
// owns org.freedesktop.Notifications while it lives and records every
// notification this very process sends (other test programs share the bus
// and may post at the same time). Only one test program may use it: the name
// has one owner.
class Benachrichtigungsdienst : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Nachricht {
        QString programm;
        QString titel;
        QString text;
        QStringList aktionen;
    };

    Benachrichtigungsdienst();
    ~Benachrichtigungsdienst() override;

    // Whether it owns the name on the bus.
    bool angemeldet() const { return angemeldet_; }
    QList<Nachricht> nachrichten;
    QStringList texte() const;

public slots:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout);

private:
    bool angemeldet_ = false;
};

} // namespace quib::test
