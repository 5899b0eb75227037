#pragma once

#include "Text.h"
#include "ablage/AblageEintrag.h"

#include <QString>

#include <optional>

namespace quib {

// One node of the filing tree: a folder, a document (or the "Zu klären" copy
// of an open receipt), or a file waiting in the drive's inbox.
struct Knoten {
    QString id;
    QString eltern;
    QString name;
    bool ordner = false;
    std::optional<AblageEintrag> eintrag;
    QString version = QStringLiteral("1");
    // For folders: the newest `geaendert` below them.
    std::optional<QString> zeit;

    // All seven fields; texts by canonical equivalence.
    bool operator==(const Knoten &b) const
    {
        return ordner == b.ordner && Text::gleich(id, b.id) && Text::gleich(eltern, b.eltern)
            && Text::gleich(name, b.name) && eintrag == b.eintrag && Text::gleich(version, b.version)
            && Text::gleich(zeit, b.zeit);
    }

    // Fixed ids. The builder never creates "wurzel"; the four top folders name
    // it as their parent.
    static inline const QString wurzel = QStringLiteral("wurzel");
    static inline const QString eingang = QStringLiteral("eingang");
    static inline const QString zuKlaeren = QStringLiteral("zuklaeren");
    static inline const QString belege = QStringLiteral("belege");
    static inline const QString rechnungen = QStringLiteral("rechnungen");
};

} // namespace quib
