#pragma once

#include "Modell/Modell.h"
#include "upload/Zustand.h"

#include <QList>
#include <QString>

#include <optional>

namespace quib::test {

// One row of the upload queue as a test lays it down.
struct Schlangenzeile {
    QString name;
    Zustand zustand;
    std::optional<QString> fehler = std::nullopt;
    std::optional<qint64> beleg = std::nullopt;
};

// Rows straight into the model's queue for the company, the first at `ab`,
// each following one `schritt` seconds newer; the model is told once at the
// end. Their ids in order.
QList<qint64> legeAn(Modell &modell, const QString &mandant, const QList<Schlangenzeile> &zeilen, double ab,
                     double schritt = 1);

} // namespace quib::test
