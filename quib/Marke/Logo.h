#pragma once

#include <QIcon>
#include <QWidget>

namespace quib {

// The program's icon, smoothly scaled into a square of side `groesse`,
// centred; empty when the application has no icon.
class Logo : public QWidget {
    Q_OBJECT
public:
    explicit Logo(int groesse, QWidget *parent = nullptr);

    int groesse() const { return groesse_; }

    // The program icon "quib": the desktop theme's when installed, else the
    // one that comes with the program. For the application's window icon.
    static QIcon programmsymbol();

    QSize sizeHint() const override { return {groesse_, groesse_}; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    int groesse_;
};

} // namespace quib
