#pragma once

#include <QWidget>

namespace quib {

class Modell;

// Placeholder until the folder view is built: the "Ordner" view of the queue
// window's history card, one block per company.
class Ordneransicht : public QWidget {
    Q_OBJECT
public:
    explicit Ordneransicht(Modell &modell, QWidget *parent = nullptr);

private:
    Modell &modell_;
};

} // namespace quib
