#pragma once

#include <QString>

namespace quib {

// Pieces of a file name as the pipeline reads them: the extension is what
// follows the last point, unless that point opens the name or ends it.
namespace Dateiname {

// "Rechnung.pdf" -> "pdf", "a.tar.gz" -> "gz", "Scan" and ".quib" -> "".
QString endung(const QString &name);

// The name without its extension and without the point before it.
QString stamm(const QString &name);

// The n-th name to try when `name` is taken in a folder: n = 1 gives the name
// itself, from n = 2 on stem + " (n)" + "." + extension ("Rechnung (2).pdf",
// "Scan (2)", "a.tar (2).gz"). A Linux file name holds at most 255 bytes, so a
// long stem is cut at a character boundary to make room for the number.
QString nummeriert(const QString &name, int n);

} // namespace Dateiname
} // namespace quib
