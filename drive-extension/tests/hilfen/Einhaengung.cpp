/*
 * Runs the real drive program against an in-process test portal inside a throwaway folder tree, so
 * each test gets its own mount, keyring entry and control socket. richteEin builds the portal, a
 * random mandant, the folder tree and the stored token. starte then launches the child with HOME
 * and the XDG variables pointing into that tree, and polls until the socket answers and the mount
 * appears. stoppe and toete end the child, and raeumeAuf undoes the rest. External tools and every
 * wait have time limits, so a stuck drive fails the test instead of hanging it.
 */
#include "hilfen/Einhaengung.h"

#include "upload/Gemeinsam.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>

#include <csignal>

namespace quib::test {

namespace {

// The start limit bounds waitForStarted and, separately, the readiness poll in starte. The stop
// limit bounds each wait for exit and each socket reply.
constexpr int startFristMs = 30000;
constexpr int stoppFristMs = 20000;

QString programm()
{
    // The drive binary's path comes from the build as the QUIB_LAUFWERK macro.
    return QStringLiteral(QUIB_LAUFWERK);
}

// /proc/self/mountinfo escapes blanks and a few other bytes as \ooo.
QString entschluessele(const QByteArray &feld)
{
    QByteArray klar;
    for (qsizetype i = 0; i < feld.size(); ++i) {
        // i + 3 < size requires three more bytes after the backslash. A backslash closer to the
        // end is copied unchanged. Example: "a\040b" reads octal 040 = 32, a blank, and yields "a
        // b".
        if (feld[i] == '\\' && i + 3 < feld.size()) {
            bool ok = false;
            // With base 8, a non-octal digit makes ok false, and the backslash is copied as an
            // ordinary byte.
            const int wert = feld.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                klar.append(char(wert));
                i += 3;
                continue;
            }
        }
        klar.append(feld[i]);
    }
    // decodeName turns the local 8-bit file name bytes back into a QString, so the result compares
    // directly with Qt paths.
    return QFile::decodeName(klar);
}

} // namespace

// With mitToken false, no keyring entry is written for the mandant.
bool Einhaengung::richteEin(bool mitToken)
{
    portal = std::make_unique<Testportal>();
    firma = portal->neueFirma({});
    if (!portal->starte())
        return false;
    token = portal->tokenFuer(firma);
    // A mandant of its own: tests run side by side in one keyring.
    mandant = QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    ordner = std::make_unique<QTemporaryDir>();
    if (!ordner->isValid())
        return false;
    // These folders are the ones starte points HOME and the XDG variables at, and the ones the
    // path getters below build on.
    for (const QString &unter : {QStringLiteral("heim/Downloads"), QStringLiteral("daten"), QStringLiteral("cache"),
                                 QStringLiteral("laufzeit"), QStringLiteral("konfig"), QStringLiteral("ziel")})
        if (!QDir().mkpath(ordner->filePath(unter)))
            return false;
    // Owner-only rights (0700) on the runtime folder, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(ordner->filePath(QStringLiteral("laufzeit")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (mitToken && !speichereToken(mandant, token))
        return false;
    return true;
}

// Each step checks the member it needs, so this also runs after richteEin gave up midway. The
// process is stopped before the mount check, so a clean stop can unmount by itself first. The
// folder is released last.
void Einhaengung::raeumeAuf()
{
    if (prozess)
        stoppe();
    if (ordner && eingehaengt(ziel()))
        loese(ziel());
    if (!mandant.isEmpty())
        entferneToken(mandant);
    portal.reset();
    ordner.reset();
}

QString Einhaengung::ziel() const
{
    return ordner->filePath(QStringLiteral("ziel"));
}

QString Einhaengung::heim() const
{
    return ordner->filePath(QStringLiteral("heim"));
}

