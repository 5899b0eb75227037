#pragma once

#include <QWidget>

namespace quib {

class Modell;

// The line in the queue window while a company's drive is not running: it
// says so and offers to start the drives.
class Laufwerkhinweis : public QWidget {
    Q_OBJECT
public:
    explicit Laufwerkhinweis(Modell &modell, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    Modell &modell_;
    QWidget *symbol_; // owned by this widget; drawn by paintEvent
};

} // namespace quib
