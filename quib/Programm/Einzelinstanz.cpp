/*
 * Keeps one quib per user: werdeErste takes a lock file in a private runtime folder, and only then
 * can lausche open a user-only local socket there. A later process calls uebergib, which sends one
 * message and waits for the reply "ok\n". The message is a 4-byte big-endian length followed by a
 * body of NUL-separated UTF-8 fields, the first of which names the request. The receiver drops
 * peers of another user, buffers each connection's bytes in puffer_ until the whole message is
 * there, decodes it, replies, and emits auftragErhalten.
 */
#include "Programm/Einzelinstanz.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

// These words are the first field of every body; kodiere and dekodiere must use the same ones.
const QByteArray zeigenWort = "zeigen";
const QByteArray adresseWort = "adresse";
const QByteArray sendenWort = "senden";

// A connection that has not sent its whole message by then is dropped.
constexpr int lesefristMs = 5000;

// The peer's user id; none when the system does not tell.
std::optional<uid_t> gegenueber(qintptr fd)
{
    ucred cred{};
    socklen_t laenge = sizeof cred;
    // Linux peer credentials. A failed call or a short answer gives none, and the caller then
    // drops the peer.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &laenge) != 0 || laenge != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

} // namespace

QString Einzelinstanz::standardOrdner()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/quib");
}

Einzelinstanz::Einzelinstanz(QString ordner) : ordner_(std::move(ordner))
{
    connect(&server_, &QLocalServer::newConnection, this, &Einzelinstanz::nimmVerbindung);
}

Einzelinstanz::~Einzelinstanz()
{
    server_.close();
}

QString Einzelinstanz::socketpfad() const
{
    return ordner_ + QStringLiteral("/quib.sock");
}

