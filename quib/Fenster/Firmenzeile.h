#pragma once

#include "upload/Firma.h"

#include <QWidget>

namespace quib {

class Pfadknopf;
class Textzeile;

// One company in the settings: its name and folder (the folder opens on a
// click), "Ordner ändern" and "Abmelden". The row only reports the clicks;
// the window decides what they do.
class Firmenzeile : public QWidget {
    Q_OBJECT
public:
    explicit Firmenzeile(const Firma &firma, QWidget *parent = nullptr);

    const Firma &firma() const { return firma_; }

signals:
    void ordnerOeffnen();
    void ordnerAendern();
    void abmelden();

private:
    Firma firma_;
};

} // namespace quib
