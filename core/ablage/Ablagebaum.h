#pragma once

#include "ablage/AblageEintrag.h"
#include "ablage/Knoten.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace quib {

// Builds the folder tree that both the mirror and the drive show: documents by
// kind, year and month, open receipts a second time under "Zu klären", folder
// times from the newest document below. A pure function of its inputs.
namespace Ablagebaum {

// Portal statuses of a receipt that is still open.
inline const QSet<QString> offeneStatus{QStringLiteral("pruefen"), QStringLiteral("frage"),
                                        QStringLiteral("fehler")};

// An inbox item: (node id, file name).
using Eingangsdatei = std::pair<QString, QString>;

// The tree as node id -> node. Entries in any order, keys unique. Every node
// name is a safe path component, and no two children of one folder share a
// name (canonical equivalence included), so each node has its own path.
QHash<QString, Knoten> knoten(const QList<AblageEintrag> &eintraege,
                              const QList<Eingangsdatei> &eingang = {});

// Display and file name of a document, before clash handling.
QString anzeigename(const AblageEintrag &eintrag);

// The document's file extension, lower case, without the dot; may be empty.
QString endungFuer(const AblageEintrag &eintrag);

// An amount as the German locale writes it with two fraction digits: grouping
// with ".", decimal comma, ties rounded to even on the shortest decimal form
// of the number (0.125 gives 0,12; 2.675 gives 2,68).
QString betrag(double wert);

} // namespace Ablagebaum
} // namespace quib
