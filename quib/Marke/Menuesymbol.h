#pragma once

#include <QIcon>
#include <QString>

namespace quib {

// The tray icon's image. The icon itself never changes with the state; the
// states that need the user carry a "!" drawn into the image, because a tray
// shows no text beside its icon.
namespace Menuesymbol {

// True for the symbol names whose label shows "!" (every name but "tray"
// and "arrow.up.circle").
bool mitAusrufezeichen(const QString &name);

// The image for the symbol name the application derives from its state
// ("tray", "arrow.up.circle", "exclamationmark.triangle",
// "person.crop.circle.badge.exclamationmark"). A null icon when our image
// cannot be read; the tray then shows the "tray" symbol.
QIcon bild(const QString &name);

} // namespace Menuesymbol
} // namespace quib
