// What quib costs while it has nothing to do: the real program under Xvfb
// with a tray (trayer), one company connected to the local test portal and
// approved, watched for 120 s once its start-up has settled, against a bare
// Qt Widgets program with a tray icon and one hidden window (leerlauf-nackt)
// that runs beside it on the same display and is watched over the same
// seconds.
//
// Settled means: the portal's filing is mirrored into the company folder (the
// first round of the approved company and its mirror are done), then ten
// seconds more for that round's tail. The 60-second kick of the round loop
// falls into the window twice; that is the program's design.
//
// Wake-ups are the voluntary plus non-voluntary context switches of all of a
// program's threads (/proc/PID/task/*/status), sampled every 10 ms, so that
// threads that start and end within the window count as far as they were
// seen; memory is VmRSS, its largest value within the window.
//
// The run gets its own home, XDG folders, D-Bus session, keyring and X
// display: the program starts itself again under xvfb-run and
// dbus-run-session. It connects as scripts/demo does: through a stand-in
// browser and with QUIB_DEMO, which answers the approval question. With
// QUIB_LEERLAUF_BEHALTEN set, a failed run keeps its folder and logs.
// "--sekunden N" watches for N seconds instead of 120.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

constexpr int standardSekunden = 120;
constexpr int nachlaufSekunden = 10;
constexpr int anlaufSekunden = 180;
// Often enough to see a thread that lives for a keyring lookup.
constexpr int probeMs = 10;

// Ends the run; the programs started so far are stopped on the way out.
class Abbruch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void scheitere(const QString &was)
{
    throw Abbruch(was.toStdString());
}

void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(inhalt) != inhalt.size())
        scheitere(QStringLiteral("%1 lässt sich nicht schreiben").arg(pfad));
}

QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return {};
    return datei.readAll();
}

// Runs a helper to its end; its standard output.
QByteArray fuehreAus(const QString &programm, const QStringList &argumente, const QByteArray &eingabe = {})
{
    QProcess prozess;
    prozess.start(programm, argumente);
    if (!prozess.waitForStarted())
        scheitere(programm + QStringLiteral(" startet nicht"));
    prozess.write(eingabe);
    prozess.closeWriteChannel();
    prozess.waitForFinished(60000);
    if (prozess.exitStatus() != QProcess::NormalExit || prozess.exitCode() != 0)
        scheitere(programm + QStringLiteral(": ") + QString::fromLocal8Bit(prozess.readAllStandardError()));
    return prozess.readAllStandardOutput();
}

// A program that runs beside the benchmark, its output in the session's
// folder (standard output stays readable where asked), stopped when it goes.
class Kind {
public:
    Kind(const QString &programm, const QStringList &argumente, const QString &protokoll,
         const QProcessEnvironment &umgebung = QProcessEnvironment::systemEnvironment(), bool ausgabeLesen = false)
    {
        prozess_.setProcessEnvironment(umgebung);
        if (!ausgabeLesen)
            prozess_.setStandardOutputFile(protokoll, QIODevice::Append);
        prozess_.setStandardErrorFile(protokoll, QIODevice::Append);
        prozess_.start(programm, argumente);
        if (!prozess_.waitForStarted())
            scheitere(programm + QStringLiteral(" startet nicht"));
    }
    ~Kind() { halte(); }
    Kind(const Kind &) = delete;
    Kind &operator=(const Kind &) = delete;

    QProcess &operator*() { return prozess_; }
    QProcess *operator->() { return &prozess_; }

    void halte()
    {
        if (prozess_.state() == QProcess::NotRunning)
            return;
        prozess_.terminate();
        if (!prozess_.waitForFinished(10000)) {
            prozess_.kill();
            prozess_.waitForFinished(5000);
        }
    }

private:
    QProcess prozess_;
};

// The value of "Name:\t value" in a /proc status file.
qint64 zahl(const QByteArray &status, const QByteArray &name, qint64 sonst = 0)
{
    for (const QByteArray &zeile : status.split('\n')) {
        if (!zeile.startsWith(name + ':'))
            continue;
        QByteArray wert = zeile.mid(name.size() + 1).trimmed();
        if (const qsizetype leer = wert.indexOf(' '); leer >= 0)
            wert.truncate(leer);
        bool ok = false;
        const qint64 n = wert.toLongLong(&ok);
        return ok ? n : sonst;
    }
    return sonst;
}

QByteArray text(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &zeile : status.split('\n'))
        if (zeile.startsWith(name + ':'))
            return zeile.mid(name.size() + 1).trimmed();
    return {};
}

// One program's threads and memory over the window.
class Messung {
public:
    Messung(QString name, qint64 pid) : name_(std::move(name)), pid_(pid) {}

