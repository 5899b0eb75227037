/*
 * Lays rows straight into a model's queue, setting each one's state, error and receipt at times
 * that grow by schritt, and refreshes the model once.
 */
#include "hilfen/Schlangenzeilen.h"

#include "upload/Warteschlange.h"

#include <QtGlobal>

namespace quib::test {

QList<qint64> legeAn(Modell &modell, const QString &mandant, const QList<Schlangenzeile> &zeilen, double ab,
                     double schritt)
{
    QList<qint64> ids;
    double zeit = ab;
    for (const Schlangenzeile &z : zeilen) {
        // The path is built from the name alone; a failed insert stops the test run through
        // qFatal.
        const std::optional<qint64> id =
            modell.schlange().neu(mandant, QStringLiteral("/nirgends/") + z.name, z.name, {100, 1}, zeit);
        if (!id)
            qFatal("Zeile nicht angelegt");
        modell.schlange().setze(*id, z.zustand, z.fehler, 0, 0, z.beleg, zeit);
        ids.append(*id);
        zeit += schritt;
    }
    // One refresh after all rows, so the model takes them in together.
    modell.aktualisiere();
    return ids;
}

} // namespace quib::test
