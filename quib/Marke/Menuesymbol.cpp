#include "Marke/Menuesymbol.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <mutex>

namespace quib::Menuesymbol {

namespace {

// Trays ask for 16 to 24 pixels, more on dense screens.
constexpr int seiten[] = {16, 22, 24, 32, 44, 48, 64};

QIcon aus(const QString &datei)
{
    QSvgRenderer zeichner(datei);
    if (!zeichner.isValid())
        return {};
    QIcon icon;
    for (int seite : seiten) {
        QPixmap bild(seite, seite);
        bild.fill(Qt::transparent);
        QPainter maler(&bild);
        maler.setRenderHint(QPainter::Antialiasing);
        zeichner.render(&maler, QRectF(0, 0, seite, seite));
        maler.end();
        icon.addPixmap(bild);
    }
    return icon;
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