    // The first call fixes the counts at the window's start; a thread that
    // turns up later counts from zero, one that ends keeps its last counts.
    bool probe()
    {
        const QString ordner = QStringLiteral("/proc/%1/task").arg(pid_);
        const QStringList faeden = QDir(ordner).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (faeden.isEmpty())
            return false;
        for (const QString &tid : faeden) {
            const QByteArray status = lies(ordner + u'/' + tid + QStringLiteral("/status"));
            if (status.isEmpty())
                continue; // ended just now
            const qint64 freiwillig = zahl(status, "voluntary_ctxt_switches");
            const qint64 unfreiwillig = zahl(status, "nonvoluntary_ctxt_switches");
            auto [eintrag, neu] = faeden_.try_emplace(tid.toLongLong());
            Faden &f = eintrag->second;
            if (neu) {
                f.name = QString::fromUtf8(text(status, "Name"));
                if (!erste_) {
                    f.freiwillig0 = freiwillig;
                    f.unfreiwillig0 = unfreiwillig;
                }
            }
            f.freiwillig = freiwillig;
            f.unfreiwillig = unfreiwillig;
        }
        const qint64 rss = zahl(lies(QStringLiteral("/proc/%1/status").arg(pid_)), "VmRSS", -1);
        if (rss >= 0) {
            rssKb_ = rss;
            rssMaxKb_ = std::max(rssMaxKb_, rss);
        }
        erste_ = true;
        return true;
    }

    qint64 freiwillig() const { return summe([](const Faden &f) { return f.freiwillig - f.freiwillig0; }); }
    qint64 unfreiwillig() const { return summe([](const Faden &f) { return f.unfreiwillig - f.unfreiwillig0; }); }
    qint64 wecker() const { return freiwillig() + unfreiwillig(); }
    double rssMaxMb() const { return double(rssMaxKb_) / 1024.0; }

    void druecke() const
    {
        std::printf("%s: rss %.1f MB (max %.1f MB), wakeups %lld (voluntary %lld, involuntary %lld), %zu threads\n",
                    qPrintable(name_), double(rssKb_) / 1024.0, rssMaxMb(), wecker(), freiwillig(), unfreiwillig(),
                    faeden_.size());
        // Per thread name: pools and short-lived helpers come and go.
        struct Summe {
            qint64 freiwillig = 0;
            qint64 unfreiwillig = 0;
            int faeden = 0;
        };
        std::map<QString, Summe> jeName;
        for (const auto &[tid, f] : faeden_) {
            Summe &summe = jeName[f.name];
            summe.freiwillig += f.freiwillig - f.freiwillig0;
            summe.unfreiwillig += f.unfreiwillig - f.unfreiwillig0;
            ++summe.faeden;
        }
        for (const auto &[name, summe] : jeName)
            if (summe.freiwillig + summe.unfreiwillig > 0)
                std::printf("  %-16s %5lld (voluntary %lld, involuntary %lld), %d threads\n", qPrintable(name),
                            summe.freiwillig + summe.unfreiwillig, summe.freiwillig, summe.unfreiwillig,
                            summe.faeden);
    }

private:
    struct Faden {
        QString name;
        qint64 freiwillig0 = 0;
        qint64 unfreiwillig0 = 0;
        qint64 freiwillig = 0;
        qint64 unfreiwillig = 0;
    };

    qint64 summe(const std::function<qint64(const Faden &)> &wert) const
    {
        qint64 n = 0;
        for (const auto &[tid, f] : faeden_)
            n += wert(f);
        return n;
    }

    QString name_;
    qint64 pid_;
    std::map<qint64, Faden> faeden_;
    bool erste_ = false;
    qint64 rssKb_ = 0;
    qint64 rssMaxKb_ = 0;
};

