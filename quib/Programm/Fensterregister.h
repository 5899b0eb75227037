#pragma once

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quib {

// The one place that opens the program's windows, by id: "warteschlange"
// (the queue window), "einstellungen" and "verbinden". A window is made when
// it is opened and none is open; closing it ends it, so the next one starts
// with fresh view state while the program goes on in the tray.
class Fensterregister {
public:
    struct Art {
        QString titel;
        std::optional<QSize> groesse; // none: as large as its content needs
    };
    // Makes a window's content.
    using Bau = std::function<std::unique_ptr<QWidget>()>;

    Fensterregister() = default;
    ~Fensterregister();
    Fensterregister(const Fensterregister &) = delete;
    Fensterregister &operator=(const Fensterregister &) = delete;

    // The window ids with their titles and sizes; none for an unknown id.
    static std::optional<Art> art(const QString &id);

    // What fills the window with this id; without it the window is empty.
    void setzeBau(const QString &id, Bau bau);

    // Opens the window (made if need be), brings it forward and activates
    // it; false for an unknown id.
    bool oeffne(const QString &id);
    // The window while it is open.
    QWidget *fenster(const QString &id) const;

    // True: the windows show in the task bar; false: they keep out of it
    // (only with a tray icon to come back through).
    void setzeTaskleiste(bool an);

private:
    QHash<QString, Bau> bau_;
    QHash<QString, QPointer<QWidget>> fenster_;
    bool taskleiste_ = true;
};

} // namespace quib
