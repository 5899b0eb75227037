// The filing tree over 8,000 documents of one month whose names only differ
// beyond what fits into a file name, so all of them become twins of one name,
// against the same tree over 8,000 documents with names of their own, in the
// same run.
#include "ablage/Ablagebaum.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quib;

namespace {

constexpr int anzahl = 8000;
constexpr int laeufe = 5;

QList<AblageEintrag> filing(bool zwillinge)
{
    QList<AblageEintrag> liste;
    liste.reserve(anzahl);
    for (int i = 1; i <= anzahl; ++i) {
        AblageEintrag e;
        e.id = i;
        e.name = QStringLiteral("scan.pdf");
        e.datum = QStringLiteral("2024-01-02");
        // 200 letters of two bytes each: the file name is cut long before the
        // number at the end, so every document asks for the same name.
        e.partner = zwillinge ? QString(200, QChar(0xe4)) + QString::number(i)
                              : QStringLiteral("Lieferant ") + QString::number(i);
        e.mime = QStringLiteral("application/pdf");
        liste.append(e);
    }
    return liste;
}

double zeit(const std::function<void()> &lauf)
{
    QElapsedTimer uhr;
    uhr.start();
    lauf();
    return double(uhr.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<AblageEintrag> eigen = filing(false);
    const QList<AblageEintrag> zwillinge = filing(true);

    qsizetype knotenEigen = 0, knotenZwillinge = 0;
    double basis = 1e30, messung = 1e30;
    for (int i = 0; i < laeufe; ++i) {
        basis = std::min(basis, zeit([&] { knotenEigen = Ablagebaum::knoten(eigen).size(); }));
        messung = std::min(messung, zeit([&] { knotenZwillinge = Ablagebaum::knoten(zwillinge).size(); }));
    }
    std::printf("tree nodes: %lld with own names, %lld with twins\n", static_cast<long long>(knotenEigen),
                static_cast<long long>(knotenZwillinge));
    std::printf("tree, names of their own (baseline): %.3f s\n", basis);
    std::printf("tree, %d twins of one name: %.3f s\n", anzahl, messung);
    std::printf("twin tree ratio: %.2f\n", messung / basis);
    return 0;
}