void pdf(const QString &pfad, const QByteArray &titel)
{
    schreibe(pfad, "%PDF-1.4\n% " + titel + "\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
}

// Whether every file of the portal's filing lies, byte for byte, somewhere
// below the company folder.
bool gespiegelt(const QString &ablage, const QString &firma)
{
    QList<QByteArray> gesucht;
    QDirIterator quelle(ablage, QDir::Files, QDirIterator::Subdirectories);
    while (quelle.hasNext())
        gesucht.append(lies(quelle.next()));
    QDirIterator ziel(firma, QDir::Files, QDirIterator::Subdirectories);
    while (ziel.hasNext() && !gesucht.isEmpty()) {
        const QString pfad = ziel.next();
        if (pfad.contains(QStringLiteral("/Upload/")))
            continue;
        gesucht.removeAll(lies(pfad));
    }
    return gesucht.isEmpty();
}

int innen(const QString &sitzung, int sekunden)
{
    const QString bau = QCoreApplication::applicationDirPath();
    const QString home = QDir::homePath();
    const QString konfig = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString daten = qEnvironmentVariable("XDG_DATA_HOME");
    const QString log = sitzung + QStringLiteral("/protokoll.log");

    // The keyring of this run.
    fuehreAus(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--daemonize"), QStringLiteral("--login")},
              "quib-leerlauf");
    const QByteArray schluessel =
        fuehreAus(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
    for (const QByteArray &zeile : schluessel.split('\n'))
        if (const qsizetype gleich = zeile.indexOf('='); gleich > 0)
            qputenv(zeile.left(gleich).constData(), zeile.mid(gleich + 1));

    // The tray, and nothing else, before any tray program starts.
    Kind leiste(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
         QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
         QStringLiteral("--height"), QStringLiteral("28")},
        log);
    for (const QDeadlineTimer frist(30000); !QSystemTrayIcon::isSystemTrayAvailable(); QThread::msleep(100))
        if (frist.hasExpired() || leiste->state() == QProcess::NotRunning)
            scheitere(QStringLiteral("trayer stellt keine Leiste bereit"));

    // The portal with a filing of two documents.
    const QString ablage = sitzung + QStringLiteral("/ablage");
    QDir().mkpath(ablage + QStringLiteral("/Rechnungen"));
    pdf(ablage + QStringLiteral("/Stromrechnung Oktober.pdf"), "Stromrechnung Oktober");
    pdf(ablage + QStringLiteral("/Rechnungen/Rechnung 2026-001.pdf"), "Rechnung 2026-001");
    Kind portal(bau + QStringLiteral("/../testportal/quib-testportal"),
                {QStringLiteral("--automatisch"), QStringLiteral("--daten"), ablage}, log,
                QProcessEnvironment::systemEnvironment(), true);
    if (!portal->waitForReadyRead(30000))
        scheitere(QStringLiteral("das Testportal nennt keine Adresse"));
    const QString api = QString::fromUtf8(portal->readLine()).trimmed();

    // The stand-in browser: follows the connect page's redirect and hands
    // the callback to quib, as a browser would.
    const QString quib = QFileInfo(bau + QStringLiteral("/../quib/quib")).canonicalFilePath();
    const QString browser = sitzung + QStringLiteral("/browser");
    schreibe(browser, "#!/bin/sh\nrueckruf=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\")\n"
                      "case \"$rueckruf\" in quib://*) exec '"
                          + QFile::encodeName(quib) + "' \"$rueckruf\" ;; esac\nexit 1\n");
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(daten + QStringLiteral("/applications"));
    schreibe(daten + QStringLiteral("/applications/quib-leerlauf-browser.desktop"),
             "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + QFile::encodeName(browser)
                 + " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    QDir().mkpath(konfig);
    for (const QString &schema : {QStringLiteral("x-scheme-handler/http"), QStringLiteral("x-scheme-handler/https")})
        fuehreAus(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("quib-leerlauf-browser.desktop"), schema});

    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("BROWSER"), browser);
    umgebung.insert(QStringLiteral("QUIB_API"), api);
    umgebung.insert(QStringLiteral("QUIB_DEMO"), QStringLiteral("1"));
    Kind quibProzess(quib, {}, sitzung + QStringLiteral("/quib.log"), umgebung);
    Kind nackt(bau + QStringLiteral("/leerlauf-nackt"), {}, sitzung + QStringLiteral("/nackt.log"));

    // Connected, approved and mirrored: the first round is done.
    const QString firma = home + QStringLiteral("/quib Belege/Muster GmbH");
    const QString einstellungen = konfig + QStringLiteral("/quib/einstellungen.json");
    const QDeadlineTimer frist(anlaufSekunden * 1000);
    const auto warteAuf = [&](const char *was, const std::function<bool()> &bedingung) {
        while (!bedingung()) {
            if (quibProzess->state() == QProcess::NotRunning)
                scheitere(QStringLiteral("quib hat sich beendet, beim Warten auf %1").arg(QLatin1String(was)));
            if (frist.hasExpired())
                scheitere(QStringLiteral("Zeit abgelaufen beim Warten auf %1").arg(QLatin1String(was)));
            QThread::msleep(250);
        }
    };
    warteAuf("die Verbindung", [&] { return QFileInfo(firma + QStringLiteral("/Upload/.quib")).size() > 0; });
    warteAuf("die Freigabe", [&] {
        return lies(einstellungen).replace(' ', "").replace('\n', "").contains("\"bestaetigt\":[\"1\"]");
    });
    warteAuf("die gespiegelte Ablage", [&] { return gespiegelt(ablage, firma); });
    QThread::msleep(nachlaufSekunden * 1000);
    if (quibProzess->state() == QProcess::NotRunning || nackt->state() == QProcess::NotRunning)
        scheitere(QStringLiteral("ein Programm hat sich vor der Messung beendet"));

    Messung messungQuib(QStringLiteral("quib"), quibProzess->processId());
    Messung messungNackt(QStringLiteral("leerlauf-nackt"), nackt->processId());
    QElapsedTimer uhr;
    uhr.start();
    for (qint64 naechste = 0; naechste <= sekunden * 1000LL; naechste += probeMs) {
        if (const qint64 warte = naechste - uhr.elapsed(); warte > 0)
            QThread::msleep(quint64(warte));
        if (!messungQuib.probe() || !messungNackt.probe())
            scheitere(QStringLiteral("ein Programm hat sich während der Messung beendet"));
    }

    quibProzess.halte();
    nackt.halte();

    std::printf("idle for %d s after start-up settled, both on one Xvfb display with trayer\n", sekunden);
    messungQuib.druecke();
    messungNackt.druecke();
    const double verhaeltnis = double(messungQuib.wecker()) / double(std::max<qint64>(messungNackt.wecker(), 1));
    std::printf("idle wakeup ratio: %.2f\n", verhaeltnis);
    std::printf("idle rss MB: %.1f\n", messungQuib.rssMaxMb());
    std::fflush(stdout);
    return 0;
}

