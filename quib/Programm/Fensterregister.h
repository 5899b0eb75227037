#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace quib {

// The one place that opens the program's windows, by id: "warteschlange"
// (the queue window), "einstellungen" and "verbinden". Each window is made on
// first use and kept; closing it hides it, so the program goes on in the tray.
class Fensterregister {
public:
    struct Art {
        QString titel;
        std::optional<QSize> groesse; // none: as large as its content needs
    };

    // The window ids with their titles and sizes; none for an unknown id.
    static std::optional<Art> art(const QString &id);

    // Opens the window (made if need be), brings it forward and activates
    // it; false for an unknown id.
    bool oeffne(const QString &id);
    // The window if it was made already.
    QWidget *fenster(const QString &id) const;

    // True: the windows show in the task bar; false: they keep out of it
    // (only with a tray icon to come back through).
    void setzeTaskleiste(bool an);

private:
    QHash<QString, std::shared_ptr<QWidget>> fenster_;
    bool taskleiste_ = true;
};

} // namespace quib
