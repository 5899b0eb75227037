/*
 * Reads each case's payload through std::get_if, and returns nothing for the cases that carry
 * none.
 */
#include "upload/Uploadstatus.h"

namespace quib {

std::optional<qint64> Uploadstatus::id() const
{
    if (const auto *a = std::get_if<Angenommen>(&fall_))
        return a->id;
    if (const auto *d = std::get_if<Dublette>(&fall_))
        return d->id;
    return std::nullopt;
}

QString Uploadstatus::grund() const
{
    if (const auto *a = std::get_if<Abgelehnt>(&fall_))
        return a->grund;
    return {};
}

} // namespace quib
