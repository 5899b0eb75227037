#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quib {

// A card: its content on the `flaeche` surface in a rounded rectangle
// (radius 14) with a `rand` border. The card adds no inset; the content
// brings its own margins.
class Karte : public QWidget {
    Q_OBJECT
public:
    explicit Karte(QWidget *parent = nullptr);

    // Puts `inhalt` into the card, which becomes its parent; a previous
    // content is deleted.
    void setzeInhalt(QWidget *inhalt);
    QWidget *inhalt() const { return inhalt_; }

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    QVBoxLayout *anordnung_; // owned by this widget
    QPointer<QWidget> inhalt_;
};

} // namespace quib
