#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace quib {

// The drive's control socket: one command line per connection, one answer
// line back, then the connection closes. Only processes of the same user get
// an answer; a line longer than `maxZeile` or one that does not come within
// a few seconds ends the connection without one.
class Steuerstelle : public QObject {
    Q_OBJECT
public:
    // Takes a command without its line end, gives the answer without one.
    using Befehl = std::function<QCoro::Task<QByteArray>(QByteArray)>;

    static constexpr qsizetype maxZeile = 256;

    explicit Steuerstelle(Befehl befehl, QObject *eltern = nullptr);
    ~Steuerstelle() override;

    // $XDG_RUNTIME_DIR/quib/laufwerk-<mandant>.sock
    static QString pfadFuer(const QString &mandant);

    // True when a live drive answers at `pfad`: the company has its drive.
    static bool belegt(const QString &pfad);

    // Creates the folder (0700, ours), removes a leftover socket and
    // listens; a German reason when that fails.
    std::optional<QString> lausche(const QString &pfad);
    // Stops listening and removes the socket file.
    void schliesse();

private:
    void neueVerbindung();
    QCoro::Task<void> bediene(QLocalSocket *verbindung);

    Befehl befehl_;
    std::unique_ptr<QLocalServer> server_;
    QString pfad_;
};

} // namespace quib
