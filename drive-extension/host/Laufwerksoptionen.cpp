/*
 * Turns the command-line arguments into Laufwerksoptionen, or into a message saying why they fail.
 * Arguments are read in pairs, each switch taking the next argument as its value. An unknown
 * switch, a missing value or a repeated switch stops parsing at once. Both switches are required,
 * and only then are the values themselves checked.
 */
#include "host/Laufwerksoptionen.h"

#include "ablage/Pfadname.h"

#include <QDir>

#include <optional>

namespace quib {

std::variant<Laufwerksoptionen, QString> Laufwerksoptionen::lies(const QStringList &argumente)
{
    std::optional<QString> mandant;
    std::optional<QString> ziel;
    for (qsizetype i = 0; i < argumente.size(); ++i) {
        const QString &schalter = argumente.at(i);
        std::optional<QString> *wert = nullptr;
        if (schalter == u"--mandant")
            wert = &mandant;
        else if (schalter == u"--ziel")
            wert = &ziel;
        else
            return QStringLiteral("Unbekannte Option: %1").arg(schalter);
        if (i + 1 >= argumente.size())
            return QStringLiteral("%1 braucht einen Wert.").arg(schalter);
        if (*wert)
            return QStringLiteral("%1 ist doppelt angegeben.").arg(schalter);
        *wert = argumente.at(++i);
    }
    if (!mandant || !ziel)
        return QStringLiteral("Aufruf: quib-laufwerk --mandant M --ziel ORDNER");
    if (!Pfadname::istSicher(*mandant))
        return QStringLiteral("Der Mandant ist kein gültiger Name.");
    if (ziel->isEmpty() || ziel->contains(QChar(0)))
        return QStringLiteral("Der Zielordner ist kein gültiger Pfad.");
    Laufwerksoptionen optionen;
    optionen.mandant = *mandant;
    // A relative folder is resolved against the current directory and then cleaned: "--ziel ../x"
    // run from /home/a/b gives /home/a/x.
    optionen.ziel = QDir::cleanPath(QDir::current().absoluteFilePath(*ziel));
    return optionen;
}

} // namespace quib
