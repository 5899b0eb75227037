#pragma once

#include "Marke/Karte.h"

class QScrollArea;
class QStackedWidget;

namespace quib {

class Knopf;
class Modell;
class Segmentwahl;
class Textzeile;

// The queue window's card with its two views of the same model: "Ordner",
// the mirrored filing per company, and "Zuletzt", the newest queue rows with
// their state. Its header switches the view and clears refused rows.
class Verlaufskarte : public Karte {
    Q_OBJECT
public:
    explicit Verlaufskarte(Modell &modell, QWidget *parent = nullptr);

    // 0: "Ordner", 1: "Zuletzt". A new card starts on "Ordner".
    int ansicht() const { return ansicht_; }
    void setzeAnsicht(int ansicht);

private:
    void aktualisiereKopf();
    void verlaufGeaendert();
    void baueListe();
    void zeigeInhalt();

    Modell &modell_;
    int ansicht_ = 0;
    bool listeVeraltet_ = true;
    // Children, owned by the card's content.
    Segmentwahl *wahl_;
    Knopf *fehlerAusblenden_;
    QStackedWidget *inhalt_;
    QScrollArea *ordnerBereich_;
    QScrollArea *zuletztBereich_;
    Textzeile *leer_;
};

} // namespace quib
