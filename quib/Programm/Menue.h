#pragma once

#include <QMenu>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quib {

class Modell;

// The tray icon's menu. It is built from the model's current values and
// built again whenever the model announces a change; every entry either shows
// a line, calls one model operation, opens a window by id or opens a folder
// or address.
class Menue : public QObject {
    Q_OBJECT

public:
    using Fensteroeffner = std::function<void(const QString &id)>;

    Menue(Modell &modell, Fensteroeffner oeffneFenster, std::function<void()> sucheUpdates);
    ~Menue() override;

    QMenu &menue() { return *menue_; }
    // Builds the menu now from the model's values.
    void baue();

    // A text from data as a menu shows it: "&" would be read as a shortcut
    // mark and vanish.
    static QString maskiert(const QString &text);

private:
    // Changes often come in bursts, and an entry's own action may change the
    // model while its signal is still being delivered: the menu is built
    // again once the event loop turns.
    void planeBau();
    QAction *zeile(QMenu &menue, const QString &text, const QString &name);
    QAction *eintrag(QMenu &menue, const QString &text, const QString &name, std::function<void()> handlung);

    Modell &modell_;
    Fensteroeffner oeffneFenster_;
    std::function<void()> sucheUpdates_;
    std::unique_ptr<QMenu> menue_;
    bool geplant_ = false;
};

} // namespace quib
