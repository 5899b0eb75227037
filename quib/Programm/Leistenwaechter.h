#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

#include <functional>

namespace quib {

// Notices when the desktop's tray goes away or comes back while quib runs: a
// panel restarts, a tray applet is added, a desktop extension is switched on.
// Qt says whether a tray is there but not when that changes, so this listens
// where the trays announce themselves and asks Qt again then: on X11 the
// tray's manager window (a new one tells the root window "MANAGER", an old
// one is destroyed), on the session bus the StatusNotifierWatcher. No timer:
// between such events the process sleeps.
class Leistenwaechter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Whether a tray is there now.
    using Pruefung = std::function<bool()>;

    // The bus name the D-Bus trays register.
    static constexpr auto dbusleiste = "org.kde.StatusNotifierWatcher";

    // `pruefe` is Qt's answer by default; tests hand in their own.
    explicit Leistenwaechter(Pruefung pruefe = {}, QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject *parent = nullptr);
    ~Leistenwaechter() override;
    Leistenwaechter(const Leistenwaechter &) = delete;
    Leistenwaechter &operator=(const Leistenwaechter &) = delete;

    bool da() const { return da_; }

    // Asks again once the event loop turns (several events in a row ask once).
    void planePruefung();

    bool nativeEventFilter(const QByteArray &art, void *nachricht, qintptr *ergebnis) override;

signals:
    // The tray went away (false) or came back (true).
    void geaendert(bool da);

private:
    void pruefe();

    Pruefung pruefung_;
    QDBusServiceWatcher dbus_;
    bool da_ = false;
    bool geplant_ = false;
};

} // namespace quib
