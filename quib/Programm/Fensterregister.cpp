#include "Programm/Fensterregister.h"

namespace quib {

std::optional<Fensterregister::Art> Fensterregister::art(const QString &id)
{
    if (id == QLatin1String("warteschlange"))
        return Art{QStringLiteral("quib"), QSize(620, 420)};
    if (id == QLatin1String("einstellungen"))
        return Art{QStringLiteral("quib Einstellungen"), std::nullopt};
    if (id == QLatin1String("verbinden"))
        return Art{QStringLiteral("Mit quib verbinden"), std::nullopt};
    return std::nullopt;
}

bool Fensterregister::oeffne(const QString &id)
{
    const std::optional<Art> a = art(id);
    if (!a)
        return false;
    std::shared_ptr<QWidget> &fenster = fenster_[id];
    if (!fenster) {
        // The windows' content comes with the user interface; until then
        // each is an empty window with its title.
        fenster = std::make_shared<QWidget>();
        fenster->setWindowTitle(a->titel);
        if (a->groesse)
            fenster->resize(*a->groesse);
        else
            fenster->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        fenster->setWindowFlag(Qt::Tool, !taskleiste_);
    }
    fenster->show();
    fenster->raise();
    fenster->activateWindow();
    return true;
}

QWidget *Fensterregister::fenster(const QString &id) const
{
    const auto stelle = fenster_.constFind(id);
    return stelle == fenster_.constEnd() ? nullptr : stelle->get();
}

void Fensterregister::setzeTaskleiste(bool an)
{
    taskleiste_ = an;
    for (const std::shared_ptr<QWidget> &fenster : std::as_const(fenster_)) {
        const bool sichtbar = fenster->isVisible();
        fenster->setWindowFlag(Qt::Tool, !an);
        if (sichtbar)
            fenster->show();
    }
}

} // namespace quib
