#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#include <sys/types.h>

namespace quib::hilfen {

// The mirror root for receipts still to be checked, spelt out here rather
// than taken from the code under test.
inline const QString zuKlaeren = QStringLiteral("Zu kl\u00e4ren");

// A company folder in a temporary directory. The mirror locks its files
// (mode 0444 and, where allowed, the immutable flag), which would stop
// QTemporaryDir from removing them; the destructor unlocks everything first.
class Firmenordner {
public:
    Firmenordner();
    ~Firmenordner();
    Firmenordner(const Firmenordner &) = delete;
    Firmenordner &operator=(const Firmenordner &) = delete;

    bool gueltig() const { return dir_.isValid(); }
    // The company folder (a sub-folder of the temporary directory, so tests
    // have room beside it for things that must stay untouched).
    QString pfad() const { return pfad_; }
    QString basis() const { return dir_.path(); }
    QString pfad(const QString &relativ) const { return pfad_ + QLatin1Char('/') + relativ; }

    // Writes a file with its folders; returns its absolute path.
    QString schreibe(const QString &relativ, const QByteArray &inhalt = "x") const;
    QByteArray lies(const QString &relativ) const;
    bool existiert(const QString &relativ) const;
    // Permission bits of the item itself (a link is not followed); -1 when missing.
    int modus(const QString &relativ) const { return modusVon(pfad(relativ)); }
    static int modusVon(const QString &absolut);
    // Inode number of the item itself (a link is not followed); 0 when missing.
    static ino_t inodeVon(const QString &absolut);
    // Sets the modification time of the item itself (a link is not
    // followed), fractions of a second included; the access time stays.
    static void setzeZeit(const QString &absolut, double sekunden);
    // The immutable flag; none where flags cannot be read.
    std::optional<bool> unveraenderlich(const QString &relativ) const;

    // A folder "draussen" beside the company folder (mode 0700) holding an
    // empty "wichtig.txt" (mode 0600): a target for links that must lead
    // nowhere. Returns the folder's path; empty when the file could not be made.
    QString draussenMitDatei() const;

    // Clears flags and makes everything below `pfad` writable again.
    static void gibAllesFrei(const QString &pfad);

private:
    QTemporaryDir dir_;
    QString pfad_;
};

} // namespace quib::hilfen
