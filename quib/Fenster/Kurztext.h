#pragma once

#include <QLabel>
#include <QString>

namespace quib {

// A line of text from data: shown as it stands (never as markup) and
// shortened in the middle when the row gives it less room than it needs, so
// a long name never widens the window.
class Kurztext : public QLabel {
    Q_OBJECT
public:
    explicit Kurztext(const QString &text, QWidget *parent = nullptr);

    // The whole text; text() is what fits.
    const QString &voll() const { return voll_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *ereignis) override;
    void changeEvent(QEvent *ereignis) override;

private:
    void kuerze();

    QString voll_;
};

} // namespace quib
