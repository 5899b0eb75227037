#include "Marke/Menuesymbol.h"

#include "Marke/Symbole.h"


#include <mutex>

namespace quib::Menuesymbol {

namespace {

// Trays ask for 16 to 24 pixels, more on dense screens.
QIcon aus(const QString &datei)
{
    return Symbole::ausSvg(datei, {16, 22, 24, 32, 44, 48, 64});
}

} // namespace

bool mitAusrufezeichen(const QString &name)
{
    return name != QLatin1String("tray") && name != QLatin1String("arrow.up.circle");
}

QIcon bild(const QString &name)
{
    // Made once; both images are asked for again on every state change.
    static std::once_flag einmal;
    static QIcon ruhig;
    static QIcon achtung;
    std::call_once(einmal, [] {
        ruhig = aus(QStringLiteral(":/quib/leiste/quib-leiste.svg"));
        achtung = aus(QStringLiteral(":/quib/leiste/quib-leiste-achtung.svg"));
    });
    return mitAusrufezeichen(name) ? achtung : ruhig;
}

} // namespace quib::Menuesymbol
