/*
 * Accepts loopback connections and buffers each socket's bytes until a whole request (head plus
 * Content-Length body) has arrived. It then records that request and answers once, as the current
 * Antwort says. Endless mode keeps refilling the socket as written bytes drain, and counts what it
 * pushed.
 */
#include "hilfen/RoherServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace quib::test {

namespace {
const char *const eingangPuffer = "quib_eingang";
}

RoherServer::RoherServer()
{
    // Port 0 lets the system choose a free port, which port() then reports.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("RoherServer: listen failed");
    connect(&server_, &QTcpServer::newConnection, this, &RoherServer::neueVerbindung);
}

RoherServer::~RoherServer() = default;

void RoherServer::antworte(Antwort antwort)
{
    antwort_ = std::move(antwort);
}

QByteArray RoherServer::http(int status, const QByteArray &body, const QList<QByteArray> &kopfzeilen)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    for (const QByteArray &zeile : kopfzeilen)
        text += zeile + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return text;
}

QUrl RoherServer::basis() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port()));
}

quint16 RoherServer::port() const
{
    return server_.serverPort();
}

void RoherServer::neueVerbindung()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // Parenting ties each socket to the server's lifetime; a disconnected socket deletes
        // itself sooner.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { lies(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void RoherServer::lies(QTcpSocket *socket)
{
    // Bytes arrive in pieces, so the buffer grows across readyRead calls and is kept on the socket
    // itself.
    QByteArray puffer = socket->property(eingangPuffer).toByteArray() + socket->readAll();
    socket->setProperty(eingangPuffer, puffer);
    const qsizetype kopfende = puffer.indexOf("\r\n\r\n");
    // Once a connection is answered, later bytes are only buffered and get no second answer.
    if (kopfende < 0 || socket->property("quib_beantwortet").toBool())
        return;
    qsizetype laenge = 0;
    for (const QByteArray &zeile : puffer.left(kopfende).split('\n')) {
        if (zeile.toLower().startsWith("content-length:"))
            laenge = zeile.mid(15).trimmed().toLongLong();
    }
    // For example, a head ending at offset 100 with Content-Length 20 needs 124 bytes before the
    // request counts as complete.
    if (puffer.size() < kopfende + 4 + laenge)
        return;
    anfragen_.append(puffer.left(kopfende + 4 + laenge));
    socket->setProperty("quib_beantwortet", true);

    switch (antwort_.art) {
    case Art::schweigen:
        return;
    case Art::offen:
        socket->write(antwort_.antwort);
        return;
    case Art::einmal:
        socket->write(antwort_.antwort);
        socket->disconnectFromHost();
        return;
    case Art::endlos:
        socket->write(antwort_.antwort);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { schreibeNach(socket); });
        schreibeNach(socket);
        return;
    }
}

void RoherServer::schreibeNach(QTcpSocket *socket)
{
    // Keep only a little in flight so the peer's reading sets the pace.
    while (socket->bytesToWrite() < 4 * antwort_.nachschub.size() && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(antwort_.nachschub);
        nachgeschoben_ += antwort_.nachschub.size();
    }
}

} // namespace quib::test
