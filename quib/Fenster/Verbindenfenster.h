#pragma once

#include "Fenster/Fensteraktionen.h"
#include "Marke/Marke.h"

#include <QList>
#include <QPair>
#include <QWidget>

class QLabel;

namespace quib {

class HauptKnopf;
class Modell;

// The window that connects this computer to the portal: it explains the three
// steps, starts the browser connect and shows the model's hint line. The login
// happens in the browser; the window closes itself as soon as the number of
// companies changes, which is how a finished connect ends it.
class Verbindenfenster : public QWidget {
    Q_OBJECT
public:
    explicit Verbindenfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent = nullptr);

    // The connect button was pressed and the browser flow is under way.
    bool wartet() const { return wartet_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    // One step line: the number in a circle, then the text.
    QWidget *schritt(int nummer, const QString &text);
    // A label in a font of the design kit and one of its colours.
    QLabel *beschriftung(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe);
    void verbinde();
    void zeigeHinweis();
    void zaehleFirmen();
    void faerbe();

    Modell &modell_;
    Fensteraktionen aktionen_;
    bool wartet_ = false;
    qsizetype firmen_ = 0;
    QLabel *hinweis_;      // owned by this widget
    HauptKnopf *knopf_;    // owned by this widget
    QList<QPair<QLabel *, Marke::Farbe>> gefaerbt_;
};

} // namespace quib