QString Einhaengung::eingang() const
{
    // XDG_DATA_HOME is <tmp>/daten, so the inbox is <tmp>/daten/quib/gruppe/eingang/<mandant>.
    return ordner->filePath(QStringLiteral("daten/quib/gruppe/eingang/")) + mandant;
}

QString Einhaengung::downloads() const
{
    return ordner->filePath(QStringLiteral("heim/Downloads"));
}

QString Einhaengung::cache() const
{
    return ordner->filePath(QStringLiteral("cache/quib/laufwerk/")) + mandant;
}

QString Einhaengung::socket() const
{
    // Under XDG_RUNTIME_DIR: <tmp>/laufzeit/quib/laufwerk-<mandant>.sock.
    return ordner->filePath(QStringLiteral("laufzeit/quib/laufwerk-")) + mandant + QStringLiteral(".sock");
}

QString Einhaengung::lokaleDatei(const QString &name, const QByteArray &inhalt) const
{
    const QString pfad = ordner->filePath(name);
    QFile datei(pfad);
    // A short write counts as a failure and yields an empty path.
    if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
        return {};
    return pfad;
}

bool Einhaengung::starte()
{
    // A second call stops the running drive before launching a new one.
    if (prozess && prozess->state() != QProcess::NotRunning)
        stoppe();
    prozess = std::make_unique<QProcess>();
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("HOME"), heim());
    umgebung.insert(QStringLiteral("XDG_DATA_HOME"), ordner->filePath(QStringLiteral("daten")));
    umgebung.insert(QStringLiteral("XDG_CACHE_HOME"), ordner->filePath(QStringLiteral("cache")));
    umgebung.insert(QStringLiteral("XDG_CONFIG_HOME"), ordner->filePath(QStringLiteral("konfig")));
    umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), ordner->filePath(QStringLiteral("laufzeit")));
    umgebung.insert(QStringLiteral("QUIB_API"), portal->apiBasis());
    umgebung.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    prozess->setProcessEnvironment(umgebung);
    // The child's output goes straight to the test's own stdout and stderr; nothing is captured.
    prozess->setProcessChannelMode(QProcess::ForwardedChannels);
    prozess->start(programm(), {QStringLiteral("--mandant"), mandant, QStringLiteral("--ziel"), ziel()});
    if (!prozess->waitForStarted(startFristMs))
        return false;
    // The deadline starts over after the process has started, so the total wait can approach twice
    // startFristMs.
    const QDeadlineTimer frist(startFristMs);
    while (!frist.hasExpired()) {
        if (prozess->state() == QProcess::NotRunning)
            return false;
        // sende returns nullopt when there is no answer, and nullopt compares unequal to "bereit".
        // The mount must also be visible before the drive counts as ready.
        if (QFile::exists(socket()) && sende("status") == QByteArray("bereit") && eingehaengt(ziel()))
            return true;
        // Acts as a 50 ms pause that ends early if the child exits; the next pass then sees
        // NotRunning.
        prozess->waitForFinished(50);
    }
    return false;
}

// Returns true only when the drive ended by itself within the limit, with exit code 0, and left no
// mount behind.
bool Einhaengung::stoppe()
{
    if (!prozess)
        return true;
    bool sauber = true;
    if (prozess->state() != QProcess::NotRunning) {
        // The reply is ignored; only how the process exits matters.
        sende("stopp");
        if (!prozess->waitForFinished(stoppFristMs)) {
            sauber = false;
            prozess->kill();
            prozess->waitForFinished(stoppFristMs);
        }
    }
    sauber = sauber && prozess->exitStatus() == QProcess::NormalExit && prozess->exitCode() == 0;
    prozess.reset();
    // A mount still present once the process is gone counts as unclean and is detached.
    if (eingehaengt(ziel())) {
        sauber = false;
        loese(ziel());
    }
    return sauber;
}

void Einhaengung::toete()
{
    if (!prozess)
        return;
    prozess->kill();
    prozess->waitForFinished(stoppFristMs);
    prozess.reset();
}