bool Einzelinstanz::sichereOrdner() const
{
    const QByteArray pfad = QFile::encodeName(ordner_);
    ::mkdir(pfad.constData(), 0700); // an existing folder is checked below
    struct stat st{};
    // lstat does not follow links, so a symlink fails S_ISDIR. A folder owned by another user is
    // refused too.
    if (::lstat(pfad.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Looser or stricter modes are reset to 0700; the folder is refused only if chmod fails.
    if ((st.st_mode & 0777) != 0700 && ::chmod(pfad.constData(), 0700) != 0)
        return false;
    return true;
}

bool Einzelinstanz::werdeErste()
{
    if (!sichereOrdner())
        return false;
    auto sperre = std::make_unique<QLockFile>(ordner_ + QStringLiteral("/quib.lock"));
    // A lock whose process is gone counts as stale at once; a live one never.
    sperre->setStaleLockTime(0);
    // A timeout of 0 means no waiting: a second process gets false at once while the first lives.
    if (!sperre->tryLock(0))
        return false;
    // The lock is held for this object's lifetime; lausche refuses to run without it.
    sperre_ = std::move(sperre);
    return true;
}

bool Einzelinstanz::lausche()
{
    if (!sperre_)
        return false;
    // Holding the lock, a socket file left there belongs to a crashed process.
    QLocalServer::removeServer(socketpfad());
    // Restricts the socket file to the current user, in addition to the uid check on each
    // connection.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(socketpfad());
}

QByteArray Einzelinstanz::kodiere(const Auftrag &auftrag)
{
    QByteArray inhalt;
    switch (auftrag.art) {
    case Auftrag::Art::zeigen:
        inhalt = zeigenWort;
        break;
    case Auftrag::Art::adresse:
        inhalt = adresseWort;
        break;
    case Auftrag::Art::senden:
        inhalt = sendenWort;
        break;
    }
    // Each value gets its own NUL in front of it, e.g. senden with /a and /b becomes
    // "senden\0/a\0/b", and zeigen alone is just "zeigen".
    for (const QString &wert : auftrag.werte) {
        inhalt += '\0';
        inhalt += wert.toUtf8();
    }
    return inhalt;
}

std::optional<Einzelinstanz::Auftrag> Einzelinstanz::dekodiere(const QByteArray &inhalt)
{
    // The size is checked before splitting, so an oversized body costs no work.
    if (inhalt.isEmpty() || inhalt.size() > groesste)
        return std::nullopt;
    // A trailing NUL yields a last empty field, e.g. "adresse\0" gives one empty value, which
    // adresse accepts.
    const QList<QByteArray> teile = inhalt.split('\0');
    Auftrag auftrag;
    if (teile.first() == zeigenWort)
        auftrag.art = Auftrag::Art::zeigen;
    else if (teile.first() == adresseWort)
        auftrag.art = Auftrag::Art::adresse;
    else if (teile.first() == sendenWort)
        auftrag.art = Auftrag::Art::senden;
    else
        return std::nullopt;
    for (qsizetype i = 1; i < teile.size(); ++i) {
        const QString wert = QString::fromUtf8(teile.at(i));
        // fromUtf8 replaces bad bytes, so a body that is not valid UTF-8 does not survive the
        // round trip and is rejected.
        if (wert.toUtf8() != teile.at(i))
            return std::nullopt; // not UTF-8
        auftrag.werte.append(wert);
    }
    // zeigen takes no values and adresse exactly one. senden takes any count of absolute paths,
    // zero included.
    switch (auftrag.art) {
    case Auftrag::Art::zeigen:
        if (!auftrag.werte.isEmpty())
            return std::nullopt;
        break;
    case Auftrag::Art::adresse:
        if (auftrag.werte.size() != 1)
            return std::nullopt;
        break;
    case Auftrag::Art::senden:
        for (const QString &pfad : auftrag.werte)
            if (!QDir::isAbsolutePath(pfad))
                return std::nullopt;
        break;
    }
    return auftrag;
}

void Einzelinstanz::nimmVerbindung()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Removing the entry on destruction means puffer_ never keeps a pointer to a deleted
        // socket.
        connect(socket, &QObject::destroyed, this, [this, socket] { puffer_.remove(socket); });
        const std::optional<uid_t> uid = gegenueber(socket->socketDescriptor());
        // Both an unknown uid and a different user are refused before a single byte is read.
        if (!uid || *uid != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        puffer_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { lies(socket); });
        // Parented to the socket, the timer dies with it. Otherwise the abort disconnects the
        // socket, and deleteLater follows.
        QTimer::singleShot(lesefristMs, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before the readyRead connection was made.
        lies(socket);
    }
}

void Einzelinstanz::lies(QLocalSocket *socket)
{
    auto stelle = puffer_.find(socket);
    if (stelle == puffer_.end())
        return;
    QByteArray &puffer = *stelle;
    // Never more than one length and one message.
    puffer += socket->read(4 + groesste + 1 - puffer.size());
    if (puffer.size() < 4)
        return;
    const quint32 laenge = qFromBigEndian<quint32>(puffer.constData());
    // A zero length, a length over the limit, or more bytes than announced all end the connection.
    if (laenge == 0 || laenge > quint32(groesste) || puffer.size() > qsizetype(4 + laenge)) {
        puffer_.erase(stelle);
        socket->abort();
        return;
    }
    if (puffer.size() < qsizetype(4 + laenge))
        return;
    const std::optional<Auftrag> auftrag = dekodiere(puffer.mid(4));
    // The entry is erased before any reply, so a later readyRead on this socket finds nothing and
    // returns.
    puffer_.erase(stelle);
    if (!auftrag) {
        socket->abort();
        return;
    }
    // The receipt is written and the socket is closed before any handler of auftragErhalten runs.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit auftragErhalten(*auftrag);
}

std::optional<QString> Einzelinstanz::uebergib(const QString &ordner, const Auftrag &auftrag,
                                               std::chrono::milliseconds frist)
{
    const QByteArray inhalt = kodiere(auftrag);
    // Checked before connecting; the receiver would reject a larger body anyway.
    if (inhalt.size() > groesste)
        return QStringLiteral("quib: Zu viele Dateien auf einmal.");
    // Length prefix in the same big-endian layout that lies reads.
    QByteArray nachricht(4, '\0');
    qToBigEndian<quint32>(quint32(inhalt.size()), nachricht.data());
    nachricht += inhalt;

    const QString pfad = ordner + QStringLiteral("/quib.sock");
    const auto ende = std::chrono::steady_clock::now() + frist;
    // Milliseconds left until the one shared deadline, never negative. Every wait below draws from
    // it, so frist bounds the whole hand-over.
    const auto rest = [&] {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now()).count()));
    };
    QLocalSocket socket;
    // The first process may still be starting up and not listen yet.
    for (;;) {
        socket.connectToServer(pfad);
        if (socket.waitForConnected(rest()))
            break;
        if (rest() == 0)
            return QStringLiteral("quib: Das laufende quib nimmt keine Verbindung an.");
        // Retries every 100 ms until the deadline passes.
        QThread::msleep(100);
    }
    socket.write(nachricht);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(rest()))
            return QStringLiteral("quib: Das laufende quib antwortet nicht.");
    QByteArray antwort;
    // Reads in steps of at most 16 bytes until a newline, and stops once more than 16 bytes have
    // come, so a peer cannot keep it reading.
    while (!antwort.contains('\n')) {
        if (!socket.waitForReadyRead(rest()))
            return QStringLiteral("quib: Das laufende quib antwortet nicht.");
        antwort += socket.read(16);
        if (antwort.size() > 16)
            break;
    }
    // Anything but exactly "ok\n" counts as refusal, a longer answer included.
    if (antwort != "ok\n")
        return QStringLiteral("quib: Das laufende quib hat die Übergabe abgelehnt.");
    return std::nullopt;
}

} // namespace quib
