#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

class QMenu;

namespace quib {

// A grey line of the tray menu that shows its text whole. A menu entry keeps
// to one line, so a long message would have to be cut; this one wraps onto
// as many lines as it needs within `hoechstbreite`, in the menu's font and
// its colour for disabled entries, starting where the entries' texts start.
// The text is plain: "&" is no shortcut mark and "<b>" no markup.
class Menuezeile : public QWidget {
    Q_OBJECT
public:
    static constexpr int hoechstbreite = 420;

    Menuezeile(const QString &text, QMenu &menue);

    QString text() const { return text_; }
    // The lines the text takes, as laid out now.
    int zeilen() const { return layout_.lineCount(); }
    // The texts of those lines, in order.
    QStringList zeilentexte() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *ereignis) override;
    void changeEvent(QEvent *ereignis) override;

private:
    void setzeUm();

    QString text_;
    QTextLayout layout_;
    int einzug_ = 0;
    int oben_ = 0;
    int breite_ = 0;
    int hoehe_ = 0;
};

} // namespace quib
