#pragma once

#include <QString>

namespace quib {

// A tiny tmpfs mounted at `ort` (an existing empty folder) for as long as the
// object lives: a disk that fills up, or a second file system. Mounting needs
// root; `da()` says whether it worked, so tests can skip without it.
class KleinesDateisystem {
public:
    KleinesDateisystem(const QString &ort, qint64 bytes);
    ~KleinesDateisystem();
    KleinesDateisystem(const KleinesDateisystem &) = delete;
    KleinesDateisystem &operator=(const KleinesDateisystem &) = delete;

    bool da() const { return eingehaengt; }

private:
    QString ort;
    bool eingehaengt = false;
};

} // namespace quib
