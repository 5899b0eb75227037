#pragma once

#include "Modell/Symbolzustand.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace quib {

class Modell;

// The tray icon: its image follows the model's state, and the states that
// need the user have a "!" drawn into it.
class Symbol : public QObject {
    Q_OBJECT

public:
    Symbol(Modell &modell, QMenu &menue);
    ~Symbol() override;

    // The symbol name for a state: "tray", "arrow.up.circle",
    // "exclamationmark.triangle", "person.crop.circle.badge.exclamationmark".
    static QString name(Symbolzustand zustand);
    // Our image for the name; the theme's tray symbol when ours is missing.
    static QIcon bild(const QString &name);
    // The theme's tray symbol, with a "!" drawn in where the name asks for
    // it: what the tray shows when our own image cannot be read.
    static QIcon ersatz(const QString &name);

    // The name the icon shows now.
    const QString &name() const { return name_; }
    QSystemTrayIcon &leiste() { return *leiste_; }

    // Reads the model's state and changes the image if the name changed.
    void aktualisiere();

signals:
    // The icon itself was clicked.
    void angeklickt();

private:
    Modell &modell_;
    std::unique_ptr<QSystemTrayIcon> leiste_;
    QString name_;
};

} // namespace quib
