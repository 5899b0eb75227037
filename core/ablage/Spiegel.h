#pragma once

#include "ablage/AblageEintrag.h"
#include "ablage/Merk.h"
#include "ablage/Plan.h"
#include "ablage/Ziel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace quib::Spiegel {

// The folder whose files are uploaded; foreign files found in the mirror go here.
inline const QString uploadOrdner = QStringLiteral("Upload");
// The three mirror roots, in this order ("Zu klären" precomposed). The mirror
// only ever writes, moves or deletes below them.
inline const QStringList spiegelOrdner{QStringLiteral("Belege"), QStringLiteral("Rechnungen"),
                                       QStringLiteral("Zu kl\u00e4ren")};

// Records of the files the mirror wrote, keyed by relative path (composed form).
using Merkliste = QHash<QString, Merk>;

// Every file the filing wants, sorted by path.
QList<Ziel> ziele(const QList<AblageEintrag> &eintraege);

// Whether a path is mirrored: false when an excluded path equals it or is a
// folder above it.
bool gewaehlt(const QString &pfad, const QSet<QString> &ausgeschlossen);

// The excluded paths in composed form, made once for many calls of the form
// below.
QStringList komponiert(const QSet<QString> &ausgeschlossen);
bool gewaehlt(const QString &pfad, const QStringList &ausgeschlossenKomponiert);

// Downloads, moves and deletes that turn `merk` into `soll`. `vorhanden` tells
// whether anything exists at a relative path now.
Plan plan(const QList<Ziel> &soll, const Merkliste &merk,
          const std::function<bool(const QString &)> &vorhanden);

// Order of relative paths: by code point of the composed form.
bool pfadKleiner(const QString &a, const QString &b);

} // namespace quib::Spiegel
