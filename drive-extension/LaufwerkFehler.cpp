/*
 * Builds the drive's own error values, each with a fixed message, and maps any failure to the
 * errno the host answers with. The static fehlernummer rethrows a stored exception and sorts it by
 * its type.
 */
#include "LaufwerkFehler.h"

#include <cerrno>
#include <system_error>

namespace quib {

LaufwerkFehler::LaufwerkFehler(Art art, std::optional<QString> kennung)
    : art_(art), kennung_(std::move(kennung))
{
    // The message is set once here, so what() can return a pointer into text_ that stays valid as
    // long as the object does.
    switch (art_) {
    case Art::nichtAngemeldet:
        text_ = "Laufwerk: nicht angemeldet (-1000)";
        break;
    case Art::nichtErreichbar:
        text_ = "Laufwerk: Portal nicht erreichbar (-1004)";
        break;
    case Art::keinElement:
        text_ = "Laufwerk: kein solches Element (-1005)";
        break;
    case Art::nichtUnterstuetzt:
        text_ = "Laufwerk: Änderung nicht unterstützt (3328)";
        break;
    }
}

const char *LaufwerkFehler::what() const noexcept
{
    return text_.c_str();
}

int LaufwerkFehler::fehlernummer() const
{
    switch (art_) {
    case Art::nichtAngemeldet:
        return EACCES;
    case Art::nichtErreichbar:
        return EIO;
    case Art::keinElement:
        return ENOENT;
    case Art::nichtUnterstuetzt:
        return EPERM;
    }
    // Reached only for a value outside the four named kinds, such as one cast from an integer.
    return EIO;
}

int LaufwerkFehler::fehlernummer(const std::exception_ptr &fehler)
{
    if (!fehler)
        return 0;
    try {
        std::rethrow_exception(fehler);
    } catch (const LaufwerkFehler &f) {
        return f.fehlernummer();
    } catch (const std::system_error &f) {
        const std::error_category &art = f.code().category();
        // A system_error of any other category, or one whose value is 0 or below, has no errno of
        // its own and is reported as EIO.
        if ((art == std::system_category() || art == std::generic_category()) && f.code().value() > 0)
            return f.code().value();
        return EIO;
    } catch (const std::exception &) {
        // An answer that does not decode or another failure of the portal
        // path: to a reader of the drive that is an input/output error.
        return EIO;
    }
}

} // namespace quib
