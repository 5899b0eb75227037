// Memory and round cost of one company with 50,000 filing entries, through
// the real model and its real mirror, against the test portal in this
// process.
//
// The model runs in a child process of its own (its memory is measured alone,
// without the portal's), inside a D-Bus session with a keyring of its own,
// twice:
//  1. fresh: the first round reads the whole feed and downloads what the
//     window allows (90); then steady rounds with nothing new while the
//     other files wait for the next window;
//  2. mirrored: every file in place (laid here as the mirror would, as
//     bench-spiegelrunde does); then steady rounds over the full tree.
// Memory per entry is the larger growth of the child's resident set (from
// before the model is made until after its first round) divided by the
// entries. The last line is the mirrored steady round's time against `find
// -printf '%s %T@\n'` over the same tree, measured in the same run: the
// baseline of bench-spiegelrunde.
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"
#include "Modell/Schluesselbund.h"
#include "Spiegelbestand.h"
#include "Testportal.h"

#include "ablage/Spiegel.h"
#include "ablage/Spiegelschutz.h"
#include "ablage/Spiegelzugriff.h"
#include "ablage/Spiegler.h"
#include "upload/Firma.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace quib;

namespace {

constexpr int anzahl = 50000;
constexpr int laeufe = 5;
const QString mandant = QStringLiteral("1");

QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return {};
    return datei.readAll();
}

bool schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QFile datei(pfad);
    return datei.open(QIODevice::WriteOnly | QIODevice::Truncate) && datei.write(inhalt) == inhalt.size();
}

