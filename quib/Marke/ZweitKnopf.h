#pragma once

#include "Marke/Knopf.h"

namespace quib {

// Secondary button: `text` on `flaeche` with a `rand` border; pressed, `flaecheHover`.
class ZweitKnopf : public Knopf {
    Q_OBJECT
public:
    explicit ZweitKnopf(const QString &text = {}, QWidget *parent = nullptr)
        : Knopf(Stil::zweit, text, parent)
    {
    }
};

} // namespace quib
