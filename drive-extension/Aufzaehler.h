#pragma once

#include "Element.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quib {

class Ablagestand;

// Lists the children of one container of the drive (or, without container,
// every item: the working set) and reports changes, always from the tree the
// shared filing state holds. Errors never reach the caller: a failed refresh
// leaves the listing to the tree already held.
class Aufzaehler {
public:
    // What enumerateChanges found: the items to update (selected as for the
    // listing), every id removed (unfiltered), and the new sync anchor.
    struct Aenderungen {
        QList<Element> geaendert;
        QStringList entfernt;
        QByteArray anker;
    };

    Aufzaehler(std::optional<QString> behaelter, std::shared_ptr<Ablagestand> stand);

    const std::optional<QString> &behaelter() const { return behaelter_; }

    void invalidate() {}

    // The children of `behaelter` (or all items). Refreshes first while the
    // state holds no change marker, ignoring any failure.
    QCoro::Task<QList<Element>> enumerateItems();
    // Refreshes (falling back to the inbox rebuild when that fails) and
    // reports what changed, with the new anchor.
    QCoro::Task<Aenderungen> enumerateChanges();
    QCoro::Task<QByteArray> currentSyncAnchor();

    // The sync anchor: (marke or "-") + "|" + the rebuild counter, as UTF-8.
    static QByteArray anker(const Ablagestand &stand);

private:
    std::optional<QString> behaelter_;
    std::shared_ptr<Ablagestand> stand_;
};

} // namespace quib
