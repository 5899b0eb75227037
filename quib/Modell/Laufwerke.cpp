/*
 * Keeps a JSON registry of drives in the data folder and controls one drive process per company
 * through a local socket per company. fuegeHinzu and entferne read the registry with alle, change
 * the list in memory and write it whole with schreibe. fuegeHinzu picks a mount point with
 * freierOrt and launches the process with starte; entferne stops it over the socket and unmounts
 * with fusermount3. Every socket exchange goes through frage, and mount state comes from
 * /proc/self/mountinfo.
 */
#include "Modell/Laufwerke.h"

#include "ablage/Pfadname.h"
#include "upload/Firma.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSaveFile>

#include <QCoroLocalSocket>
#include <QCoroProcess>

#include <sys/socket.h>
#include <unistd.h>

namespace quib {

namespace {

// An answer whose newline is not within the first 4097 bytes counts as no answer.
constexpr qsizetype maxAntwort = 4096;
constexpr int maxNummer = 1000;

// Mount points in /proc/self/mountinfo escape blanks, tabs, line ends and
// backslashes as octal numbers.
QByteArray entschluesselt(const QByteArray &feld)
{
    // Example: "/home/a/quib\040Laufwerk" becomes "/home/a/quib Laufwerk"; a backslash not
    // followed by three octal digits is copied as it is.
    QByteArray aus;
    aus.reserve(feld.size());
    for (qsizetype i = 0; i < feld.size(); ++i) {
        if (feld.at(i) == '\\' && i + 3 < feld.size()) {
            bool ok = false;
            const int wert = feld.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                aus.append(char(wert));
                i += 3;
                continue;
            }
        }
        aus.append(feld.at(i));
    }
    return aus;
}

// The peer of a local socket is a process of this user.
bool vonUns(const QLocalSocket &socket)
{
    // SO_PEERCRED gives the credentials of the process at the other end; a failing getsockopt
    // counts as not ours.
    struct ucred wer {};
    socklen_t laenge = sizeof wer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &wer, &laenge) == 0
        && wer.uid == ::getuid();
}

