#include "FileProviderExtension.h"

#include "LaufwerkFehler.h"

namespace quib {

FileProviderExtension::FileProviderExtension(Einstellungen einstellungen)
    : einstellungen_(std::move(einstellungen)), arbeiter_(std::make_unique<QThreadPool>())
{
    arbeiter_->setMaxThreadCount(1);
    auto portal = std::make_unique<PortalClient>(PortalClient::standardBasis(), einstellungen_.sitzung);
    stand_ = std::make_shared<Ablagestand>(einstellungen_.mandant, std::move(portal), einstellungen_.tokenquelle);
}

FileProviderExtension::~FileProviderExtension() = default;

QCoro::Task<Element> FileProviderExtension::item(QString kennung)
{
    throw LaufwerkFehler(LaufwerkFehler::Art::keinElement, kennung);
    co_return Element(Knoten{});
}

QCoro::Task<FileProviderExtension::Inhalt> FileProviderExtension::fetchContents(QString kennung)
{
    throw LaufwerkFehler(LaufwerkFehler::Art::keinElement, kennung);
    co_return Inhalt{QString(), Element(Knoten{})};
}

QCoro::Task<Element> FileProviderExtension::createItem(Vorlage, std::optional<QString>)
{
    throw LaufwerkFehler(LaufwerkFehler::Art::nichtUnterstuetzt);
    co_return Element(Knoten{});
}

QCoro::Task<void> FileProviderExtension::modifyItem(Element, std::optional<QString>)
{
    throw LaufwerkFehler(LaufwerkFehler::Art::nichtUnterstuetzt);
    co_return;
}

void FileProviderExtension::deleteItem(QString)
{
    throw LaufwerkFehler(LaufwerkFehler::Art::nichtUnterstuetzt);
}

Aufzaehler FileProviderExtension::enumerator(QString behaelter) const
{
    if (behaelter == Element::arbeitsmenge)
        return Aufzaehler(std::nullopt, stand_);
    if (behaelter == Element::wurzelbehaelter)
        return Aufzaehler(Knoten::wurzel, stand_);
    if (behaelter == Element::papierkorb)
        return Aufzaehler(QStringLiteral("__papierkorb__"), stand_);
    return Aufzaehler(behaelter, stand_);
}

} // namespace quib
