#include "Fenster/Zeilenraster.h"

#include "Marke/Erscheinung.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVariant>
#include <QWidget>

namespace quib::Zeilenraster {

QHBoxLayout *anordnung(QWidget *zeile, int tiefe)
{
    auto *a = new QHBoxLayout(zeile);
    a->setSpacing(abstand);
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

QLabel *text(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Marke::schrift(groesse, gewicht));
    faerbe(label, farbe);
    return label;
}

namespace {

constexpr auto farbeigenschaft = "quibFarbe";

void setzePalette(QLabel *label)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Marke::farbwert(farbeVon(label)));
    label->setPalette(p);
}

} // namespace

void faerbe(QLabel *label, Marke::Farbe farbe)
{
    const bool neu = !label->property(farbeigenschaft).isValid();
    label->setProperty(farbeigenschaft, static_cast<int>(farbe));
    setzePalette(label);
    if (neu)
        QObject::connect(&Erscheinung::instanz(), &Erscheinung::geaendert, label, [label] { setzePalette(label); });
}

Marke::Farbe farbeVon(const QLabel *label)
{
    return static_cast<Marke::Farbe>(label->property(farbeigenschaft).toInt());
}

QString bytes(qint64 anzahl)
{
    return QLocale().formattedDataSize(anzahl, 1, QLocale::DataSizeSIFormat);
}

} // namespace quib::Zeilenraster
