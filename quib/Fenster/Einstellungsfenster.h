#pragma once

#include "Fenster/Fensteraktionen.h"

#include "upload/Firma.h"

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quib {

class Farbflaeche;
class Karte;
class Modell;
class Schalter;
class Textzeile;

// The settings window's content: the connected companies with their folders,
// logout and the way to add one; the switches for the drive, the start at
// login and the task bar; the result of the last folder or login-item
// change; and a footer with the version, a tip and the update check. Shows
// the model and follows its signals; the only state of its own is that
// result line, so each new window starts without it.
class Einstellungsfenster : public QWidget {
    Q_OBJECT
public:
    explicit Einstellungsfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent = nullptr);

    // The result of the last folder or login-item change; none: it worked.
    const std::optional<QString> &meldung() const { return meldung_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;
    void showEvent(QShowEvent *ereignis) override;

private:
    // A section's title, in capitals.
    static QWidget *abschnitt(const QString &text);
    // A row with a title, an optional detail and a switch.
    static QWidget *schalter(const QString &titel, const QString &detail, Schalter *knopf);

    QWidget *baueAllgemein();
    QWidget *baueFuss();
    void baueFirmen();
    // The switches show what holds now; the login item as the system has it.
    void zeigeSchalter();
    void zeigeWarnung();
    void setzeMeldung(const std::optional<QString> &meldung);

    void aendereOrdner(const Firma &firma);
    void setzeTaskleiste(bool an);

    Modell &modell_;
    Fensteraktionen aktionen_;
    std::optional<QString> meldung_;

    // Owned by the widget tree.
    Karte *firmen_ = nullptr;
    Schalter *laufwerk_ = nullptr;
    Farbflaeche *warnung_ = nullptr;
    Schalter *autostart_ = nullptr;
    Schalter *taskleiste_ = nullptr;
    Textzeile *meldungszeile_ = nullptr;
};

} // namespace quib