// VmRSS of this process in KB.
qint64 rssKb()
{
    for (const QByteArray &zeile : lies(QStringLiteral("/proc/self/status")).split('\n')) {
        if (zeile.startsWith("VmRSS:"))
            return zeile.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

Firma firmaIn(const QString &sitzung)
{
    return Firma{mandant, QStringLiteral("Muster GmbH"), sitzung + QStringLiteral("/home/Muster GmbH")};
}

QString zustandsdatei(const QString &sitzung)
{
    return sitzung + QStringLiteral("/home/.local/share/quib/spiegel-") + mandant + QStringLiteral(".json");
}

// --- the child: the model ---

// Runs the event loop until the condition holds; false after two minutes.
bool warteAuf(const std::function<bool()> &bedingung)
{
    const QDeadlineTimer frist(120000);
    while (!bedingung()) {
        if (frist.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One round asked for and run to its end; its time in seconds, or a
// negative value when it did not end.
double runde(Modell &modell)
{
    QElapsedTimer uhr;
    uhr.start();
    modell.stosseAn();
    if (!warteAuf([&] { return modell.beschaeftigt(); }) || !warteAuf([&] { return !modell.beschaeftigt(); }))
        return -1;
    return uhr.nsecsElapsed() / 1e9;
}

int modellTeil(const QString &sitzung, const QString &api, const QString &token)
{
    // The keyring of this session.
    QProcess entsperre;
    entsperre.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--daemonize"), QStringLiteral("--login")});
    entsperre.write("quib-bench");
    entsperre.closeWriteChannel();
    entsperre.waitForFinished(30000);
    QProcess dienst;
    dienst.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
    dienst.waitForFinished(30000);
    for (const QByteArray &zeile : dienst.readAllStandardOutput().split('\n'))
        if (const qsizetype gleich = zeile.indexOf('='); gleich > 0)
            qputenv(zeile.left(gleich).constData(), zeile.mid(gleich + 1));
    if (!Schluesselbund::schreibe(token, mandant)) {
        std::fprintf(stderr, "the keyring refused the token\n");
        return 1;
    }

    // One approved company, no drive, the login item decided already, two
    // paths kept online only.
    const Firma firma = firmaIn(sitzung);
    QJsonObject einstellungen{
        {Einstellungsschluessel::firmen, Firma::alsJson(QList<Firma>{firma})},
        {Einstellungsschluessel::bestaetigt, QJsonArray{mandant}},
        {Einstellungsschluessel::laufwerk, false},
        {Einstellungsschluessel::autostart, false},
        {Einstellungsschluessel::nurCloud(mandant), QJsonArray{QStringLiteral("Belege/2019/01"),
                                                               QStringLiteral("Rechnungen/2020")}},
    };
    const QString konfig = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quib");
    QDir().mkpath(konfig);
    if (!schreibe(konfig + QStringLiteral("/einstellungen.json"), QJsonDocument(einstellungen).toJson()))
        return 1;

    const qint64 vorher = rssKb();
    Modell::Optionen optionen;
    optionen.basis = QUrl(api);
    optionen.takt = std::chrono::hours(1);
    Modell modell(optionen);
    modell.starte();
    const bool erste = warteAuf([&] {
        return modell.spiegelStand().value(mandant).gesamt > 0 && !modell.beschaeftigt();
    });
    const qint64 nachErster = rssKb();
    if (!erste) {
        std::fprintf(stderr, "the first round did not end\n");
        return 1;
    }
    runde(modell); // warm
    double beste = 1e30;
    for (int i = 0; i < laeufe; ++i) {
        const double t = runde(modell);
        if (t < 0) {
            std::fprintf(stderr, "a round did not end\n");
            return 1;
        }
        beste = std::min(beste, t);
    }
    const Spiegler::Stand stand = modell.spiegelStand().value(mandant);
    const qint64 danach = rssKb();
    // Read by the parent.
    std::printf("%lld %lld %lld %.6f %lld %lld %lld\n", static_cast<long long>(vorher),
                static_cast<long long>(nachErster), static_cast<long long>(danach), beste,
                static_cast<long long>(stand.vorhanden), static_cast<long long>(stand.gesamt),
                static_cast<long long>(modell.dateien().value(mandant).size()));
    std::fflush(stdout);
    Schluesselbund::loesche(mandant);
    return 0;
}

// --- the parent: the portal and the folders ---

struct Ergebnis {
    qint64 vorher = 0, nachErster = 0, danach = 0;
    double runde = 0;
    qint64 vorhanden = 0, gesamt = 0, dateien = 0;
    qint64 wachstumKb() const { return nachErster - vorher; }
};

std::optional<Ergebnis> starteModell(const QString &programm, const QString &sitzung, const QString &api,
                                     const QString &token)
{
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    const QString home = sitzung + QStringLiteral("/home");
    umgebung.insert(QStringLiteral("HOME"), home);
    umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), sitzung + QStringLiteral("/run"));
    umgebung.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    umgebung.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    umgebung.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                               QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("GNOME_KEYRING_CONTROL")})
        umgebung.remove(name);
    QProcess kind;
    kind.setProcessEnvironment(umgebung);
    kind.setProcessChannelMode(QProcess::SeparateChannels);
    kind.setReadChannel(QProcess::StandardOutput);
    kind.start(QStringLiteral("dbus-run-session"),
               {QStringLiteral("--"), programm, QStringLiteral("--modell"), sitzung, api, token});
    if (!kind.waitForStarted() || !kind.waitForFinished(30 * 60 * 1000) || kind.exitCode() != 0) {
        std::fprintf(stderr, "the model's run failed:\n%s\n", kind.readAllStandardError().right(4000).constData());
        return std::nullopt;
    }
    const QList<QByteArray> zeilen = kind.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> teile = zeilen.last().split(' ');
    if (teile.size() != 7)
        return std::nullopt;
    Ergebnis e;
    e.vorher = teile[0].toLongLong();
    e.nachErster = teile[1].toLongLong();
    e.danach = teile[2].toLongLong();
    e.runde = teile[3].toDouble();
    e.vorhanden = teile[4].toLongLong();
    e.gesamt = teile[5].toLongLong();
    e.dateien = teile[6].toLongLong();
    return e;
}

// Every wanted file in place, recorded in the state file as the mirror would
// have after its downloads.
bool legeAlleAb(const QString &sitzung, Testportal &portal, int firmaNr)
{
    const Firma firma = firmaIn(sitzung);
    Spiegler::Gespeichert stand = Spiegler::Gespeichert::ausJson(lies(zustandsdatei(sitzung)));
    return Spiegelbestand::legeAlleAb(stand, firma.ordner, portal, firmaNr)
        && schreibe(zustandsdatei(sitzung), stand.alsJson());
}

void gibFrei(const QString &sitzung)
{
    const Spiegelzugriff zugriff(firmaIn(sitzung).ordner);
    if (zugriff.gueltig())
        Spiegelschutz::gibFrei(zugriff);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList argumente = QCoreApplication::arguments();
    if (argumente.size() == 5 && argumente.at(1) == QStringLiteral("--modell"))
        return modellTeil(argumente.at(2), argumente.at(3), argumente.at(4));

    Testportal portal;
    const int firmaNr = portal.neueFirma({});
    portal.setzeSeitengroesse(5000);
    for (int i = 1; i <= anzahl; ++i) {
        Testportal::Dokument d = Spiegelbestand::dokument(i);
        d.waehrung = QStringLiteral("EUR");
        if (i % 7 == 0)
            d.status = QStringLiteral("pruefen");
        portal.legeAb(firmaNr, d);
    }
    if (!portal.starte()) {
        std::fprintf(stderr, "test portal did not start\n");
        return 1;
    }
    const QString token = portal.tokenFuer(firmaNr);

    QTemporaryDir sitzung;
    if (!sitzung.isValid())
        return 1;
    QDir().mkpath(sitzung.filePath(QStringLiteral("run")));
    QFile::setPermissions(sitzung.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString programm = QCoreApplication::applicationFilePath();

    const std::optional<Ergebnis> frisch = starteModell(programm, sitzung.path(), portal.apiBasis(), token);
    const bool abgelegt = frisch && legeAlleAb(sitzung.path(), portal, firmaNr);
    const std::optional<Ergebnis> gespiegelt =
        abgelegt ? starteModell(programm, sitzung.path(), portal.apiBasis(), token) : std::nullopt;
    double find = 1e30;
    if (gespiegelt) {
        for (int i = 0; i < laeufe; ++i)
            find = std::min(find, Spiegelbestand::findZeit(firmaIn(sitzung.path()).ordner));
    }
    gibFrei(sitzung.path());
    if (!frisch || !gespiegelt) {
        std::fprintf(stderr, "a run of the model failed; no figures\n");
        return 1;
    }
    const Ergebnis f = *frisch;
    const Ergebnis g = *gespiegelt;

    const auto mb = [](qint64 kb) { return kb / 1024.0; };
    std::printf("entries: %d; after the first round the overview has %lld files\n", anzahl,
                static_cast<long long>(f.dateien));
    std::printf("fresh: %lld of %lld in place; RSS %.1f MB before the model, %.1f MB after its first round, "
                "%.1f MB after %d more rounds\n",
                static_cast<long long>(f.vorhanden), static_cast<long long>(f.gesamt),
                mb(f.vorher), mb(f.nachErster), mb(f.danach), laeufe + 1);
    std::printf("mirrored: %lld of %lld in place; RSS %.1f MB before the model, %.1f MB after its first round, "
                "%.1f MB after %d more rounds\n",
                static_cast<long long>(g.vorhanden), static_cast<long long>(g.gesamt),
                mb(g.vorher), mb(g.nachErster), mb(g.danach), laeufe + 1);
    std::printf("steady model round, %lld files waiting for the download window (best of %d): %.3f s\n",
                static_cast<long long>(f.gesamt - f.vorhanden), laeufe, f.runde);
    std::printf("steady model round, all files in place (best of %d): %.3f s\n", laeufe, g.runde);
    std::printf("find -printf over the tree (baseline, best of %d): %.3f s\n", laeufe, find);
    std::printf("waiting round ratio: %.2f\n", f.runde / find);
    const qint64 wachstum = std::max(f.wachstumKb(), g.wachstumKb());
    std::printf("memory per entry KB: %.2f\n", double(wachstum) / anzahl);
    if (f.gesamt != g.gesamt || g.vorhanden != g.gesamt) {
        std::fprintf(stderr, "the mirrored rounds were not steady; no ratio\n");
        return 1;
    }
    std::printf("steady model round ratio: %.2f\n", g.runde / find);
    return 0;
}
