#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace quib::test {

// A deliberately crude HTTP peer on 127.0.0.1 for answers no honest portal
// gives: wrong lengths, endless bodies, silence, redirects elsewhere. Each
// connection gets the answer the test set for it; the raw requests are kept.
class RoherServer : public QObject {
    Q_OBJECT

public:
    enum class Art {
        einmal,    // write `antwort`, then close
        offen,     // write `antwort`, keep the connection open and quiet
        endlos,    // write `antwort`, then `nachschub` over and over
        schweigen, // accept and never answer
    };

    struct Antwort {
        Art art = Art::einmal;
        QByteArray antwort;
        QByteArray nachschub;
    };

    RoherServer();
    ~RoherServer() override;

    // The answer for every following connection.
    void antworte(Antwort antwort);
    // Shorthand: a complete HTTP/1.1 answer with status line, headers and body.
    static QByteArray http(int status, const QByteArray &body,
                           const QList<QByteArray> &kopfzeilen = {"Content-Type: application/json"});

    QUrl basis() const; // http://127.0.0.1:<port>/api/v1
    quint16 port() const;
    // Every request received so far, head and body as sent.
    const QList<QByteArray> &anfragen() const { return anfragen_; }
    // Bytes of `nachschub` written in endless mode, over all connections.
    qint64 nachgeschoben() const { return nachgeschoben_; }

private:
    void neueVerbindung();
    void lies(QTcpSocket *socket);
    void schreibeNach(QTcpSocket *socket);

    QTcpServer server_;
    Antwort antwort_;
    QList<QByteArray> anfragen_;
    qint64 nachgeschoben_ = 0;
};

} // namespace quib::test
