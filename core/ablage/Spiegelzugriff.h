#pragma once

#include "Deskriptor.h"
#include "ablage/Stempel.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace quib {

// The company folder, opened once for the mirror's file work. Every path is
// relative to it, and every component must be a safe name; folders on the
// way are opened without following symbolic links, so nothing here can reach
// outside the company folder or act on the target of a planted link.
// Failures give false or none; the mirror skips what fails.
//
// The mirror roots are found by canonical equivalence: a root whose name
// another program wrote in decomposed form ("Zu kla\u0308ren") is that root,
// and paths that begin with the composed name reach it.
class Spiegelzugriff {
public:
    explicit Spiegelzugriff(QString ordner);

    bool gueltig() const { return static_cast<bool>(fd_); }
    const QString &ordner() const { return ordner_; }
    int fd() const { return fd_.fd(); }

    // The folder at `pfad` ("" = the company folder); missing folders are
    // created (mode 0755) when `anlegen` is set. Empty on failure.
    Deskriptor oeffneOrdner(const QString &pfad, bool anlegen = false) const;

    // Whether anything (a link included, not followed) exists at `pfad`.
    bool existiert(const QString &pfad) const;
    bool istOrdner(const QString &pfad) const;
    // A regular file (a link is not followed).
    bool istDatei(const QString &pfad) const;
    std::optional<Stempel> stempel(const QString &pfad) const;

    // A regular file: 0444 and immutable (the flag where the file system
    // and our rights allow it; the mode is what counts).
    bool sperre(const QString &pfad) const;
    // A regular file: flag cleared, 0644; a folder: flag cleared, 0755.
    // Links and other kinds are left alone.
    bool entsperre(const QString &pfad) const;
    // Removes a file or a link; never a folder.
    bool entferne(const QString &pfad) const;
    // Unlocks and removes a file or a link; never a folder. A file that
    // keeps other names (a hard link between two targets of one document)
    // keeps the protection it had, since mode and flag belong to the file,
    // not to the name.
    bool entsperreUndEntferne(const QString &pfad) const;
    // Moves within the company folder; never replaces what is at `nach`.
    bool bewege(const QString &von, const QString &nach) const;
    // A second name for the regular file `quelle` (its immutable flag is
    // lifted for the moment of linking, since Linux refuses to link an
    // immutable file).
    bool verlinke(const QString &quelle, const QString &ziel) const;
    // Sets the modification time (the creation time cannot be set on Linux).
    bool setzeZeit(const QString &pfad, double sekunden) const;
    // Moves the file at the absolute path `datei` (a finished download) to
    // `pfad`, never replacing; copies when it lies on another file system.
    bool holeHerein(const QString &datei, const QString &pfad) const;
    // Stamp and modification time of the file at the absolute path `datei`
    // (a finished download before it moves in); a link is not followed.
    static std::optional<Stempel> stempelVon(const QString &datei);
    static bool setzeZeitVon(const QString &datei, double sekunden);

    // Helpers on descriptors, shared with the folder walks.
    static bool sperreFd(int fd);
    static bool entsperreFd(int fd, bool ordner);
    // Moves the entry `name` of folder `vonFd` to `nach` in `nachFd`: a rename
    // that never replaces, else a link, else a copy. EEXIST tells "taken".
    static int bewegeFd(int vonFd, const QByteArray &name, int nachFd, const QByteArray &nach);

private:
    // Parent folder descriptor and last component of a relative path.
    struct Ort {
        Deskriptor ordner;
        QByteArray name;
    };
    std::optional<Ort> ort(const QString &pfad, bool anlegen = false) const;
    // The bytes of a path's first component on the disk.
    QByteArray ersterName(const QString &teil) const;

    QString ordner_;
    Deskriptor fd_;
    // Mirror roots present only under another, canonically equivalent name:
    // the root's name as the mirror writes it, and the name on the disk.
    QHash<QString, QByteArray> wurzeln_;
};

} // namespace quib
