#pragma once

#include <QAbstractButton>

namespace quib {

// The check box of a folder row, drawn as the design has it: a filled
// rounded square with a checkmark when every file is kept on this computer,
// with a minus when some are, an empty outlined square when none are.
class Auswahlkasten : public QAbstractButton {
    Q_OBJECT
public:
    enum class Stand { keiner, teilweise, alle };

    explicit Auswahlkasten(QWidget *parent = nullptr);

    void setzeStand(Stand stand);
    Stand stand() const { return stand_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    Stand stand_ = Stand::keiner;
};

} // namespace quib
