#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace quib {

// Inode numbers of the drive: one per node id, kept in a file so that the
// next process gives each node the number it had, and never one number to
// two nodes. The root node is inode 1. Counts what the kernel holds of each
// number, so a node it forgot can be let go. Used on the event-loop thread
// only.
class Inodetabelle {
public:
    using Nummer = quint64;
    static constexpr Nummer wurzelnummer = 1;
    // Numbers a process may give out beyond what its file says before it
    // must write the file again: a process killed before its next write
    // leaves them unused, so the next one starts after them.
    static constexpr Nummer vorrat = 4096;

    // Without a file, numbers live as long as the process. A file that is
    // missing or unreadable starts the table afresh.
    explicit Inodetabelle(std::optional<QString> datei = std::nullopt);

    // The node's number, given out on first use.
    Nummer nummer(const QString &id);
    // The node's number when it has one already.
    std::optional<Nummer> vorhanden(const QString &id) const;
    // The node id behind a number; none for numbers never given out or let go.
    std::optional<QString> id(Nummer nummer) const;
    // From now on `nummer` stands for `id`: a file written into the inbox
    // keeps the number it was created under once it has become an item. The
    // number the id had until now, if another, stands for nothing any more
    // and is returned, so its kernel entries can be dropped.
    std::optional<Nummer> verbinde(const QString &id, Nummer nummer);

    // The kernel took the number once more (an entry answered).
    void gemeldet(Nummer nummer);
    // The kernel forgot `anzahl` of those; true when it holds none now.
    bool vergessen(Nummer nummer, quint64 anzahl);
    bool imKern(Nummer nummer) const { return imKern_.contains(nummer); }
    // Lets the number go unless the kernel still holds it (the root stays).
    // It is never given out again.
    void loese(Nummer nummer);
    qsizetype groesse() const { return nachNummer_.size(); }
    // Lets go every number the kernel does not hold whose node `bleibt`
    // does not keep (files still being written stay): nodes that went while
    // no process watched.
    void raeumeAuf(const std::function<bool(const QString &)> &bleibt);

    // True when numbers changed since the last write.
    bool geaendert() const { return geaendert_; }
    // Writes the numbers (but those of files still being written) and the
    // next free one to the file, atomically; false when that fails.
    bool speichere();

    // Ids of files still being written; never kept beyond the process.
    static bool istVorlaeufig(const QString &id);

private:
    void lade();

    std::optional<QString> datei_;
    QHash<QString, Nummer> nachId_;
    QHash<Nummer, QString> nachNummer_;
    QHash<Nummer, quint64> imKern_;
    Nummer naechste_ = wurzelnummer + 1;
    // The first number the file does not cover yet.
    Nummer grenze_ = wurzelnummer + 1;
    bool geaendert_ = false;
};

} // namespace quib
