#pragma once

#include "Fenster/Textzeile.h"
#include "Marke/Marke.h"

#include <QFont>
#include <QString>

class QHBoxLayout;
class QWidget;

namespace quib {

// The one column layout that the folder view's rows share, so that their
// icons and texts line up: disclosure, check box, symbol, title, a flexible
// gap, detail, status.
namespace Zeilenraster {

inline constexpr int aufklapper = 12;
inline constexpr int haken = 16;
inline constexpr int symbol = 18;
inline constexpr int abstand = 10;   // between the columns
inline constexpr int seite = 16;     // padding left and right
inline constexpr int oben = 7;       // padding above and below
inline constexpr int einzug = 22;    // per level of a folder
inline constexpr int mindestluecke = 8;

// The row's horizontal stack on `zeile`, padded, indented by `tiefe` levels.
QHBoxLayout *anordnung(QWidget *zeile, int tiefe = 0);
// An empty column of the given width.
QWidget *leer(int breite, QWidget *parent);
// The flexible gap between title and detail.
void luecke(QHBoxLayout *anordnung);

// A line in the kit's font and colour, its text shown as it stands.
Textzeile *text(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe, QWidget *parent);

// A byte count in decimal units, as file managers show file sizes.
QString bytes(qint64 anzahl);

} // namespace Zeilenraster
} // namespace quib
