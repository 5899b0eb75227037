// A steady mirror round (nothing changed on the portal or in the folder) over
// 50,000 mirrored files, against `find -printf '%s %T@\n'` over the same tree
// in the same run.
#include "Spiegelbestand.h"
#include "Testportal.h"
#include "ablage/Spiegel.h"
#include "ablage/Spiegelschutz.h"
#include "ablage/Spiegelzugriff.h"
#include "ablage/Spiegler.h"
#include "upload/Firma.h"
#include "upload/PortalClient.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;

namespace {

constexpr int anzahl = 50000;
constexpr int laeufe = 5;

QCoro::Task<bool> fertig(QCoro::Task<void> aufgabe)
{
    co_await aufgabe;
    co_return true;
}

void warte(QCoro::Task<void> aufgabe)
{
    QCoro::waitFor(fertig(std::move(aufgabe)));
}

// Which version of a file is on the disk: a rewrite through a temporary
// file gives a new inode, any other change a new time.
using Dateiversion = std::tuple<dev_t, ino_t, qint64, qint64>;

Dateiversion versionVon(const QString &pfad)
{
    struct stat info {};
    if (::stat(QFile::encodeName(pfad).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

Spiegler::Gespeichert lies(const QString &pfad)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return Spiegler::Gespeichert::ausJson(f.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    Testportal portal;
    const int firmaNr = portal.neueFirma({});
    portal.setzeSeitengroesse(5000);
    for (int i = 1; i <= anzahl; ++i) {
        portal.legeAb(firmaNr, Spiegelbestand::dokument(i));
    }
    if (!portal.starte()) {
        std::fprintf(stderr, "test portal did not start\n");
        return 1;
    }
    PortalClient client{QUrl(portal.apiBasis())};
    const QString token = portal.tokenFuer(firmaNr);

    QTemporaryDir basis;
    const QString daten = basis.path() + QStringLiteral("/daten");
    const Firma firma{QStringLiteral("1"), QStringLiteral("Muster GmbH"), basis.path() + QStringLiteral("/Firma")};

    // The feed and state of a first round, without its downloads …
    {
        Spiegler ohneDownloads(client, daten, 0);
        warte(ohneDownloads.abgleich(firma, token));
    }
    // … and the files that its downloads would have placed.
    Spiegler::Gespeichert stand;
    {
        QFile f(daten + QStringLiteral("/spiegel-1.json"));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        stand = Spiegler::Gespeichert::ausJson(f.readAll());
    }
    {
        if (!Spiegelbestand::legeAlleAb(stand, firma.ordner, portal, firmaNr))
            return 1;
        QFile f(daten + QStringLiteral("/spiegel-1.json"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        f.write(stand.alsJson());
    }

    Spiegler spiegler(client, daten);
    const QString zustand = daten + QStringLiteral("/spiegel-1.json");
    // Warm caches and the mirror's own state for both, then alternate and
    // keep the best of each.
    warte(spiegler.abgleich(firma, token));
    Spiegelbestand::findZeit(firma.ordner);
    const Dateiversion vorher = versionVon(zustand);
    const std::optional<QString> markeVorher = lies(zustand).marke;
    const qsizetype anfragenVorher = portal.anfragen(QStringLiteral("ablage")).size();
    double runde = 1e30, find = 1e30, gaenge = 1e30;
    for (int i = 0; i < laeufe; ++i) {
        QElapsedTimer uhr;
        uhr.start();
        warte(spiegler.abgleich(firma, token));
        runde = std::min(runde, uhr.nsecsElapsed() / 1e9);
        find = std::min(find, Spiegelbestand::findZeit(firma.ordner));
        // The three walks of a round alone, for comparison.
        Spiegel::Merkliste merk = stand.merk;
        const Spiegelzugriff zugriff(firma.ordner);
        uhr.restart();
        Spiegelschutz::ordnerSchutz(zugriff, false);
        Spiegelschutz::pruefe(zugriff, merk);
        Spiegelschutz::ordnerSchutz(zugriff, true);
        gaenge = std::min(gaenge, uhr.nsecsElapsed() / 1e9);
    }

    // Steady means steady: every round asked the feed once and got nothing
    // new under the same marker, nothing was downloaded, moved out or
    // changed, and every file is in place.
    const Spiegler::Stand s = spiegler.stand(firma.mandant);
    const bool gleicheMarke = lies(zustand).marke == markeVorher && markeVorher.has_value();
    const qsizetype anfragen = portal.anfragen(QStringLiteral("ablage")).size() - anfragenVorher;
    const bool fremd = QFileInfo::exists(firma.ordner + QStringLiteral("/Upload"));
    std::printf("files in place: %lld of %lld%s\n", static_cast<long long>(s.vorhanden),
                static_cast<long long>(s.gesamt), s.fehler ? qPrintable(QStringLiteral(", ") + *s.fehler) : "");
    std::printf("downloads in the steady rounds: %lld\n", static_cast<long long>(spiegler.downloads().size()));
    std::printf("feed requests per steady round: %.1f, marker kept: %s\n", double(anfragen) / laeufe,
                gleicheMarke ? "yes" : "no");
    std::printf("state file rewritten in the steady rounds: %s\n", versionVon(zustand) == vorher ? "no" : "yes");
    std::printf("find -printf over the tree (baseline, best of %d): %.3f s\n", laeufe, find);
    std::printf("the round's three folder walks alone: %.3f s (ratio %.2f)\n", gaenge, gaenge / find);
    std::printf("steady mirror round (feed, state, walks, plan; best of %d): %.3f s\n", laeufe, runde);

    warte(spiegler.gibFrei(firma));
    if (s.vorhanden != anzahl || s.gesamt != anzahl || s.fehler || !spiegler.downloads().isEmpty() || !gleicheMarke
        || anfragen != laeufe || fremd) {
        std::fprintf(stderr, "the rounds were not steady; no ratio\n");
        return 1;
    }
    std::printf("mirror walk ratio: %.2f\n", runde / find);
    return 0;
}
