#pragma once

#include "upload/Firma.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <system_error>

namespace quib {

// The rules for choosing a company folder and for filling it with files sent
// from outside. Pure functions over paths and the file system; the questions
// and warnings around them belong to the application.
namespace Ordnerwahl {

// $XDG_RUNTIME_DIR, or empty.
QString standardLaufzeit();

// The path a rule compares: absolute, without "." and ".." components, with
// its symbolic links resolved where the path exists (the longest existing
// part is resolved, the rest kept as written). Comparisons are exact: letter
// case counts.
QString normalisiert(const QString &pfad);

// The name of the cloud-sync service whose folder holds `ordner`, or none.
// `laufzeit` is the user's runtime folder, where desktop mounts of online
// accounts appear; empty leaves those entries out.
std::optional<QString> syncDienst(const QString &ordner, const QString &home = QDir::homePath(),
                                  const QString &laufzeit = standardLaufzeit());

// The first company whose folder is `ordner`, lies inside it or holds it.
std::optional<Firma> konflikt(const QString &ordner, const QList<Firma> &firmen);

// True for system folders, the top of the disk and of the home folder, the
// Downloads folder and hidden configuration folders inside the home folder.
bool ungeeignet(const QString &ordner, const QString &home = QDir::homePath());

// A copy of `sende` that failed, with the source it failed on.
class Sendefehler : public std::system_error {
public:
    Sendefehler(int fehlernummer, QString datei);
    const QString &datei() const { return datei_; }

private:
    QString datei_;
};

// Copies each file of `dateien` into `firma.ordner` under its own name or the
// first free " (n)" name, never replacing anything. A copy is written under a
// hidden temporary name and renamed when complete, so nobody (the upload
// pipeline least of all) sees half a file. Missing sources and folders are
// skipped; a source that is there but cannot be read (nor a pipe, socket or
// device) fails. Returns the copies in input order; throws Sendefehler on the
// first failing copy (the copies made so far stay).
QStringList sende(const QStringList &dateien, const Firma &firma);

} // namespace Ordnerwahl
} // namespace quib
