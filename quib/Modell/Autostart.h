#pragma once

#include <QString>

namespace quib {

// The login item: an XDG autostart entry that starts quib when the user logs
// in. The entry file is the live state; nothing else records it.
class Autostart {
public:
    // `ordner` is the autostart folder ($XDG_CONFIG_HOME/autostart),
    // `programm` the program to start.
    Autostart(QString ordner, QString programm);

    // The user's autostart folder and this very program.
    static Autostart standard();

    // True while the entry exists and is a regular file.
    bool istAn() const;

    // Writes the entry (atomically) or removes it. False when that failed;
    // removing an entry that is not there succeeds.
    bool setze(bool an) const;

    QString datei() const;

private:
    QString ordner_;
    QString programm_;
};

} // namespace quib
