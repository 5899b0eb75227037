// The drive against rclone and the local disk. 1,000 documents (PDFs of
// 100-500 KB) lie in the test portal's filing and, as a local tree in the
// drive's layout, on the disk. Timed: `ls -lR` of a fresh mount and a cached
// read of every document, each on quib's drive, on `rclone mount` of the
// local tree (--read-only --vfs-cache-mode full) and on the local tree
// itself; and the first read of every document on quib's drive against curl
// fetching the same documents from the same portal, beside the least that
// ratio can be.
//
// The drive runs in this process (its requests are answered by this event
// loop) with the token handed over directly, so no keyring is needed; every
// file call runs in a child process.
#include "FileProviderExtension.h"
#include "Testportal.h"
#include "ablage/Ablagebaum.h"
#include "host/FuseSitzung.h"
#include "host/Inhaltscache.h"
#include "host/Laufwerk.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace quib;

namespace {

constexpr int anzahl = 1000;
constexpr int runden = 3;

[[noreturn]] void scheitere(const char *was)
{
    std::fprintf(stderr, "bench-laufwerk: %s\n", was);
    std::exit(1);
}

// Runs a program with its output discarded while this event loop keeps
// answering the drive; the time it took in seconds.
double miss(const QString &programm, const QStringList &argumente)
{
    QProcess prozess;
    prozess.setStandardOutputFile(QProcess::nullDevice());
    prozess.setProcessChannelMode(QProcess::SeparateChannels);
    // cat takes a fresh mmap'ed buffer for every file, and on virtual
    // machines the page faults on it cost more than reading the file; with
    // buffers from the heap every reader measures the file system, not that.
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.mmap_threshold=4194304"));
    prozess.setProcessEnvironment(umgebung);
    QEventLoop schleife;
    QObject::connect(&prozess, &QProcess::finished, &schleife, &QEventLoop::quit);
    QObject::connect(&prozess, &QProcess::errorOccurred, &schleife, &QEventLoop::quit);
    QElapsedTimer uhr;
    uhr.start();
    prozess.start(programm, argumente);
    if (prozess.state() != QProcess::NotRunning)
        schleife.exec();
    const double sekunden = double(uhr.nsecsElapsed()) / 1e9;
    if (prozess.exitStatus() != QProcess::NormalExit || prozess.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(programm), prozess.readAllStandardError().constData());
        scheitere("ein Lauf ist gescheitert");
    }
    return sekunden;
}

bool eingehaengt(const QString &pfad)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QByteArray suche = ' ' + QFile::encodeName(pfad).replace(" ", "\\040") + ' ';
    return info.readAll().contains(suche);
}

void pause(int ms)
{
    QEventLoop schleife;
    QTimer::singleShot(ms, &schleife, &QEventLoop::quit);
    schleife.exec();
}

QCoro::Task<bool> fertig(QCoro::Task<QByteArray> aufgabe)
{
    co_await std::move(aufgabe);
    co_return true;
}

// quib's drive in this process, mounted at `ziel`.
struct QuibLaufwerk {
    std::unique_ptr<Inhaltscache> cache;
    std::unique_ptr<FileProviderExtension> erweiterung;
    std::unique_ptr<Laufwerk> laufwerk;
    std::unique_ptr<FuseSitzung> sitzung;

    QuibLaufwerk(const QString &mandant, const QString &token, const QString &ziel)
    {
        cache = std::make_unique<Inhaltscache>(Inhaltscache::ordnerFuer(mandant));
        FileProviderExtension::Einstellungen einstellungen;
        einstellungen.mandant = mandant;
        einstellungen.abholordner = cache->abholordner();
        einstellungen.tokenquelle = [token](const QString &) { return std::optional<QString>(token); };
        erweiterung = std::make_unique<FileProviderExtension>(std::move(einstellungen));
        laufwerk = std::make_unique<Laufwerk>(*erweiterung, *cache);
        sitzung = std::make_unique<FuseSitzung>(Laufwerk::anfragen(), laufwerk.get(), "quib-bench");
        laufwerk->setzeSitzung(sitzung.get());
        sitzung->haengeEin(ziel);
        sitzung->starte();
        QCoro::waitFor(fertig(laufwerk->melde()));
    }

    ~QuibLaufwerk()
    {
        laufwerk->beende();
        sitzung.reset();
        laufwerk.reset();
        erweiterung.reset();
        cache.reset();
    }
};

struct Rclone {
    QProcess prozess;
    QString ziel;

