/*
 * Test helpers for pictures, locale and colour scheme. speichereBild creates the artefact folder,
 * then writes the widget's grab there as PNG. setzeSchema sets a light or dark window colour on
 * the application palette and reports whether Marke::schema now reads the matching scheme.
 */
#include "hilfen/Artefakt.h"

#include "Marke/Marke.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPalette>
#include <QWidget>

namespace quib::test {

bool speichereBild(QWidget &widget, const QString &name)
{
    const QDir ordner(QStringLiteral(QUIB_ARTEFAKTE));
    if (!QDir().mkpath(ordner.path()))
        return false;
    return widget.grab().save(ordner.filePath(name + QStringLiteral(".png")));
}

void deutsch()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

bool setzeSchema(bool dunkel)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dunkel ? QColor(0x24, 0x24, 0x28) : QColor(0xEF, 0xEF, 0xEF));
    QApplication::setPalette(p);
    return Marke::schema() == (dunkel ? Marke::Schema::dunkel : Marke::Schema::hell);
}

} // namespace quib::test
