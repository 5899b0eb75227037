#pragma once

#include "Marke/Marke.h"

#include <QFont>
#include <QLabel>
#include <QString>

namespace quib {

// A line of text in a design colour. The text is always plain: names and
// paths come from data, and a label would otherwise guess rich text and draw
// "<b>…" or load an "<img>". With a shortening mode other than
// Qt::ElideNone the text keeps to one line and is shortened to the room the
// layout gives it, so a long text never widens its window; text() stays the
// whole text.
class Textzeile : public QLabel {
    Q_OBJECT
public:
    Textzeile(const QString &text, const QFont &schrift, Marke::Farbe farbe,
              Qt::TextElideMode kuerzung = Qt::ElideNone, QWidget *parent = nullptr);

    void setzeFarbe(Marke::Farbe farbe);
    Marke::Farbe farbe() const { return farbe_; }
    Qt::TextElideMode kuerzung() const { return kuerzung_; }

    // What the line shows now: the text, or its shortened form.
    QString gezeigt() const;

    // A tool tip that shows `text` as it stands. Qt reads a tool tip as rich
    // text only when it looks like it, so escaping alone would show "&amp;";
    // this is always rich text, with the text escaped inside, and keeps its
    // lines as a plain tool tip does instead of wrapping them into a box.
    static QString tipp(const QString &text);

    // `text` as it fits into `platz` pixels in `schrift`, shortened by `modus`.
    static QString gekuerzt(const QString &text, const QFont &schrift, int platz, Qt::TextElideMode modus);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ereignis) override;

private:
    void faerbe();

    Marke::Farbe farbe_;
    Qt::TextElideMode kuerzung_;
};

} // namespace quib