// Free for a mount point: missing, or an empty folder.
bool frei(const QString &pfad)
{
    // A dangling symbolic link does not exist for QFileInfo yet is no free place, and a link to a
    // folder is refused as well; hidden and system entries count as content.
    const QFileInfo info(pfad);
    if (!info.exists() && !info.isSymLink())
        return true;
    return info.isDir() && !info.isSymLink() && QDir(pfad).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

Laufwerke::Orte Laufwerke::standardOrte(const QString &daten)
{
    return {daten, QDir::homePath() + QStringLiteral("/quib Laufwerk"), qEnvironmentVariable("XDG_RUNTIME_DIR"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/quib-laufwerk")};
}

Laufwerke::Laufwerke(Orte orte, std::chrono::milliseconds antwortfrist)
    : orte_(std::move(orte)), antwortfrist_(antwortfrist)
{
}

QString Laufwerke::registerdatei() const
{
    return orte_.daten + QStringLiteral("/laufwerke.json");
}

QString Laufwerke::socketpfad(const QString &mandant) const
{
    return orte_.laufzeit + QStringLiteral("/quib/laufwerk-") + mandant + QStringLiteral(".sock");
}

std::optional<QList<Laufwerke::Domaene>> Laufwerke::alle() const
{
    QFile datei(registerdatei());
    // A missing registry is an empty list; one that exists but cannot be opened or holds no array
    // is none.
    if (!datei.exists())
        return QList<Domaene>{};
    if (!datei.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 1 MiB is read; a longer file is cut off, fails to parse and so reads as none.
    const QJsonDocument dokument = QJsonDocument::fromJson(datei.read(1024 * 1024));
    if (!dokument.isArray())
        return std::nullopt;
    QList<Domaene> liste;
    for (const QJsonValue &wert : dokument.array()) {
        const QJsonObject o = wert.toObject();
        Domaene d{o.value(QLatin1String("mandant")).toString(), o.value(QLatin1String("name")).toString(),
                  o.value(QLatin1String("ziel")).toString()};
        // Only what this program wrote: a safe mandant and an absolute place.
        if (!Pfadname::istSicher(d.mandant) || !QDir::isAbsolutePath(d.ziel))
            continue;
        liste.append(d);
    }
    return liste;
}

bool Laufwerke::schreibe(const QList<Domaene> &domaenen) const
{
    QJsonArray liste;
    for (const Domaene &d : domaenen)
        liste.append(QJsonObject{{QStringLiteral("mandant"), d.mandant},
                                 {QStringLiteral("name"), d.name},
                                 {QStringLiteral("ziel"), d.ziel}});
    // The data folder is made first; QSaveFile replaces the registry only on commit, so a failed
    // write leaves the old list.
    if (!QDir().mkpath(orte_.daten))
        return false;
    QSaveFile datei(registerdatei());
    if (!datei.open(QIODevice::WriteOnly))
        return false;
    datei.write(QJsonDocument(liste).toJson(QJsonDocument::Compact));
    return datei.commit();
}

QString Laufwerke::freierOrt(const QString &name, const QList<Domaene> &domaenen) const
{
    // Named as the company's folder is; a drive registered under an older
    // rule keeps the mount point its registry entry names.
    const QString sicher = Pfadname::sicher(Firma::ordnerbasis(name));
    // n = 1 takes the safe name itself, later tries the numbered form; a candidate is taken only
    // when no registered drive names it and it is missing or an empty folder. After maxNummer
    // tries the result is empty.
    for (int n = 1; n <= maxNummer; ++n) {
        const QString kandidat
            = orte_.wurzel + u'/' + (n == 1 ? sicher : Pfadname::mitNummer(sicher, n, true));
        const bool vergeben = std::any_of(domaenen.begin(), domaenen.end(),
                                          [&](const Domaene &d) { return d.ziel == kandidat; });
        if (!vergeben && frei(kandidat))
            return kandidat;
    }
    return {};
}

bool Laufwerke::starte(const Domaene &d) const
{
    // A mount left by a crash is the drive program's to clear.
    if (!istEingehaengt(d.ziel) && (!QDir().mkpath(d.ziel) || !frei(d.ziel)))
        return false;
    // Detached, and holding none of our standard streams open.
    QProcess prozess;
    prozess.setProgram(orte_.programm);
    prozess.setArguments({QStringLiteral("--mandant"), d.mandant, QStringLiteral("--ziel"), d.ziel});
    prozess.setStandardInputFile(QProcess::nullDevice());
    prozess.setStandardOutputFile(QProcess::nullDevice());
    prozess.setStandardErrorFile(QProcess::nullDevice());
    return prozess.startDetached();
}

QCoro::Task<bool> Laufwerke::fuegeHinzu(QString mandant, QString name)
{
    if (!Pfadname::istSicher(mandant))
        co_return false;
    // An unreadable registry counts as empty here, so the write below stores a list holding only
    // the new drive.
    std::optional<QList<Domaene>> liste = alle();
    if (!liste)
        liste = QList<Domaene>{};
    for (const Domaene &d : *liste) {
        // A drive already registered is not added twice: it counts as done when it answers
        // "bereit", otherwise its process is started again at its registered place.
        if (d.mandant == mandant) {
            const bool an = co_await istAn(mandant);
            co_return an || starte(d);
        }
    }
    const QString ziel = freierOrt(name, *liste);
    if (ziel.isEmpty())
        co_return false;
    const Domaene neu{mandant, name, ziel};
    liste->append(neu);
    if (!schreibe(*liste))
        co_return false;
    co_return starte(neu);
}

QCoro::Task<bool> Laufwerke::entferne(QString mandant)
{
    std::optional<QList<Domaene>> liste = alle();
    if (!liste)
        co_return false;
    // Only the first entry for the mandant is removed; a missing entry, or an unreadable registry,
    // gives false.
    const auto it = std::find_if(liste->begin(), liste->end(), [&](const Domaene &d) { return d.mandant == mandant; });
    if (it == liste->end())
        co_return false;
    const Domaene d = *it;
    liste->erase(it);
    const QByteArray stopp("stopp");
    // The answer to "stopp" is not checked; whether the mount is gone is asked of mountinfo
    // instead.
    co_await frage(mandant, stopp);
    if (istEingehaengt(d.ziel)) {
        // A plain unmount first; when it fails, a lazy one detaches the mount even while it is
        // busy or stale.
        const bool aus = co_await haengeAus(d.ziel, false);
        if (!aus)
            co_await haengeAus(d.ziel, true);
    }
    // Only an empty mount point goes; anything in it stays the user's.
    QDir().rmdir(d.ziel);
    // The registry is written even when unmounting failed; the result reports only the write.
    co_return schreibe(*liste);
}

QCoro::Task<bool> Laufwerke::haengeAus(QString ziel, bool faul)
{
    QProcess prozess;
    QStringList argumente{QStringLiteral("-u")};
    if (faul)
        argumente << QStringLiteral("-z");
    argumente << ziel;
    const bool gestartet = co_await qCoro(prozess).start(QStringLiteral("fusermount3"), argumente);
    if (!gestartet)
        co_return false;
    // Ten seconds at most; after that the process is killed and reaped for up to one more second,
    // blocking the event loop meanwhile.
    const bool fertig = co_await qCoro(prozess).waitForFinished(std::chrono::seconds(10));
    if (!fertig) {
        prozess.kill();
        prozess.waitForFinished(1000);
        co_return false;
    }
    co_return prozess.exitStatus() == QProcess::NormalExit && prozess.exitCode() == 0;
}

QCoro::Task<bool> Laufwerke::melde(QString mandant)
{
    const QByteArray befehl("melde");
    const std::optional<QByteArray> antwort = co_await frage(mandant, befehl);
    co_return antwort.has_value();
}

QCoro::Task<bool> Laufwerke::istAn(QString mandant)
{
    const QByteArray befehl("status");
    const std::optional<QByteArray> antwort = co_await frage(mandant, befehl);
    // Only the exact line "bereit" counts; another answer or none means off.
    co_return antwort == QByteArray("bereit");
}

QCoro::Task<void> Laufwerke::starteFehlende()
{
    const std::optional<QList<Domaene>> liste = alle();
    if (!liste)
        co_return;
    // Drives are asked one after another; each one that is not ready is started without waiting
    // for it or checking the result.
    for (const Domaene &d : *liste) {
        const bool an = co_await istAn(d.mandant);
        if (!an)
            starte(d);
    }
}

QCoro::Task<std::optional<QByteArray>> Laufwerke::frage(QString mandant, QByteArray befehl)
{
    if (!Pfadname::istSicher(mandant))
        co_return std::nullopt;
    QLocalSocket socket;
    // The connect waits up to antwortfrist_, and a separate deadline of the same length covers the
    // answer, so one exchange can take about twice that.
    const bool verbunden = co_await qCoro(socket).connectToServer(socketpfad(mandant), QIODevice::ReadWrite,
                                                                 antwortfrist_);
    if (!verbunden || !vonUns(socket))
        co_return std::nullopt;
    socket.write(befehl + '\n');
    QByteArray zeile;
    QDeadlineTimer frist(antwortfrist_);
    // Reads until a newline arrives, the text passes maxAntwort, the peer hangs up or the deadline
    // passes; each read asks only for what keeps the total at maxAntwort + 1 bytes.
    while (!zeile.contains('\n') && zeile.size() <= maxAntwort) {
        if (socket.bytesAvailable() == 0) {
            if (socket.state() != QLocalSocket::ConnectedState || frist.hasExpired())
                break;
            const bool da = co_await qCoro(socket).waitForReadyRead(std::chrono::milliseconds(frist.remainingTime()));
            if (!da)
                break;
        }
        zeile += socket.read(maxAntwort + 1 - zeile.size());
    }
    const qsizetype ende = zeile.indexOf('\n');
    if (ende < 0)
        co_return std::nullopt;
    co_return zeile.left(ende);
}

bool Laufwerke::istEingehaengt(const QString &pfad)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QByteArray gesucht = QFile::encodeName(QDir::cleanPath(pfad));
    const QList<QByteArray> zeilen = info.readAll().split('\n');
    for (const QByteArray &zeile : zeilen) {
        const QList<QByteArray> felder = zeile.split(' ');
        // In mountinfo the fifth field is the mount point; the path was cleaned, so "/a/b/"
        // matches "/a/b". A file that cannot be opened counts as not mounted.
        if (felder.size() > 4 && entschluesselt(felder.at(4)) == gesucht)
            return true;
    }
    return false;
}

} // namespace quib
