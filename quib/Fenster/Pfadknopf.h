#pragma once

#include <QAbstractButton>
#include <QString>

namespace quib {

// A plain button in `blau`: the folder symbol and a path, one line, 12
// regular. A path longer than the room the layout gives it is shortened in
// its middle, so its start and its last folder stay readable and the window
// never widens for it. text() stays the whole path.
class Pfadknopf : public QAbstractButton {
    Q_OBJECT
public:
    explicit Pfadknopf(const QString &pfad, QWidget *parent = nullptr);

    // The path as it is drawn now.
    QString gezeigt() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    int symbolseite() const;
    int textplatz() const;
};

} // namespace quib
