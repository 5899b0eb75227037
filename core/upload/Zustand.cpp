/*
 * Maps each queue state to the word stored in the database and back through one shared table, so
 * both directions always use the same spelling; istEnde picks out the three final states.
 */
#include "upload/Zustand.h"

#include <array>
#include <utility>

namespace quib {

namespace {

// Eight pairs, one per case; text() gives an empty string for a case not listed, and zustandAus
// gives none for any text not listed.
constexpr std::array<std::pair<Zustand, const char16_t *>, 8> texte{{
    {Zustand::wartetAufFertig, u"wartet_auf_fertig"},
    {Zustand::bereit, u"bereit"},
    {Zustand::laedt, u"laedt"},
    {Zustand::wartetAufNetz, u"wartet_auf_netz"},
    {Zustand::angehalten, u"angehalten"},
    {Zustand::hochgeladen, u"hochgeladen"},
    {Zustand::dublette, u"dublette"},
    {Zustand::abgelehnt, u"abgelehnt"},
}};

} // namespace

QString text(Zustand zustand)
{
    for (const auto &[fall, wort] : texte)
        if (fall == zustand)
            return QString::fromUtf16(wort);
    return {};
}

std::optional<Zustand> zustandAus(QStringView text)
{
    for (const auto &[fall, wort] : texte)
        if (text == QStringView(wort))
            return fall;
    return std::nullopt;
}

bool istEnde(Zustand zustand)
{
    return zustand == Zustand::hochgeladen || zustand == Zustand::dublette
        || zustand == Zustand::abgelehnt;
}

} // namespace quib
