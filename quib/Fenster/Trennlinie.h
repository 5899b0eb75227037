#pragma once

#include <QWidget>

namespace quib {

// A hairline in `randFein` across the full width, 1 high, starting
// `einzug` from the leading edge.
class Trennlinie : public QWidget {
    Q_OBJECT
public:
    explicit Trennlinie(int einzug = 0, QWidget *parent = nullptr);

    int einzug() const { return einzug_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    int einzug_;
};

} // namespace quib
