#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace quib {

// The design's system symbols ("folder", "externaldrive", …) on a Linux
// desktop: each maps to a freedesktop icon name of the desktop's theme, and
// to a small single-colour drawing of our own where the theme has none.
namespace Symbole {

// Every symbol name the windows use.
QStringList alle();

// The freedesktop icon name for a symbol; empty for an unknown symbol and for
// those no standard name fits, which always use our own drawing.
QString themenname(const QString &symbol);

// The symbol from the icon theme, else our own drawing; a null icon for an
// unknown symbol.
QIcon icon(const QString &symbol);

// The symbol as a single-colour image, `seite` device-independent pixels
// square, for the given device pixel ratio. Symbols are drawn in a colour
// of the design kit; a theme icon is reduced to its shape for that.
QPixmap bild(const QString &symbol, int seite, const QColor &farbe, qreal pixelverhaeltnis = 1.0);

// One of our own SVG files as an icon with a drawn image for each size, so
// no size is scaled from another; a null icon when the file is unreadable.
QIcon ausSvg(const QString &datei, std::initializer_list<int> seiten);

} // namespace Symbole
} // namespace quib
