#pragma once

namespace quib {

// What the program sets up once, before its first window.
namespace Programmstart {

// DM Sans as the font of every window and alert, the program's icon, and
// Qt's own translations for the language of the desktop, so the standard
// dialogs (the folder chooser, its buttons and context menu) speak it too.
// True when Qt's translation for the desktop's language was found; English
// desktops need none.
bool richteEin();

} // namespace Programmstart
} // namespace quib
