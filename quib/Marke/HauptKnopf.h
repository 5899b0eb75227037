#pragma once

#include "Marke/Knopf.h"

namespace quib {

// Primary button: white text on `blau`; pressed, the fill drops to 85 % opacity.
class HauptKnopf : public Knopf {
    Q_OBJECT
public:
    explicit HauptKnopf(const QString &text = {}, QWidget *parent = nullptr)
        : Knopf(Stil::haupt, text, parent)
    {
    }
};

} // namespace quib
