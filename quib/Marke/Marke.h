#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace quib {

// The one place for the program's colours and fonts. No window or row defines
// a colour or a font face of its own.
namespace Marke {

enum class Schema { hell, dunkel };

// The 16 colours by name, so that a building block can keep the name and
// resolve it again when the desktop switches between light and dark.
enum class Farbe {
    grund,
    flaeche,
    flaecheHover,
    text,
    textZwei,
    textGedaempft,
    rand,
    randFein,
    blau,
    blauHell,
    mint,
    graphit,
    warnung,
    fehler,
    warnungFlaeche,
    fehlerFlaeche,
};

// The desktop's current choice (`Erscheinung::instanz()`).
Schema schema();

// The value of a colour in the given scheme.
QColor farbwert(Farbe farbe, Schema schema);
inline QColor farbwert(Farbe farbe) { return farbwert(farbe, schema()); }

// The colours in the current scheme, or in the one asked for.
inline QColor grund(Schema s = schema()) { return farbwert(Farbe::grund, s); }
inline QColor flaeche(Schema s = schema()) { return farbwert(Farbe::flaeche, s); }
inline QColor flaecheHover(Schema s = schema()) { return farbwert(Farbe::flaecheHover, s); }
inline QColor text(Schema s = schema()) { return farbwert(Farbe::text, s); }
inline QColor textZwei(Schema s = schema()) { return farbwert(Farbe::textZwei, s); }
inline QColor textGedaempft(Schema s = schema()) { return farbwert(Farbe::textGedaempft, s); }
inline QColor rand(Schema s = schema()) { return farbwert(Farbe::rand, s); }
inline QColor randFein(Schema s = schema()) { return farbwert(Farbe::randFein, s); }
inline QColor blau(Schema s = schema()) { return farbwert(Farbe::blau, s); }
inline QColor blauHell(Schema s = schema()) { return farbwert(Farbe::blauHell, s); }
inline QColor mint(Schema s = schema()) { return farbwert(Farbe::mint, s); }
inline QColor graphit(Schema s = schema()) { return farbwert(Farbe::graphit, s); }
inline QColor warnung(Schema s = schema()) { return farbwert(Farbe::warnung, s); }
inline QColor fehler(Schema s = schema()) { return farbwert(Farbe::fehler, s); }
inline QColor warnungFlaeche(Schema s = schema()) { return farbwert(Farbe::warnungFlaeche, s); }
inline QColor fehlerFlaeche(Schema s = schema()) { return farbwert(Farbe::fehlerFlaeche, s); }

// The family the DM Sans files register.
inline constexpr auto familie = "DM Sans";

// Registers the DM Sans files that come with the program. Each file is
// registered once per process however often this is called; a missing or
// unreadable file is skipped.
void registriereSchrift();
// The same for the DM Sans files in `ordner`.
void registriereSchrift(const QString &ordner);

// The DM Sans face for the weight (bold and heavier: Bold; semibold;
// medium; anything lighter: Regular) when it is registered, else the system
// font with that weight. Sizes are the layout's units, device-independent
// pixels, so text keeps its proportion to the paddings around it.
QFont schrift(int groesse, QFont::Weight gewicht);

} // namespace Marke
} // namespace quib
