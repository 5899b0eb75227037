#include "Aufzaehler.h"

#include "Ablagestand.h"

namespace quib {

Aufzaehler::Aufzaehler(std::optional<QString> behaelter, std::shared_ptr<Ablagestand> stand)
    : behaelter_(std::move(behaelter)), stand_(std::move(stand))
{
}

QCoro::Task<QList<Element>> Aufzaehler::enumerateItems()
{
    co_return {};
}

QCoro::Task<Aufzaehler::Aenderungen> Aufzaehler::enumerateChanges()
{
    co_return {};
}

QCoro::Task<QByteArray> Aufzaehler::currentSyncAnchor()
{
    co_return anker(*stand_);
}

QByteArray Aufzaehler::anker(const Ablagestand &)
{
    return {};
}

QList<Element> Aufzaehler::waehle(const QList<Knoten> &) const
{
    return {};
}

} // namespace quib