// Starts the measuring part again with a home, XDG folders, D-Bus session and
// X display of its own, and clears that away afterwards.
int aussen(const QString &programm, int sekunden)
{
    QTemporaryDir sitzung(QDir::tempPath() + QStringLiteral("/quib-leerlauf.XXXXXX"));
    if (!sitzung.isValid())
        scheitere(QStringLiteral("kein temporärer Ordner"));
    const QString home = sitzung.path() + QStringLiteral("/home");
    const QString lauf = sitzung.path() + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(lauf);
    QFile::setPermissions(lauf, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("HOME"), home);
    umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), lauf);
    umgebung.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    umgebung.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    umgebung.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                               QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("QT_QPA_PLATFORM"),
                               QStringLiteral("GNOME_KEYRING_CONTROL")})
        umgebung.remove(name);

    QProcess innerer;
    innerer.setProcessEnvironment(umgebung);
    innerer.setProcessChannelMode(QProcess::ForwardedChannels);
    innerer.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24 -nolisten tcp"),
                 QStringLiteral("dbus-run-session"), QStringLiteral("--"), programm, QStringLiteral("--innen"),
                 sitzung.path(), QStringLiteral("--sekunden"), QString::number(sekunden)});
    if (!innerer.waitForStarted())
        scheitere(QStringLiteral("xvfb-run startet nicht"));
    innerer.waitForFinished(-1);
    const int ergebnis = innerer.exitStatus() == QProcess::NormalExit ? innerer.exitCode() : 1;
    if (ergebnis != 0 && qEnvironmentVariableIsSet("QUIB_LEERLAUF_BEHALTEN")) {
        sitzung.setAutoRemove(false);
        std::fprintf(stderr, "bench-leerlauf: Protokolle in %s\n", qPrintable(sitzung.path()));
        return ergebnis;
    }
    if (ergebnis != 0)
        std::fprintf(stderr, "--- quib.log ---\n%s\n", lies(sitzung.path() + QStringLiteral("/quib.log")).right(4000).constData());

    // The mirror marks its files read-only and, where it may, immutable.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-R"), QStringLiteral("-f"), QStringLiteral("-i"), sitzung.path()});
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), sitzung.path()});
    return ergebnis;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList argumente;
    for (int i = 0; i < argc; ++i)
        argumente.append(QString::fromLocal8Bit(argv[i]));
    int sekunden = standardSekunden;
    if (const qsizetype i = argumente.indexOf(QStringLiteral("--sekunden")); i > 0 && i + 1 < argumente.size())
        sekunden = std::max(1, argumente.at(i + 1).toInt());

    try {
        if (const qsizetype i = argumente.indexOf(QStringLiteral("--innen")); i > 0 && i + 1 < argumente.size()) {
            QApplication app(argc, argv);
            return innen(argumente.at(i + 1), sekunden);
        }
        QCoreApplication app(argc, argv);
        return aussen(QCoreApplication::applicationFilePath(), sekunden);
    } catch (const Abbruch &abbruch) {
        std::fprintf(stderr, "bench-leerlauf: %s\n", abbruch.what());
        return 1;
    }
}
