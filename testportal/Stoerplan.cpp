/*
 * Keeps one FIFO queue of scripted answers per pattern string, ordered by when each pattern was
 * first added.
 */
#include "Stoerplan.h"

namespace quib::testportal {

bool Stoerplan::passt(const QString &muster, const QString &endpunkt)
{
    const QStringList m = muster.split(QLatin1Char('/'));
    const QStringList e = endpunkt.split(QLatin1Char('/'));
    if (m.size() != e.size())
        return false;
    for (qsizetype i = 0; i < m.size(); ++i)
        if (m[i] != QLatin1String("*") && m[i] != e[i])
            return false;
    return true;
}

void Stoerplan::fuegeAn(const QString &muster, const Testportal::Stoerung &stoerung)
{
    // Reusing an existing queue for the same pattern string keeps the answers in the order they
    // were queued.
    for (auto &[m, schlange] : schlangen) {
        if (m == muster) {
            schlange.append(stoerung);
            return;
        }
    }
    schlangen.append({muster, {stoerung}});
}

std::optional<Testportal::Stoerung> Stoerplan::naechste(const QString &endpunkt)
{
    // The first non-empty queue whose pattern matches wins. A drained queue stays in the list but
    // is skipped.
    for (auto &[muster, schlange] : schlangen)
        if (!schlange.isEmpty() && passt(muster, endpunkt))
            return schlange.takeFirst();
    return std::nullopt;
}

void Stoerplan::leere()
{
    schlangen.clear();
}

int Stoerplan::anzahl() const
{
    int n = 0;
    for (const auto &[muster, schlange] : schlangen)
        n += static_cast<int>(schlange.size());
    return n;
}

} // namespace quib::testportal
