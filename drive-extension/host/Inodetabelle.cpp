#include "host/Inodetabelle.h"

#include "ablage/Knoten.h"

namespace quib {

Inodetabelle::Inodetabelle()
{
    nachId_.insert(Knoten::wurzel, wurzelnummer);
    nachNummer_.insert(wurzelnummer, Knoten::wurzel);
}

Inodetabelle::Nummer Inodetabelle::nummer(const QString &id)
{
    const auto gefunden = nachId_.constFind(id);
    if (gefunden != nachId_.cend())
        return *gefunden;
    const Nummer neu = naechste_++;
    nachId_.insert(id, neu);
    nachNummer_.insert(neu, id);
    return neu;
}

std::optional<Inodetabelle::Nummer> Inodetabelle::vorhanden(const QString &id) const
{
    const auto gefunden = nachId_.constFind(id);
    if (gefunden == nachId_.cend())
        return std::nullopt;
    return *gefunden;
}

std::optional<QString> Inodetabelle::id(Nummer nummer) const
{
    const auto gefunden = nachNummer_.constFind(nummer);
    if (gefunden == nachNummer_.cend())
        return std::nullopt;
    return *gefunden;
}

void Inodetabelle::verbinde(const QString &id, Nummer nummer)
{
    const auto alt = nachId_.constFind(id);
    if (alt != nachId_.cend() && *alt != nummer)
        nachNummer_.remove(*alt);
    nachId_.insert(id, nummer);
    nachNummer_.insert(nummer, id);
}

} // namespace quib
