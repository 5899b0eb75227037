#pragma once

#include "ablage/Merk.h"
#include "ablage/Spiegelzugriff.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quib {

// The files the mirror put into place since it last wrote a company's state
// file, one line each, written before the file is moved or linked into place.
// After a crash the next round takes them in on top of the state file, so a
// file the mirror placed is known as its own and not handed to "Upload" as a
// foreign one. The journal belongs to one version of the state file (its
// `basis`, written as its first line); on top of any other version it counts
// for nothing, and writing the state file makes it obsolete.
class Spiegeljournal {
public:
    struct Platz {
        QString pfad;
        Spiegel::Merk merk;
        bool operator==(const Platz &) const = default;
    };

    explicit Spiegeljournal(QString datei);

    const QString &datei() const { return datei_; }

    // The entries in the order they were written, when the journal was begun
    // on `basis`; an empty list when there is none; nothing when one exists
    // that was not begun on `basis`. A line that does not decode (one cut
    // short by a crash) ends the list. One read serves both answers.
    std::optional<QList<Platz>> lies(const QByteArray &basis) const;
    // Appends one entry, beginning the journal on `basis` when there is none.
    // True once the line is written to the file; the caller places the
    // file only then.
    bool schreibe(const QByteArray &basis, const Platz &platz) const;
    void loesche() const;

    // Whether the file at the entry's path is the one that was placed: a
    // regular file whose stamp the record still matches. Anything else there
    // (or nothing) is not taken for the mirror's own.
    static bool liegtAn(const Platz &platz, const Spiegelzugriff &zugriff);

private:
    QString datei_;
};

} // namespace quib
