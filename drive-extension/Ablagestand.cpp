#include "Ablagestand.h"

#include "LaufwerkFehler.h"

namespace quib {

Ablagestand::Ablagestand(QString mandant, std::unique_ptr<PortalClient> portal, Tokenquelle tokenquelle)
    : mandant_(std::move(mandant)), portal_(std::move(portal)), tokenquelle_(std::move(tokenquelle)),
      schreiber_(std::make_unique<QThreadPool>())
{
    schreiber_->setMaxThreadCount(1);
    knoten_.insert(Knoten::wurzel, wurzelknoten());
}

Ablagestand::~Ablagestand() = default;

Knoten Ablagestand::wurzelknoten()
{
    Knoten k;
    k.id = Knoten::wurzel;
    k.eltern = Knoten::wurzel;
    k.name = QStringLiteral("quib");
    k.ordner = true;
    return k;
}

QCoro::Task<Ablagestand::Aenderung> Ablagestand::aktualisiere()
{
    throw LaufwerkFehler(LaufwerkFehler::Art::nichtErreichbar);
    co_return {};
}

Ablagestand::Aenderung Ablagestand::eingangNeu()
{
    return {};
}

std::optional<QString> Ablagestand::token() const
{
    return std::nullopt;
}

QList<Ablagestand::Eingangsdatei> Ablagestand::eingangsdateien(const QString &)
{
    return {};
}

Ablagestand::Gespeichert Ablagestand::Gespeichert::ausJson(const QByteArray &)
{
    return {};
}

QByteArray Ablagestand::Gespeichert::alsJson() const
{
    return {};
}

} // namespace quib
