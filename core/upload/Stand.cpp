/*
 * Takes a regular file's size and modification time with nanoseconds, either through lstat of a
 * path or from a stat result.
 */
#include "upload/Stand.h"

#include <QFile>

#include <sys/stat.h>

namespace quib {

std::optional<Stand> Stand::von(const QString &pfad)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(pfad).constData(), &info) != 0)
        return std::nullopt;
    return aus(info);
}

std::optional<Stand> Stand::aus(const struct stat &info)
{
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    // Example: 5 s and 250000000 ns give 5.25.
    return Stand{qint64(info.st_size), double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9};
}

} // namespace quib
