/*
 * Keeps the tray icon's image in step with the model's state. Each state change maps to a symbol
 * name, and the image is rebuilt only when that name differs from the one shown. Images come from
 * the program's own set first. Otherwise the theme's tray symbol is used, with a bold "!" painted
 * in when the name calls for one.
 */
#include "Programm/Symbol.h"

#include "Marke/Menuesymbol.h"
#include "Marke/Symbole.h"
#include "Modell/Modell.h"

#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace quib {

Symbol::Symbol(Modell &modell, QMenu &menue)
    : modell_(modell), leiste_(std::make_unique<QSystemTrayIcon>())
{
    leiste_->setToolTip(QStringLiteral("quib"));
    leiste_->setContextMenu(&menue);
    connect(leiste_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason grund) {
        // Only a plain click emits; context-menu, double-click and middle-click activations do
        // not.
        if (grund == QSystemTrayIcon::Trigger)
            emit angeklickt();
    });
    // The model announces every change of what the state is made of: the
    // companies, their tokens and the open rows.
    connect(&modell_, &Modell::zustandGeaendert, this, &Symbol::aktualisiere);
    // name_ starts empty and name() never returns an empty string, so this first call always sets
    // an image.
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
    // Reached only for a value outside the listed states.
    return QStringLiteral("tray");
}

QIcon Symbol::bild(const QString &name)
{
    const QIcon eigenes = Menuesymbol::bild(name);
    if (!eigenes.isNull())
        return eigenes;
    return ersatz(name);
}

QIcon Symbol::ersatz(const QString &name)
{
    const QIcon ablage = Symbole::icon(QStringLiteral("tray"));
    if (!Menuesymbol::mitAusrufezeichen(name))
        return ablage;
    constexpr int seite = 64;
    QPixmap bild = ablage.pixmap(seite, seite);
    // When the theme has no tray symbol, the "!" is drawn alone on a transparent 64 by 64 canvas.
    if (bild.isNull()) {
        bild = QPixmap(seite, seite);
        bild.fill(Qt::transparent);
    }
    QPainter maler(&bild);
    maler.setRenderHint(QPainter::Antialiasing);
    QFont schrift = maler.font();
    schrift.setBold(true);
    schrift.setPixelSize(seite / 2);
    maler.setFont(schrift);
    maler.setPen(QApplication::palette().color(QPalette::WindowText));
    // With seite = 64 the box is x 32, y 0, 32 by 32: the top-right quarter, filled by a 32 px
    // glyph.
    maler.drawText(QRect(seite / 2, 0, seite / 2, seite / 2), Qt::AlignCenter, QStringLiteral("!"));
    return QIcon(bild);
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
