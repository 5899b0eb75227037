#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace quib {

// The command line of quib-laufwerk: `--mandant M --ziel DIR`.
struct Laufwerksoptionen {
    QString mandant;
    // Absolute and clean.
    QString ziel;

    // The options (without the program name), or a German error message. The
    // mandant names files and the control socket, so it must be a safe single
    // path component.
    static std::variant<Laufwerksoptionen, QString> lies(const QStringList &argumente);
};

} // namespace quib
