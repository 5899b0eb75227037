#include "Programm/Leistenwaechter.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quib {

namespace {

// Event codes of the X protocol, in the low seven bits of an event's first
// byte (the high bit marks an event another client sent).
constexpr quint8 xClientMessage = 33;
constexpr quint8 xDestroyNotify = 17;

} // namespace

Leistenwaechter::Leistenwaechter(Pruefung pruefe, QDBusConnection bus, QObject *parent)
    : QObject(parent),
      pruefung_(pruefe ? std::move(pruefe) : Pruefung(&QSystemTrayIcon::isSystemTrayAvailable)),
      dbus_(QString::fromLatin1(dbusleiste), bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
{
    da_ = pruefung_();
    connect(&dbus_, &QDBusServiceWatcher::serviceRegistered, this, &Leistenwaechter::planePruefung);
    connect(&dbus_, &QDBusServiceWatcher::serviceUnregistered, this, &Leistenwaechter::planePruefung);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

Leistenwaechter::~Leistenwaechter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void Leistenwaechter::planePruefung()
{
    if (geplant_)
        return;
    geplant_ = true;
    // Qt takes note of the same event after this filter saw it; ask it then.
    QTimer::singleShot(0, this, &Leistenwaechter::pruefe);
}

bool Leistenwaechter::nativeEventFilter(const QByteArray &art, void *nachricht, qintptr *)
{
    if (art != "xcb_generic_event_t" || !nachricht)
        return false;
    // A new tray announces itself in a client message to the root window,
    // and the window of a tray that quits is destroyed. Both are rare while
    // quib is idle, so any of them is reason enough to ask again.
    const quint8 code = static_cast<const quint8 *>(nachricht)[0] & 0x7f;
    if (code == xClientMessage || code == xDestroyNotify)
        planePruefung();
    return false;
}

void Leistenwaechter::pruefe()
{
    geplant_ = false;
    const bool jetzt = pruefung_();
    if (jetzt == da_)
        return;
    da_ = jetzt;
    emit geaendert(da_);
}

} // namespace quib
