#pragma once

#include "ablage/Spiegler.h"

#include <QList>
#include <QString>

#include <optional>

namespace quib {

// One folder of a company's mirrored filing as the folder view shows it:
// counts over the files below it and whether they are kept on this computer.
// Built from the model's list of mirror files whenever that list changes;
// never stored.
struct Ordnerknoten {
    QString pfad; // relative to the company folder, e.g. "Belege/2024/03"
    QString name; // the text shown
    qint64 dateien = 0;
    qint64 lokal = 0;       // selected for this computer and present here
    qint64 groesse = 0;     // bytes
    qint64 ohneGroesse = 0; // files of size 0: no size known
    bool gewaehlt = true;
    bool etwasGewaehlt = false;
    std::optional<QList<Ordnerknoten>> kinder; // none for a folder without sub-folders

    bool operator==(const Ordnerknoten &) const = default;

    // The three mirror roots, always all three and in their order, with their
    // year and month folders. The counts of a folder are those of the files
    // counted into it, not sums over its sub-folders.
    static QList<Ordnerknoten> baue(const QList<Spiegler::Datei> &dateien);
    // The display name of a month folder ("03" is "März", "00" "Ohne Datum").
    static QString monat(const QString &name);
    // The status text shown in the folder's pill.
    QString stand() const;
};

} // namespace quib
