/*
 * Serves the drive's control socket. lausche sets up a private folder for the socket, refuses to
 * start when a live peer already answers there, removes a leftover socket file and listens. Each
 * new connection is checked for the peer's user id and then handed to the bediene coroutine.
 * bediene reads one line within a deadline, awaits the stored command function and writes its
 * answer back before closing. schliesse stops the server and deletes the socket file, and the
 * destructor calls it too; bediene watches the connection and the Steuerstelle through QPointers,
 * so it stops without touching either if one is deleted while it waits.
 */
#include "host/Steuerstelle.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroLocalSocket>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

// One deadline covers the whole line, not each read: bediene creates its timer once per
// connection, so a peer trickling in bytes still runs out after 5000 ms in total.
constexpr int zeilenFristMs = 5000;

bool vomSelbenNutzer(const QLocalSocket &verbindung)
{
    ucred partner{};
    socklen_t laenge = sizeof partner;
    // SO_PEERCRED yields the uid of the connecting process; when it cannot be read, the peer
    // counts as a different user and is turned away.
    if (::getsockopt(int(verbindung.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &partner, &laenge) != 0)
        return false;
    return partner.uid == ::geteuid();
}

// The folder of the socket: ours and closed to everybody else.
std::optional<QString> richteOrdnerEin(const QString &ordner)
{
    const QByteArray pfad = QFile::encodeName(ordner);
    // EEXIST is accepted so that a folder from an earlier run is reused; the checks below then
    // decide whether it may be used.
    if (::mkdir(pfad.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Der Ordner der Steuerung lässt sich nicht anlegen.");
    struct stat info {};
    // lstat does not follow links, so a symlink placed where the folder should be fails the
    // S_ISDIR test instead of being used.
    if (::lstat(pfad.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QStringLiteral("Der Ordner der Steuerung gehört nicht diesem Nutzer.");
    // Only the permission bits are compared: a folder at 0755, for example, differs from 0700 and
    // is narrowed with chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(pfad.constData(), 0700) != 0)
        return QStringLiteral("Der Ordner der Steuerung lässt sich nicht schützen.");
    return std::nullopt;
}

} // namespace

Steuerstelle::Steuerstelle(Befehl befehl, QObject *eltern)
    : QObject(eltern), befehl_(std::move(befehl))
{
}

Steuerstelle::~Steuerstelle()
{
    schliesse();
}

QString Steuerstelle::pfadFuer(const QString &mandant)
{
    QString laufzeit = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return laufzeit + QStringLiteral("/quib/laufwerk-") + mandant + QStringLiteral(".sock");
}

bool Steuerstelle::belegt(const QString &pfad)
{
    QLocalSocket probe;
    probe.connectToServer(pfad);
    // A socket file left without a listener refuses the connection at once, so this returns false;
    // only a running process that accepts within 1000 ms counts as occupying the path.
    return probe.waitForConnected(1000);
}

std::optional<QString> Steuerstelle::lausche(const QString &pfad)
{
    if (auto fehler = richteOrdnerEin(QFileInfo(pfad).absolutePath()))
        return fehler;
    // A socket file left by a drive that died.
    if (belegt(pfad))
        return QStringLiteral("Für diese Firma läuft schon ein Laufwerk.");
    // Reached only after belegt found no live peer. Removing the stale file here keeps listen from
    // failing because the path already exists.
    QLocalServer::removeServer(pfad);
    server_ = std::make_unique<QLocalServer>();
    // Restricts the socket file to its owner; neueVerbindung still checks each peer's uid on top
    // of this.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &Steuerstelle::neueVerbindung);
    if (!server_->listen(pfad)) {
        server_.reset();
        return QStringLiteral("Die Steuerung lässt sich nicht öffnen.");
    }
    // pfad_ is set only after a successful listen, and schliesse returns early without a server,
    // so it never removes a path this object did not listen on.
    pfad_ = pfad;
    return std::nullopt;
}

void Steuerstelle::schliesse()
{
    if (!server_)
        return;
    server_->close();
    server_.reset();
    // Removed after close so the socket file does not outlive the server.
    QLocalServer::removeServer(pfad_);
}

void Steuerstelle::neueVerbindung()
{
    // Drains every pending connection in one signal. server_ is rechecked each round because
    // bediene runs synchronously until its first suspension.
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket *verbindung = server_->nextPendingConnection();
        // As children of this object, connections that are still open are deleted together with
        // the Steuerstelle.
        verbindung->setParent(this);
        if (!vomSelbenNutzer(*verbindung)) {
            verbindung->abort();
            verbindung->deleteLater();
            continue;
        }
        // The returned task is not awaited; it keeps running on its own and cleans up its
        // connection itself.
        bediene(verbindung);
    }
}

QCoro::Task<void> Steuerstelle::bediene(QLocalSocket *roh)
{
    QPointer<QLocalSocket> verbindung(roh);
    QPointer<Steuerstelle> selbst(this);
    QByteArray zeile;
    const QDeadlineTimer frist(zeilenFristMs);
    bool vollstaendig = false;
    while (verbindung) {
        // Data that arrived together with the connection is read before any wait, so a complete
        // line needs no wait at all.
        zeile += verbindung->readAll();
        const qsizetype ende = zeile.indexOf('\n');
        if (ende >= 0) {
            zeile.truncate(ende);
            // The newline and anything after it are dropped. A line of exactly maxZeile (256)
            // bytes is accepted, while 257 bytes leaves vollstaendig false.
            vollstaendig = zeile.size() <= maxZeile;
            break;
        }
        // Without a newline yet, stopping once the buffer passes maxZeile keeps a peer from
        // growing it without bound.
        if (zeile.size() > maxZeile || frist.hasExpired()
            || verbindung->state() != QLocalSocket::ConnectedState)
            break;
        // Waits only for the time the single deadline has left, not for a fresh 5000 ms.
        const bool bereit = co_await qCoro(verbindung.data()).waitForReadyRead(int(frist.remainingTime()));
        // A failed wait with bytes still buffered loops once more, so those bytes are read instead
        // of being lost.
        if (!bereit && verbindung && verbindung->bytesAvailable() == 0)
            break;
    }
    // No answer is sent when the line was incomplete or too long, the peer went away, or the
    // Steuerstelle was deleted during a wait.
    if (!vollstaendig || !verbindung || !selbst) {
        if (verbindung) {
            verbindung->abort();
            verbindung->deleteLater();
        }
        co_return;
    }
    // Accepts CRLF line ends as well as LF.
    if (zeile.endsWith('\r'))
        zeile.chop(1);
    // Called through selbst, which the check above confirmed is still alive. The connection may
    // vanish while this await is pending, which the next line checks.
    const QByteArray antwort = co_await selbst->befehl_(zeile);
    if (!verbindung)
        co_return;
    verbindung->write(antwort + '\n');
    // Out before a "stopp" ends the process.
    verbindung->flush();
    // The connection deletes itself once the peer has gone, even when the disconnect completes
    // later in the event loop.
    connect(verbindung.data(), &QLocalSocket::disconnected, verbindung.data(), &QObject::deleteLater);
    verbindung->disconnectFromServer();
    // Covers the case where disconnectFromServer finished at once, so the socket is already
    // unconnected.
    if (verbindung && verbindung->state() == QLocalSocket::UnconnectedState)
        verbindung->deleteLater();
}

} // namespace quib