// Each call opens a fresh connection and sends one newline-terminated line. The answer is the
// first line without its newline, so "bereit\nmehr" gives "bereit".
std::optional<QByteArray> Einhaengung::sende(const QByteArray &befehl) const
{
    QLocalSocket verbindung;
    verbindung.connectToServer(socket());
    if (!verbindung.waitForConnected(2000))
        return std::nullopt;
    verbindung.write(befehl + '\n');
    if (!verbindung.waitForBytesWritten(2000))
        return std::nullopt;
    QByteArray antwort;
    const QDeadlineTimer frist(stoppFristMs);
    while (!antwort.contains('\n') && !frist.hasExpired()) {
        // Stops early when the wait times out and nothing is pending, for example after the server
        // closes the connection.
        if (!verbindung.waitForReadyRead(int(frist.remainingTime())) && verbindung.bytesAvailable() == 0)
            break;
        antwort += verbindung.readAll();
    }
    if (!antwort.contains('\n'))
        return std::nullopt;
    return antwort.left(antwort.indexOf('\n'));
}

// code stays -1 when the program cannot start or does not exit normally. A program that never
// starts leaves both outputs empty and abgebrochen false.
Einhaengung::Lauf Einhaengung::fuehreAus(const QString &programm, const QStringList &argumente,
                                                      int fristMs)
{
    Lauf lauf;
    QProcess prozess;
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    prozess.setProcessEnvironment(umgebung);
    prozess.start(programm, argumente);
    if (!prozess.waitForStarted(fristMs))
        return lauf;
    // Closing stdin at once gives the child end-of-file, so a program that reads input does not
    // wait for it.
    prozess.closeWriteChannel();
    if (!prozess.waitForFinished(fristMs)) {
        lauf.abgebrochen = true;
        prozess.kill();
        prozess.waitForFinished(fristMs);
    }
    lauf.aus = prozess.readAllStandardOutput();
    lauf.fehler = prozess.readAllStandardError();
    lauf.code = prozess.exitStatus() == QProcess::NormalExit ? prozess.exitCode() : -1;
    return lauf;
}

// Field 4 (zero-based) of each mountinfo line is the mount point. The match is exact, so pfad must
// be in the same absolute form.
bool Einhaengung::eingehaengt(const QString &pfad)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QByteArrayList zeilen = info.readAll().split('\n');
    for (const QByteArray &zeile : zeilen) {
        const QByteArrayList felder = zeile.split(' ');
        if (felder.size() > 4 && entschluessele(felder.at(4)) == pfad)
            return true;
    }
    return false;
}

void Einhaengung::loese(const QString &pfad)
{
    // -u unmounts and -z detaches lazily, which also works when the mount is busy or its FUSE
    // process is dead.
    fuehreAus(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), pfad});
}

bool Einhaengung::speichereToken(const QString &mandant, const QString &token)
{
    QProcess prozess;
    prozess.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("store"), QStringLiteral("--label=quib"), QStringLiteral("service"),
                   Gemeinsam::dienst(), QStringLiteral("account"), mandant});
    if (!prozess.waitForStarted(5000))
        return false;
    // secret-tool store reads the secret from stdin. Closing the channel ends the input.
    prozess.write(token.toUtf8());
    prozess.closeWriteChannel();
    if (!prozess.waitForFinished(10000)) {
        prozess.kill();
        prozess.waitForFinished(5000);
        return false;
    }
    return prozess.exitStatus() == QProcess::NormalExit && prozess.exitCode() == 0;
}

void Einhaengung::entferneToken(const QString &mandant)
{
    // The same service and account attributes as in speichereToken. The result is ignored.
    fuehreAus(QStringLiteral("secret-tool"),
              {QStringLiteral("clear"), QStringLiteral("service"), Gemeinsam::dienst(), QStringLiteral("account"), mandant},
              10000);
}

} // namespace quib::test
