#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace quib::test {

// Paths that name no regular file, for checks that must refuse them at once
// (and must not follow, open or read them). The table adds the column "art",
// one row for each kind sonderpfad() makes.
void sonderpfadTabelle();

// Makes a path of this kind in `tmp`: "fehlt" (nothing there), "ordner",
// "link" (to a complete PDF), "fifo", or "geraet" (/dev/zero, which never
// ends when read). None when it could not be made.
std::optional<QString> sonderpfad(const QTemporaryDir &tmp, const QString &art);

} // namespace quib::test
