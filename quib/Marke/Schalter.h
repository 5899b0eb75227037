#pragma once

#include <QAbstractButton>

namespace quib {

// A switch: a capsule with a round knob that slides to the right when on.
// On, the capsule is `blau`; off, it is `rand` on the surface. Clicking it
// toggles it like any checkable button; the owner may set the state back
// (setChecked) when the change did not take effect.
class Schalter : public QAbstractButton {
    Q_OBJECT
public:
    explicit Schalter(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The capsule's colour as it is drawn now.
    QColor spurfarbe() const;

protected:
    void paintEvent(QPaintEvent *ereignis) override;
    bool hitButton(const QPoint &punkt) const override;
};

} // namespace quib
