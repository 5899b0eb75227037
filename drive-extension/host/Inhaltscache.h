#pragma once

#include "Deskriptor.h"

#include <QHash>
#include <QString>

#include <utility>

namespace quib {

// The drive's content cache: one file per item version in the company's
// cache folder, read by the drive instead of the portal once fetched. An older
// version of an item goes when a newer one comes; beyond the size limit the
// files that are not open go, the one used longest ago first. Files being
// written into the drive are staged here too. Used on the event-loop thread.
class Inhaltscache {
public:
    static constexpr qint64 standardGrenze = qint64(2) << 30;

    // `ordner` is created (mode 0700) when missing; staged files left by an
    // earlier run are removed. Throws std::system_error when the folder
    // cannot be made.
    explicit Inhaltscache(QString ordner, qint64 grenzeBytes = standardGrenze);

    // $XDG_CACHE_HOME/quib/laufwerk/<mandant>
    static QString ordnerFuer(const QString &mandant);

    const QString &ordner() const { return ordner_; }
    // Where the extension puts fetched files before they are taken over; on
    // the cache's file system, emptied at start.
    QString abholordner() const { return ordner_ + QStringLiteral("/.abholen"); }

    // The cached file of that version, when there is one; counts as a use.
    std::optional<QString> datei(const QString &id, const QString &version);
    // Moves (or copies across file systems) the fetched file `quelle` into
    // the cache as that version, drops the item's other versions that are not
    // open, and keeps to the size limit. The new file counts as opened
    // `wartende` times before the limit is kept (the opens waiting for it),
    // so it is never the file that goes; each of those ends with
    // geschlossen(). Throws std::system_error.
    QString uebernimm(const QString &quelle, const QString &id, const QString &version, int wartende = 0);

    // Open files are never removed.
    void geoeffnet(const QString &pfad);
    void geschlossen(const QString &pfad);

    // A new empty staging file, open for reading and writing.
    std::pair<QString, Deskriptor> legeAn();
    // A new staging file holding a copy of `vorlage` (a file of the cache),
    // open for reading and writing. Throws std::system_error; a failed copy
    // leaves no file.
    std::pair<QString, Deskriptor> legeKopieAn(const QString &vorlage);

    qint64 belegt() const;

private:
    struct Datei {
        qint64 groesse = 0;
        quint64 benutzt = 0; // order of use, larger is newer
        int offen = 0;
        bool veraltet = false; // a newer version came while it was open
    };

    static QString schluessel(const QString &text);
    void raeumeAlteVersionen(const QString &id, const QString &behalten);
    void halteGrenze();
    void entferne(const QString &name);

    QString ordner_;
    qint64 grenze_;
    QHash<QString, Datei> dateien_; // by file name
    quint64 uhr_ = 0;
};

} // namespace quib
