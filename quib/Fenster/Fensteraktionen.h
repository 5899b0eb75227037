#pragma once

#include <QString>

#include <functional>

namespace quib {

// What a window does beyond the model: the program's own actions, handed in
// by the shell (tests record them instead).
struct Fensteraktionen {
    // Opens another window by its id ("warteschlange", "einstellungen",
    // "verbinden"); it does not bring the program forward otherwise.
    std::function<void(const QString &id)> oeffneFenster;
    // "Nach Updates suchen".
    std::function<void()> sucheUpdates;
    // Applies the task-bar switch at once (the setting itself is the
    // window's to write).
    std::function<void(bool an)> setzeTaskleiste;
};

} // namespace quib
