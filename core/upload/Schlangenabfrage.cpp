#include "upload/Schlangenabfrage.h"

namespace quib::Schlangenabfrage {

Eintrag zeile(const SqlAnweisung &a)
{
    Eintrag e;
    e.id = a.ganzzahl(0);
    e.mandant = a.text(1).value_or(QString());
    e.quelle = a.text(2).value_or(QString());
    e.name = a.text(3).value_or(QString());
    e.kopie = a.text(4);
    e.hash = a.text(5);
    e.groesse = a.ganzzahl(6);
    e.geaendert = a.zahl(7);
    // A state we do not know counts as refused: final, and cleared away
    // with the refused rows.
    e.zustand = zustandAus(a.text(8).value_or(QString())).value_or(Zustand::abgelehnt);
    e.versuche = a.ganzzahl(9);
    e.fehler = a.text(10);
    e.naechsterVersuch = a.zahl(11);
    e.belegID = a.istNull(12) ? std::nullopt : std::optional<qint64>(a.ganzzahl(12));
    e.gesehen = a.zahl(13);
    e.zeit = a.zahl(14);
    return e;
}

} // namespace quib::Schlangenabfrage
