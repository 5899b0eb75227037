#include "Programm/Symbol.h"

#include "Marke/Menuesymbol.h"
#include "Marke/Symbole.h"
#include "Modell/Modell.h"

#include <QMenu>

namespace quib {

Symbol::Symbol(Modell &modell, QMenu &menue)
    : modell_(modell), leiste_(std::make_unique<QSystemTrayIcon>())
{
    leiste_->setToolTip(QStringLiteral("quib"));
    leiste_->setContextMenu(&menue);
    connect(leiste_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason grund) {
        if (grund == QSystemTrayIcon::Trigger)
            emit angeklickt();
    });
    // The state depends on the companies, their tokens and the open rows.
    for (auto signal : {&Modell::firmenGeaendert, &Modell::offeneGeaendert, &Modell::einstellungenGeaendert})
        connect(&modell_, signal, this, &Symbol::aktualisiere);
    aktualisiere();
}

Symbol::~Symbol() = default;

QString Symbol::name(Symbolzustand zustand)
{
    switch (zustand) {
    case Symbolzustand::ruhig:
        return QStringLiteral("tray");
    case Symbolzustand::aktiv:
        return QStringLiteral("arrow.up.circle");
    case Symbolzustand::abgewiesen:
        return QStringLiteral("exclamationmark.triangle");
    case Symbolzustand::neuVerbinden:
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    }
    return QStringLiteral("tray");
}

QIcon Symbol::bild(const QString &name)
{
    const QIcon eigenes = Menuesymbol::bild(name);
    if (!eigenes.isNull())
        return eigenes;
    return Symbole::icon(QStringLiteral("tray"));
}

void Symbol::aktualisiere()
{
    const QString neu = name(modell_.zustand());
    if (neu == name_)
        return;
    name_ = neu;
    leiste_->setIcon(bild(name_));
}

} // namespace quib
