#pragma once

#include "Fenster/Fensteraktionen.h"
#include "Programm/Aktualisierer.h"
#include "Programm/Einzelinstanz.h"
#include "Programm/Fensterregister.h"
#include "Programm/Leistenwaechter.h"
#include "Programm/Menue.h"
#include "Programm/Symbol.h"

#include <QObject>

#include <memory>

namespace quib {

class Modell;

// The program around the model: the start task, the tray icon, the windows
// and what other quib processes hand over.
class Schale : public QObject {
    Q_OBJECT

public:
    // `leisteDa` says whether the desktop has a tray; Qt's answer by default.
    Schale(Modell &modell, Einzelinstanz &instanz, Leistenwaechter::Pruefung leisteDa = {});
    ~Schale() override;

    // Runs the start task once, when the event loop turns for the first time.
    void planeStart();
    // Starts the model and opens the right window; once.
    void starte();
    // Opens the connect window without companies, else the queue window.
    void zeige();
    // A request from the command line or from another quib process.
    void bearbeite(const Einzelinstanz::Auftrag &auftrag);

    Fensterregister &fenster() { return fenster_; }
    // The tray icon and its menu, made at the start whether or not there is
    // a tray: a tray that comes later shows it.
    Symbol *symbol() const { return symbol_.get(); }
    Leistenwaechter &leiste() { return leiste_; }
    bool gestartet() const { return gestartet_; }

signals:
    void startErledigt();

private:
    void richteSymbolEin();
    // The tray went away or came back.
    void leisteGeaendert(bool da);
    // What the windows may do beyond the model.
    Fensteraktionen aktionen();

    Modell &modell_;
    Einzelinstanz &instanz_;
    Fensterregister fenster_;
    Aktualisierer aktualisierer_;
    Leistenwaechter leiste_;
    std::unique_ptr<Menue> menue_;
    std::unique_ptr<Symbol> symbol_;
    bool gestartet_ = false;
    QList<Einzelinstanz::Auftrag> wartend_;
};

} // namespace quib
