#pragma once

#include "Marke/Knopf.h"

namespace quib {

// Quiet button: `textZwei` without a background; pressed, `text`.
class LeiseKnopf : public Knopf {
    Q_OBJECT
public:
    explicit LeiseKnopf(const QString &text = {}, QWidget *parent = nullptr)
        : Knopf(Stil::leise, text, parent)
    {
    }
};

} // namespace quib
