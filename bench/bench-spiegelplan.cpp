// Planning a mirror round over a filing of 50,000 documents (the filing tree
// inside Spiegel::ziele, then Spiegel::plan for a mirror that is in place),
// against decoding the same filing from the feed's JSON answer in the same run.
#include "ablage/Ablagebaum.h"
#include "ablage/AblageSeite.h"
#include "ablage/Spiegel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quib;

namespace {

// Number of entries in the filing; the figures printed under "entries" and "targets" come from
// this many entries.
constexpr int anzahl = 50000;
// Each of the three measurements runs this many times, and only the fastest run of each is kept.
constexpr int laeufe = 7;

// Builds the same filing on every run because the generator is seeded with 42. Every fifth id is a
// "rechnung" and every other id a "beleg". Every 50th entry (50, 100, …) gets no date. Ids 3, 13,
// 23, … get status "frage". Dates fall in 2019–2025, with days 01–28.
QList<AblageEintrag> filing()
{
    QRandomGenerator zufall(42);
    const QStringList partner{QStringLiteral("Müller GmbH"), QStringLiteral("Bäckerei Schröder"),
                              QStringLiteral("Deutsche Bahn"), QStringLiteral("Büro & Co. KG"),
                              QStringLiteral("Tankstelle Süd"), QStringLiteral("Weiß Elektro")};
    QList<AblageEintrag> liste;
    liste.reserve(anzahl);
    for (int i = 1; i <= anzahl; ++i) {
        AblageEintrag e;
        e.art = i % 5 == 0 ? QStringLiteral("rechnung") : QStringLiteral("beleg");
        e.id = i;
        e.name = QStringLiteral("scan-%1.pdf").arg(i);
        if (i % 50 != 0)
            e.datum = QStringLiteral("%1-%2-%3")
                          .arg(2019 + int(zufall.bounded(7)))
                          .arg(1 + int(zufall.bounded(12)), 2, 10, QLatin1Char('0'))
                          .arg(1 + int(zufall.bounded(28)), 2, 10, QLatin1Char('0'));
        // Six base names, each with a number from 0 to 299 appended, give up to 1,800 distinct
        // partners.
        e.partner = partner.at(int(zufall.bounded(partner.size()))) + QString::number(zufall.bounded(300));
        // A whole number of cents from 0 to 999,999 gives an amount from 0.00 to 9999.99.
        e.brutto = double(zufall.bounded(1000000)) / 100.0;
        e.waehrung = QStringLiteral("EUR");
        if (i % 10 == 3)
            e.status = QStringLiteral("frage");
        e.groesse = 10000 + zufall.bounded(500000);
        // One random 64-bit value in hex is repeated four times and cut to 64 characters, the
        // length of a SHA-256 hex digest when the value has 16 hex digits.
        e.sha256 = QString::number(zufall.generate64(), 16).repeated(4).left(64);
        e.mime = QStringLiteral("application/pdf");
        e.geaendert = QStringLiteral("2025-01-01T00:00:00Z");
        liste.append(e);
    }
    return liste;
}

// Wall time of one call to lauf, in seconds (nanoseconds / 1e9).
double zeit(const std::function<void()> &lauf)
{
    QElapsedTimer uhr;
    uhr.start();
    lauf();
    return uhr.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // The decoding baseline and the planning measurements use the same entries. The JSON answer is
    // serialised here, outside any timing, so the baseline times only decoding.
    const QList<AblageEintrag> eintraege = filing();
    QJsonArray liste;
    for (const AblageEintrag &e : eintraege)
        liste.append(e.alsJson());
    const QByteArray antwort = QJsonDocument(QJsonObject{{"eintraege", liste}, {"marke", "m"}, {"seite", 1},
                                                         {"seiten", 1}})
                                   .toJson(QJsonDocument::Compact);

    // The mirror as a finished round leaves it: every target in place.
    const QList<Spiegel::Ziel> vorher = Spiegel::ziele(eintraege);
    // The records and the path set come from the targets of the same entries. The plan therefore
    // sees every target already recorded and present.
    Spiegel::Merkliste merk;
    QSet<QString> vorhanden;
    for (const Spiegel::Ziel &z : vorher) {
        merk.insert(z.pfad, Spiegel::Merk{z.version, z.eintrag.schluessel(), z.eintrag.groesse, 1.7e9});
        vorhanden.insert(z.pfad);
    }
    // Existence is answered from the in-memory set, so no file system access enters the planning
    // time.
    const auto existiert = [&vorhanden](const QString &p) { return vorhanden.contains(p); };

    // Runs alternate, so baseline and measurement see the same machine;
    // the best run of each counts.
    qsizetype dekodiert = 0, knoten = 0, ziele = 0, zuTun = 0;
    // Starting at 1e30 lets the first run's time replace each value through std::min.
    double basis = 1e30, baum = 1e30, planung = 1e30;
    for (int i = 0; i < laeufe; ++i) {
        // The counts come from the last run and are printed to show what each measurement worked
        // through.
        basis = std::min(basis, zeit([&] { dekodiert = AblageSeite::ausAntwort(antwort).eintraege.size(); }));
        baum = std::min(baum, zeit([&] { knoten = Ablagebaum::knoten(eintraege, {}).size(); }));
        planung = std::min(planung, zeit([&] {
            // The targets are built inside the timed lambda, so the planning figure includes the
            // filing tree that Spiegel::ziele builds.
            const QList<Spiegel::Ziel> soll = Spiegel::ziele(eintraege);
            const Spiegel::Plan p = Spiegel::plan(soll, merk, existiert);
            ziele = soll.size();
            zuTun = p.laden.size() + p.verschieben.size() + p.loeschen.size();
        }));
    }

    std::printf("entries: %lld, tree nodes: %lld, targets: %lld, planned changes: %lld\n",
                static_cast<long long>(dekodiert), static_cast<long long>(knoten),
                static_cast<long long>(ziele), static_cast<long long>(zuTun));
    std::printf("decode feed JSON (baseline): %.3f s\n", basis);
    std::printf("filing tree alone (as the drive builds it): %.3f s\n", baum);
    std::printf("mirror plan (tree inside Spiegel::ziele, then Spiegel::plan): %.3f s\n", planung);
    // A ratio above 1 means planning took longer than decoding the feed's answer.
    std::printf("mirror plan ratio: %.2f\n", planung / basis);
    return 0;
}
