#pragma once

#include <QAbstractButton>

namespace quib {

// The chevron that opens and closes a folder row: pointing right while
// closed, down while open. A folder without sub-folders gets a disabled one
// that draws nothing but keeps its column.
class Aufklapper : public QAbstractButton {
    Q_OBJECT
public:
    explicit Aufklapper(QWidget *parent = nullptr);

    void setzeOffen(bool offen);
    bool offen() const { return offen_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    bool offen_ = false;
};

} // namespace quib
