#pragma once

#include "hilfen/Schranke.h"

#include "Modell/Modell.h"
#include "ablage/Spiegler.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quib::test {

// The mirror, stood in for: counts rounds, can hold a round until the test
// lets it go on, and shows a fixed overview.
class Spiegelattrappe : public Spiegler {
public:
    Spiegelattrappe(PortalClient &portal, QString daten);

    QCoro::Task<void> abgleich(Firma firma, QString token, QSet<QString> ausgeschlossen = {},
                               Fortschritt fortschritt = {}) override;
    QCoro::Task<QList<Datei>> uebersicht(Firma firma, QSet<QString> ausgeschlossen) override;
    Stand stand(const QString &mandant) const override;

    // Calls of abgleich so far, and the companies they were for.
    int abgleiche = 0;
    QStringList abgeglichen;
    // Calls of uebersicht so far.
    int uebersichten = 0;
    // While true, each abgleich waits for weiter() before it ends.
    bool anhalten = false;
    bool wartet() const { return wartend_; }
    void weiter();
    // What uebersicht gives every company.
    QList<Datei> dateien;

private:
    Schranke schranke_;
    bool wartend_ = false;
};

// Builds the model's mirror as a Spiegelattrappe and hands it to the test.
Modell::SpieglerBau baueAttrappe(Spiegelattrappe *&attrappe);

} // namespace quib::test
