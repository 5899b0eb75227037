#pragma once

#include "Marke/Marke.h"
#include "upload/Eintrag.h"
#include "upload/Firma.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace quib {

class Modell;
class Pille;

// The folder view's row for the company's "Upload" folder: where to drop
// files, and how its uploads stand. A double click opens the folder.
class UploadZeile : public QWidget {
    Q_OBJECT
public:
    UploadZeile(Firma firma, Modell &modell, QWidget *parent = nullptr);

    struct Stil {
        QString text;
        Marke::Farbe vorder;
        Marke::Farbe hinter;
        bool operator==(const Stil &) const = default;
    };

    // Over the open queue rows of the company: those that need the user
    // (refused or stopped), and those not finished.
    static qint64 fehler(const QList<Eintrag> &offene, const QString &mandant);
    static qint64 offen(const QList<Eintrag> &offene, const QString &mandant);
    // The status pill for those counts.
    static Stil pille(qint64 fehler, qint64 offen);

    const Firma &firma() const { return firma_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *ereignis) override;

private:
    void aktualisiere();

    Firma firma_;
    Modell &modell_;
    Pille *pille_; // a child
};

} // namespace quib
