#pragma once

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

class QMimeData;

namespace quib {

class Knopf;
class Modell;
class Textzeile;

// The queue window's drop zone: files dropped here go to the model's send
// operation; its buttons open the company folders and the first company's
// drive. It has two looks, idle and targeted (a drag with file URLs hovers),
// and blends between them.
class Ablagezone : public QWidget {
    Q_OBJECT
public:
    explicit Ablagezone(Modell &modell, QWidget *parent = nullptr);

    bool ziehtDarueber() const { return ziehtDarueber_; }
    // How far the look has moved towards the targeted one, 0 to 1.
    qreal anteil() const { return anteil_; }

    // The local paths among the URLs, in their order; folders and files that
    // are gone stay in, addresses of other schemes are left out.
    static QStringList dateipfade(const QList<QUrl> &adressen);

protected:
    void paintEvent(QPaintEvent *ereignis) override;
    void dragEnterEvent(QDragEnterEvent *ereignis) override;
    void dragMoveEvent(QDragMoveEvent *ereignis) override;
    void dragLeaveEvent(QDragLeaveEvent *ereignis) override;
    void dropEvent(QDropEvent *ereignis) override;

private:
    static bool bringtDateien(const QMimeData &daten);
    void setzeZiehtDarueber(bool an);
    void aktualisiereKnoepfe();

    Modell &modell_;
    bool ziehtDarueber_ = false;
    qreal anteil_ = 0;
    QVariantAnimation uebergang_;
    QWidget *kachel_;          // owned by this widget
    Textzeile *titel_;         // owned by this widget
    Knopf *laufwerkKnopf_;     // owned by this widget
};

} // namespace quib
