#pragma once

#include "upload/Eintrag.h"
#include "upload/SqlAnweisung.h"

namespace quib {

// The queue's reads of the table "eintraege", and how one of their rows
// becomes an Eintrag. Kept apart from Warteschlange so the queue benchmark
// prepares the very statements the queue runs and reads rows the same way.
namespace Schlangenabfrage {

// The open row of a source path, if any (at most one).
inline constexpr const char *offenFuer =
    "SELECT * FROM eintraege WHERE quelle=? AND zustand NOT IN "
    "('hochgeladen','dublette','abgelehnt') LIMIT 1";

// A finished row of a source path with this size and time (at most one).
inline constexpr const char *erledigt =
    "SELECT * FROM eintraege WHERE quelle=? AND groesse=? AND geaendert=? AND zustand IN "
    "('hochgeladen','dublette','abgelehnt') LIMIT 1";

// A company's rows to send now: ready, or waiting for the network and due.
inline constexpr const char *sendebereit =
    "SELECT * FROM eintraege WHERE mandant=? AND (zustand='bereit' OR "
    "(zustand='wartet_auf_netz' AND naechster<=?)) ORDER BY id";

inline constexpr const char *eintrag = "SELECT * FROM eintraege WHERE id=?";

// Rows neither uploaded nor duplicate, highest id first: of one company, of all.
inline constexpr const char *offeneDerFirma =
    "SELECT * FROM eintraege WHERE mandant=? AND zustand NOT IN ('hochgeladen','dublette') ORDER BY id DESC";
inline constexpr const char *offene =
    "SELECT * FROM eintraege WHERE zustand NOT IN ('hochgeladen','dublette') ORDER BY id DESC";

// Every row that still names a working copy, final ones included.
inline constexpr const char *mitKopie = "SELECT * FROM eintraege WHERE kopie IS NOT NULL ORDER BY id";

// At most ? rows, newest `zeit` first, ties by higher id.
inline constexpr const char *letzte = "SELECT * FROM eintraege ORDER BY zeit DESC, id DESC LIMIT ?";

// The current row of a statement above ("SELECT *": the table's columns in
// the order of Eintrag's fields).
Eintrag zeile(const SqlAnweisung &anweisung);

} // namespace Schlangenabfrage
} // namespace quib
