#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

namespace quib {

// A segmented control: one checkable button per segment in an exclusive
// group, drawn as a track with the chosen segment raised. Segment i has the
// value i and the object name given for it.
class Segmentwahl : public QWidget {
    Q_OBJECT
public:
    Segmentwahl(const QStringList &texte, const QStringList &namen, QWidget *parent = nullptr);

    int wert() const { return gruppe_.checkedId(); }
    void setzeWert(int wert);

signals:
    void gewaehlt(int wert);

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    QButtonGroup gruppe_;
};

} // namespace quib
