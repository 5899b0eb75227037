#pragma once

#include <QPushButton>
#include <QString>

namespace quib {

// A push button drawn in one of the design's three styles. The style reads
// only whether the button is pressed, not hover and not whether it is
// enabled. Texts are drawn as they stand ("&" is no mnemonic) and elided at
// the end when the button is given less room than it asks for.
class Knopf : public QPushButton {
    Q_OBJECT
public:
    enum class Stil {
        haupt, // primary: white on blue
        zweit, // secondary: on the card surface, with a border
        leise, // quiet: text only
    };

    explicit Knopf(Stil stil, const QString &text = {}, QWidget *parent = nullptr);

    Stil stil() const { return stil_; }

    // A design symbol (`Symbole`) before the text, in the text's colour.
    void setzeSymbol(const QString &symbol);
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ereignis) override;
    bool hitButton(const QPoint &punkt) const override;

private:
    int einzugBreite() const;
    int einzugHoehe() const;
    int symbolseite() const;
    QRectF flaechenRechteck() const;
    QColor textfarbe() const;

    Stil stil_;
    QString symbol_;
};

} // namespace quib
