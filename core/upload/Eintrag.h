#pragma once

#include "upload/Zustand.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quib {

// One row of the upload queue as a value. The field order is the column
// order of the table "eintraege"; `naechsterVersuch` is the column
// "naechster", `belegID` the column "beleg".
struct Eintrag {
    qint64 id = 0;
    QString mandant;
    QString quelle;
    QString name;
    std::optional<QString> kopie;
    std::optional<QString> hash;
    qint64 groesse = 0;
    double geaendert = 0;
    Zustand zustand = Zustand::bereit;
    qint64 versuche = 0;
    std::optional<QString> fehler;
    double naechsterVersuch = 0;
    std::optional<qint64> belegID;
    double gesehen = 0;
    double zeit = 0;

    bool operator==(const Eintrag &) const = default;
};

} // namespace quib
