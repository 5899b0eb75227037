#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QLocalSocket;

namespace quib {

// One quib per user session. The first process holds a lock file and listens
// on a local socket in the user's runtime folder; a later one hands its
// request over in one bounded message and ends. Only processes of the same
// user are heard.
class Einzelinstanz : public QObject {
    Q_OBJECT

public:
    // What a second process hands over.
    struct Auftrag {
        enum class Art { zeigen, adresse, senden };
        Art art = Art::zeigen;
        QStringList werte; // the raw callback text, or the files' absolute paths
        bool operator==(const Auftrag &) const = default;
    };

    // The largest message either side accepts, in bytes.
    static constexpr qsizetype groesste = 1024 * 1024;

    // $XDG_RUNTIME_DIR/quib.
    static QString standardOrdner();

    explicit Einzelinstanz(QString ordner);
    ~Einzelinstanz() override;

    // Takes the lock: true for the first process. A lock left by a process
    // that is gone is taken over. False also when the folder is unsafe.
    bool werdeErste();
    // Listens for hand-overs, replacing the socket of a crashed process.
    bool lausche();

    // Hands the request to the first process and waits for its receipt;
    // none when it arrived, else a text for the user.
    static std::optional<QString> uebergib(const QString &ordner, const Auftrag &auftrag,
                                           std::chrono::milliseconds frist = std::chrono::seconds(5));

    static QByteArray kodiere(const Auftrag &auftrag);
    // None for anything that is not exactly one well-formed message body.
    static std::optional<Auftrag> dekodiere(const QByteArray &inhalt);

    QString socketpfad() const;

signals:
    void auftragErhalten(const quib::Einzelinstanz::Auftrag &auftrag);

private:
    void nimmVerbindung();
    void lies(QLocalSocket *socket);
    // The folder exists, is ours, is no link and is private to us.
    bool sichereOrdner() const;

    QString ordner_;
    std::unique_ptr<QLockFile> sperre_;
    QLocalServer server_;
    QHash<QLocalSocket *, QByteArray> puffer_;
};

} // namespace quib
