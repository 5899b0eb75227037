#pragma once

#include "Fenster/Fensteraktionen.h"
#include "Marke/Marke.h"

#include "upload/Eintrag.h"
#include "upload/Firma.h"

#include <QList>
#include <QString>
#include <QWidget>

class QMenu;

namespace quib {

class Ablagezone;
class Knopf;
class Laufwerkhinweis;
class Modell;
class Textzeile;
class Verlaufskarte;

// The queue window: a header with the status line, the companies and the
// window's commands; a hint while a drive is not running; the drop zone; and
// the card with the folder view and the recent files. Everything it shows
// comes from the model, and it follows the model's change signals.
class Schlangenfenster : public QWidget {
    Q_OBJECT
public:
    explicit Schlangenfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent = nullptr);
    ~Schlangenfenster() override;

    // A queue row's pill: its label and colours.
    struct Stil {
        QString text;
        Marke::Farbe vorder;
        Marke::Farbe hinter;
        bool operator==(const Stil &) const = default;
    };

    static Stil stil(const Eintrag &eintrag);
    // The design symbol for a file of this name.
    static QString dateisymbol(const QString &name);
    // The second line of a recent-files row: when and, with several
    // companies, for which.
    static QString unterzeile(const Eintrag &eintrag, const Modell &modell);
    // The recent-files list: rows that need attention or were refused
    // first, then the finished ones, each part in its given order.
    static QList<Eintrag> sortiert(const QList<Eintrag> &verlauf);
    // Something is under way (not final and not stopped).
    static bool laeuft(const QList<Eintrag> &offene);
    // Something needs the user or waits for the network.
    static bool probleme(const QList<Eintrag> &offene);
    // The header's company line.
    static QString firmenzeile(const QList<Firma> &firmen);

    Verlaufskarte &verlauf() const { return *verlauf_; }

protected:
    void showEvent(QShowEvent *ereignis) override;
    void paintEvent(QPaintEvent *ereignis) override;

private:
    QWidget *baueKopf();
    void baueMehrMenue(QMenu &menue);
    void aktualisiereKopf();
    void aktualisiereHinweis();

    Modell &modell_;
    Fensteraktionen aktionen_;
    // Children, owned by this widget.
    Textzeile *statuszeile_ = nullptr;
    Textzeile *firmenzeile_ = nullptr;
    Knopf *pause_ = nullptr;
    Knopf *erneut_ = nullptr;
    Laufwerkhinweis *laufwerkHinweis_ = nullptr;
    Ablagezone *ablage_ = nullptr;
    Verlaufskarte *verlauf_ = nullptr;
};

} // namespace quib
