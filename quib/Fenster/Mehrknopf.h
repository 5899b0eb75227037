#pragma once

#include <QToolButton>

namespace quib {

// The "Mehr" button of the queue window's header: a 30 by 30 tile with the
// "ellipsis" symbol that opens its menu at once, without a menu arrow.
class Mehrknopf : public QToolButton {
    Q_OBJECT
public:
    explicit Mehrknopf(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;
};

} // namespace quib
