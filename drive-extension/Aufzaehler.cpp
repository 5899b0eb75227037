#include "Aufzaehler.h"

#include "Ablagestand.h"

#include <exception>

namespace quib {

namespace {

// The nodes a container shows: never the root itself; with a container only
// its children.
QList<Element> waehleAus(const std::optional<QString> &behaelter, const QList<Knoten> &knoten)
{
    QList<Element> elemente;
    elemente.reserve(knoten.size());
    for (const Knoten &k : knoten) {
        if (k.id == Knoten::wurzel)
            continue;
        if (behaelter && k.eltern != *behaelter)
            continue;
        elemente.append(Element(k));
    }
    return elemente;
}

} // namespace

Aufzaehler::Aufzaehler(std::optional<QString> behaelter, std::shared_ptr<Ablagestand> stand)
    : behaelter_(std::move(behaelter)), stand_(std::move(stand))
{
}

QCoro::Task<QList<Element>> Aufzaehler::enumerateItems()
{
    // Held here: the enumerator may go while the refresh is under way.
    const std::shared_ptr<Ablagestand> stand = stand_;
    const std::optional<QString> behaelter = behaelter_;
    if (!stand->marke()) {
        try {
            QCoro::Task<Ablagestand::Aenderung> refresh = stand->aktualisiere();
            co_await std::move(refresh);
        } catch (const std::exception &) {
            // The listing shows the tree already held.
        }
    }
    co_return waehleAus(behaelter, stand->knoten().values());
}

QCoro::Task<Aufzaehler::Aenderungen> Aufzaehler::enumerateChanges()
{
    const std::shared_ptr<Ablagestand> stand = stand_;
    const std::optional<QString> behaelter = behaelter_;
    std::optional<Ablagestand::Aenderung> aenderung;
    try {
        QCoro::Task<Ablagestand::Aenderung> refresh = stand->aktualisiere();
        aenderung = co_await std::move(refresh);
    } catch (const std::exception &) {
        // Without the portal, at least the inbox is current.
    }
    if (!aenderung)
        aenderung = stand->eingangNeu();
    Aenderungen ergebnis;
    ergebnis.geaendert = waehleAus(behaelter, aenderung->geaendert);
    ergebnis.entfernt = aenderung->entfernt;
    ergebnis.anker = anker(*stand);
    co_return ergebnis;
}

QCoro::Task<QByteArray> Aufzaehler::currentSyncAnchor()
{
    co_return anker(*stand_);
}

QByteArray Aufzaehler::anker(const Ablagestand &stand)
{
    return (stand.marke().value_or(QStringLiteral("-")) + QLatin1Char('|') + QString::number(stand.zaehler())).toUtf8();
}

} // namespace quib