    Rclone(const QString &quelle, const QString &ziel_, const QString &arbeit) : ziel(ziel_)
    {
        const QString konfig = arbeit + QStringLiteral("/rclone.conf");
        QFile(konfig).open(QIODevice::WriteOnly);
        prozess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        prozess.start(QStringLiteral("rclone"),
                      {QStringLiteral("mount"), quelle, ziel, QStringLiteral("--read-only"),
                       QStringLiteral("--vfs-cache-mode"), QStringLiteral("full"), QStringLiteral("--cache-dir"),
                       arbeit + QStringLiteral("/rclone-cache"), QStringLiteral("--config"), konfig});
        const QDeadlineTimer frist(30000);
        while (!eingehaengt(ziel) && !frist.hasExpired() && prozess.state() != QProcess::NotRunning)
            pause(20);
        if (!eingehaengt(ziel))
            scheitere("rclone mount kam nicht hoch");
    }

    ~Rclone()
    {
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), ziel});
        prozess.terminate();
        if (!prozess.waitForFinished(10000)) {
            prozess.kill();
            prozess.waitForFinished(10000);
        }
    }
};

QByteArray inhaltFuer(int i)
{
    const int groesse = 100 * 1024 + int((quint64(i) * 7919u) % (400u * 1024u));
    QByteArray inhalt = QByteArrayLiteral("%PDF-1.4\n");
    inhalt.reserve(groesse);
    quint32 x = 2463534242u + quint32(i);
    while (inhalt.size() < groesse) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        inhalt.append(char(x & 0xff));
    }
    return inhalt;
}

AblageEintrag eintragVon(const Testportal::Dokument &d)
{
    AblageEintrag e;
    e.art = d.art;
    e.id = d.id.value_or(0);
    e.name = d.name;
    e.datum = d.datum;
    e.partner = d.partner;
    e.brutto = d.brutto;
    e.waehrung = d.waehrung;
    e.status = d.status;
    e.groesse = d.groesse;
    e.sha256 = d.sha256;
    e.mime = d.mime;
    e.geaendert = d.geaendert;
    return e;
}

// The same documents as a local tree in the drive's layout; the relative
// paths of the documents.
QStringList legeBaumAn(const QList<Testportal::Dokument> &dokumente, const QString &wurzel)
{
    QList<AblageEintrag> eintraege;
    QHash<QString, QByteArray> inhalte;
    for (const Testportal::Dokument &d : dokumente) {
        eintraege.append(eintragVon(d));
        inhalte.insert(eintraege.last().schluessel(), d.inhalt);
    }
    const QHash<QString, Knoten> baum = Ablagebaum::knoten(eintraege);
    QStringList pfade;
    for (const Knoten &k : baum) {
        QStringList teile;
        for (const Knoten *n = &k; n->id != Knoten::wurzel;) {
            teile.prepend(n->name);
            const auto eltern = baum.constFind(n->eltern);
            if (eltern == baum.cend())
                break;
            n = &*eltern;
        }
        const QString relativ = teile.join(QLatin1Char('/'));
        if (k.ordner) {
            QDir().mkpath(wurzel + QLatin1Char('/') + relativ);
            continue;
        }
        QDir().mkpath(QFileInfo(wurzel + QLatin1Char('/') + relativ).absolutePath());
        QFile datei(wurzel + QLatin1Char('/') + relativ);
        if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalte.value(k.eintrag->schluessel())) < 0)
            scheitere("der lokale Baum lässt sich nicht schreiben");
        pfade.append(relativ);
    }
    std::sort(pfade.begin(), pfade.end());
    return pfade;
}

QStringList unter(const QString &wurzel, const QStringList &pfade)
{
    QStringList voll;
    for (const QString &p : pfade)
        voll.append(wurzel + QLatin1Char('/') + p);
    return voll;
}

