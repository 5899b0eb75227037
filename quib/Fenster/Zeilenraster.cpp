/*
 * Small factories for the parts of a folder-view row on the shared column grid. Every widget,
 * layout or spacer they make is handed to the parent or layout they are given.
 */
#include "Fenster/Zeilenraster.h"

#include "Fenster/Textzeile.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QWidget>

namespace quib::Zeilenraster {

QHBoxLayout *anordnung(QWidget *zeile, int tiefe)
{
    auto *a = new QHBoxLayout(zeile);
    a->setSpacing(abstand);
    // Only the left inset grows with depth: at depth 2 it is 16 + 2 × 22 = 60 px, while the right
    // stays 16.
    a->setContentsMargins(seite + tiefe * einzug, oben, seite, oben);
    return a;
}

QWidget *leer(int breite, QWidget *parent)
{
    auto *spalte = new QWidget(parent);
    spalte->setFixedWidth(breite);
    return spalte;
}

void luecke(QHBoxLayout *anordnung)
{
    anordnung->addSpacerItem(new QSpacerItem(mindestluecke, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

Textzeile *text(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe, QWidget *parent)
{
    return new Textzeile(text, Marke::schrift(groesse, gewicht), farbe, Qt::ElideNone, parent);
}

QString bytes(qint64 anzahl)
{
    // One decimal in powers of 1000, formatted in the default locale, e.g. 1500000 bytes as about
    // 1.5 MB.
    return QLocale().formattedDataSize(anzahl, 1, QLocale::DataSizeSIFormat);
}

} // namespace quib::Zeilenraster
