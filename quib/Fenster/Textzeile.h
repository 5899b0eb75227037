#pragma once

#include "Marke/Marke.h"

#include <QLabel>
#include <QString>

namespace quib {

// One line of text in a font and colour of the design kit, always shown as
// plain text (names of files, companies and the portal's texts come here).
// With `kuerzen` the line is shortened in its middle to the width it is
// given and asks for no width of its own, so a long name never widens the
// window.
class Textzeile : public QLabel {
    Q_OBJECT
public:
    Textzeile(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe, bool kuerzen,
              QWidget *parent = nullptr);

    // The whole text, however it is shortened on screen.
    QString ganzerText() const { return ganz_; }
    void setzeText(const QString &text);
    void setzeFarbe(Marke::Farbe farbe);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *ereignis) override;

private:
    void faerbe();
    void kuerze();

    QString ganz_;
    Marke::Farbe farbe_;
    bool kuerzen_;
};

} // namespace quib
