#include "hilfen/Spiegelattrappe.h"

#include <QCoroSignal>
#include <QMetaObject>

namespace quib::test {

Spiegelattrappe::Spiegelattrappe(PortalClient &portal, QString daten) : Spiegler(portal, std::move(daten)) {}

QCoro::Task<void> Spiegelattrappe::abgleich(Firma firma, QString, QSet<QString>, Fortschritt)
{
    ++abgleiche;
    abgeglichen.append(firma.mandant);
    if (anhalten) {
        wartend_ = true;
        co_await qCoro(&schranke_, &Schranke::offen);
        wartend_ = false;
    }
}

QCoro::Task<QList<Spiegler::Datei>> Spiegelattrappe::uebersicht(Firma, QSet<QString>)
{
    ++uebersichten;
    // A copy first: built here, naming the member in co_return moved it out
    // and left every later overview empty.
    QList<Datei> liste = dateien;
    co_return liste;
}

Spiegler::Stand Spiegelattrappe::stand(const QString &) const
{
    return {};
}

void Spiegelattrappe::weiter()
{
    // From the event loop, as a real mirror round would go on.
    QMetaObject::invokeMethod(&schranke_, &Schranke::offen, Qt::QueuedConnection);
}

Modell::SpieglerBau baueAttrappe(Spiegelattrappe *&attrappe)
{
    return [&attrappe](PortalClient &portal, QString daten, Modell::Uhr) {
        auto neu = std::make_unique<Spiegelattrappe>(portal, std::move(daten));
        attrappe = neu.get();
        return std::unique_ptr<Spiegler>(std::move(neu));
    };
}

} // namespace quib::test
