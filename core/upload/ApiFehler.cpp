/*
 * Builds the portal failure and gives it value equality, plus a what() text taken from its
 * message.
 */
#include "upload/ApiFehler.h"

#include <utility>

namespace quib {

ApiFehler::ApiFehler(int status_, QString meldung_, std::optional<QString> code_, bool zeitgrenze_)
    : status(status_), meldung(std::move(meldung_)), code(std::move(code_)), zeitgrenze(zeitgrenze_)
{
}

const char *ApiFehler::what() const noexcept
{
    // what() is noexcept, so if converting the message fails to allocate, it returns a fixed name
    // instead of throwing.
    try {
        text_ = meldung.toStdString();
    } catch (const std::bad_alloc &) {
        return "ApiFehler";
    }
    return text_.c_str();
}

bool ApiFehler::operator==(const ApiFehler &andere) const
{
    return status == andere.status && meldung == andere.meldung && code == andere.code
        && zeitgrenze == andere.zeitgrenze;
}

} // namespace quib