double bestes(const QList<double> &zeiten)
{
    return *std::min_element(zeiten.cbegin(), zeiten.cend());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir arbeit;
    if (!arbeit.isValid())
        scheitere("kein temporärer Ordner");
    // The drive's container and cache lie in the run's own folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(arbeit.filePath(QStringLiteral("daten"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(arbeit.filePath(QStringLiteral("cache"))));
    QCoreApplication app(argc, argv);

    Testportal portal;
    const int firma = portal.neueFirma({});
    for (int i = 0; i < anzahl; ++i) {
        Testportal::Dokument d;
        d.name = QStringLiteral("scan-%1.pdf").arg(i);
        d.mime = QStringLiteral("application/pdf");
        d.datum = QStringLiteral("%1-%2-%3").arg(2023 + i % 2).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        d.partner = QStringLiteral("Lieferant %1").arg(i);
        d.status = QStringLiteral("erledigt");
        d.inhalt = inhaltFuer(i);
        portal.legeAb(firma, d);
    }
    if (!portal.starte())
        scheitere("das Testportal startet nicht");
    qputenv("QUIB_API", portal.apiBasis().toUtf8());
    const QString token = portal.tokenFuer(firma);

    const QString lokal = arbeit.filePath(QStringLiteral("lokal"));
    const QList<Testportal::Dokument> dokumente = portal.ablage(firma);
    const QStringList pfade = legeBaumAn(dokumente, lokal);
    if (pfade.size() != anzahl)
        scheitere("der lokale Baum ist unvollständig");
    const QString quibZiel = arbeit.filePath(QStringLiteral("quib"));
    const QString rcloneZiel = arbeit.filePath(QStringLiteral("rclone"));
    QDir().mkpath(quibZiel);
    QDir().mkpath(rcloneZiel);
    const QString mandant = QStringLiteral("bench");

    // The first drive fills the filing cache, so later fresh mounts show the
    // tree as a restarted drive does.
    { QuibLaufwerk erstes(mandant, token, quibZiel); }

    QList<double> lsQuib, lsRclone, lsLokal;
    for (int r = 0; r < runden; ++r) {
        {
            QuibLaufwerk laufwerk(mandant, token, quibZiel);
            lsQuib.append(miss(QStringLiteral("ls"), {QStringLiteral("-lR"), quibZiel}));
        }
        {
            Rclone rclone(lokal, rcloneZiel, arbeit.path());
            lsRclone.append(miss(QStringLiteral("ls"), {QStringLiteral("-lR"), rcloneZiel}));
        }
        lsLokal.append(miss(QStringLiteral("ls"), {QStringLiteral("-lR"), lokal}));
    }

    // First reads: the drive fetching every document against curl fetching
    // the same documents over one connection.
    QList<double> erstesQuib, curl, gecachtQuib, gecachtRclone, gecachtLokal;
    {
        QStringList urls;
        for (const Testportal::Dokument &d : dokumente)
            urls.append(QStringLiteral("url = \"%1/belege/%2/original\"\noutput = \"/dev/null\"\n")
                            .arg(portal.apiBasis())
                            .arg(*d.id));
        const QString konfig = arbeit.filePath(QStringLiteral("curl.conf"));
        QFile datei(konfig);
        if (!datei.open(QIODevice::WriteOnly))
            scheitere("curl.conf");
        datei.write(urls.join(QString()).toUtf8());
        datei.close();
        for (int r = 0; r < runden; ++r)
            curl.append(miss(QStringLiteral("curl"),
                             {QStringLiteral("-sf"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
                              QStringLiteral("-K"), konfig}));
    }
    for (int r = 0; r < runden; ++r) {
        // A fresh content cache each round.
        QDir(Inhaltscache::ordnerFuer(mandant)).removeRecursively();
        QuibLaufwerk laufwerk(mandant, token, quibZiel);
        erstesQuib.append(miss(QStringLiteral("cat"), unter(quibZiel, pfade)));
        if (r == runden - 1)
            for (int s = 0; s < runden; ++s)
                gecachtQuib.append(miss(QStringLiteral("cat"), unter(quibZiel, pfade)));
    }
    {
        Rclone rclone(lokal, rcloneZiel, arbeit.path());
        miss(QStringLiteral("cat"), unter(rcloneZiel, pfade));
        for (int s = 0; s < runden; ++s)
            gecachtRclone.append(miss(QStringLiteral("cat"), unter(rcloneZiel, pfade)));
    }
    miss(QStringLiteral("cat"), unter(lokal, pfade));
    for (int s = 0; s < runden; ++s)
        gecachtLokal.append(miss(QStringLiteral("cat"), unter(lokal, pfade)));

    std::printf("documents: %d\n", anzahl);
    std::printf("ls -lR fresh mount: quib %.3f s, rclone %.3f s, local %.3f s\n", bestes(lsQuib), bestes(lsRclone),
                bestes(lsLokal));
    std::printf("cached read: quib %.3f s, rclone %.3f s, local %.3f s\n", bestes(gecachtQuib),
                bestes(gecachtRclone), bestes(gecachtLokal));
    std::printf("first read: quib %.3f s, curl %.3f s\n", bestes(erstesQuib), bestes(curl));
    std::printf("ls -lR quib / local: %.2f\n", bestes(lsQuib) / bestes(lsLokal));
    const double lsVerhaeltnis = bestes(lsQuib) / bestes(lsRclone);
    const double leseVerhaeltnis = bestes(gecachtQuib) / bestes(gecachtRclone);
    // Less than a first read can cost: the download at curl's speed, then
    // what a cached read costs (the opens and closes, and cat copying the
    // bytes; not even the lookups of the names, which the kernel then
    // holds). A document's bytes are given out only once it has arrived
    // whole and matched its digest, so the one cannot overlap the other.
    std::printf("first-read floor: %.2f\n", (bestes(curl) + bestes(gecachtQuib)) / bestes(curl));
    std::printf("first-read ratio: %.2f\n", bestes(erstesQuib) / bestes(curl));
    std::printf("drive ratio: %.2f\n", std::max(lsVerhaeltnis, leseVerhaeltnis));
    return 0;
}
