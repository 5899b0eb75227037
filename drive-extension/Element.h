#pragma once

#include "ablage/Knoten.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quib {

// One item of the drive: a read-only view of one tree node (a copy, so it does
// not change when the tree is rebuilt). Every property is computed from it.
class Element {
public:
    // The containers the host asks for besides the tree's own nodes. None of
    // them can be a node id: those are fixed folder names, kind:number,
    // folder paths with "/", "offen:" or "neu:" ids.
    static inline const QString wurzelbehaelter = QStringLiteral(".wurzel");
    static inline const QString papierkorb = QStringLiteral(".papierkorb");
    static inline const QString arbeitsmenge = QStringLiteral(".arbeitsmenge");

    // Capability bits.
    static constexpr int erlaubtLesen = 1;
    static constexpr int erlaubtSchreiben = 2;

    // A content version and a metadata version, compared as bytes.
    struct Version {
        QByteArray inhalt;
        QByteArray metadaten;
        bool operator==(const Version &) const = default;
    };

    explicit Element(Knoten knoten);

    const Knoten &knoten() const { return knoten_; }

    // wurzelbehaelter for the node "wurzel", else the node id.
    QString itemIdentifier() const;
    // wurzelbehaelter when the parent is "wurzel", else the parent id.
    QString parentItemIdentifier() const;
    QString filename() const;
    // A MIME type name: "inode/directory" for folders, else the type the MIME
    // database gives for the name's extension, "application/octet-stream"
    // when it gives none (or one that is no kind of file content).
    QString contentType() const;
    // Reading and writing for "eingang" (adding items to it), reading only
    // for every other node.
    int capabilities() const;
    // The entry's size, when the node has an entry with one that a document
    // can have: a negative size or one beyond groessteGroesse is none, so
    // the host neither hands the kernel a size it refuses nor one that
    // stays wrong after the file was fetched.
    std::optional<qint64> documentSize() const;
    static constexpr qint64 groessteGroesse = qint64(1) << 40; // 1 TiB
    // inhalt = the entry's digest, else the node's version; metadaten =
    // version + name + zeit.
    Version itemVersion() const;
    // From the entry's `geaendert`, else the node's `zeit`; start() when there
    // is none or it does not read as a full date and time with zone.
    QDateTime contentModificationDate() const;
    QDateTime creationDate() const;

    // The date of every item without a readable time: the clock's time the
    // first time it is asked for, the same for the rest of the process.
    static QDateTime start();

    // Reads yyyy-MM-ddTHH:mm:ss followed by "Z" or ±HH:MM and nothing else
    // (no fraction, no missing parts, no other spelling); the instant in UTC.
    static std::optional<QDateTime> liesZeit(const QString &text);

private:
    Knoten knoten_;
};

} // namespace quib
