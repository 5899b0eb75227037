#pragma once

#include <QString>

namespace quib {

// Names that come from the portal or from a file system become single path
// components only through here: never empty, ".", "..", never holding "/" or
// NUL, at most 255 bytes, in composed (NFC) form, so that canonically equal
// names are the same name on disk as well.
namespace Pfadname {

constexpr qsizetype maxBytes = 255;

// The name made safe: "/" and NUL become "-", "" and "." become "-", ".."
// becomes "--", and a name longer than 255 bytes is cut at a character
// boundary, keeping a short extension.
QString sicher(const QString &name);

// The same safe component in the form given: only "/" and NUL are replaced
// and the length is cut; the characters keep their composition. For names a
// user chose for a file of their own (a file dropped into the drive), which
// must arrive byte for byte.
QString sicherWieGegeben(const QString &name);

// True when `name` is already a safe component (sicher(name) == name).
bool istSicher(const QString &name);

// The twin form: stem + " (n)" + "." + extension for files (no extension:
// name + " (n)"), name + " (n)" for folders; cut to stay a safe component.
QString mitNummer(const QString &name, qint64 nummer, bool ordner);

// The text after the last "." of the last "/"-component; empty when none.
QString endung(const QString &name);

} // namespace Pfadname
} // namespace quib
