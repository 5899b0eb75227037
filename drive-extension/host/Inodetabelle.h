#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace quib {

// Inode numbers of the drive: one per node id for the life of the process, so
// a rebuilt tree keeps every number. The root node is inode 1. Used on the
// event-loop thread only.
class Inodetabelle {
public:
    using Nummer = quint64;
    static constexpr Nummer wurzelnummer = 1;

    Inodetabelle();

    // The node's number, given out on first use.
    Nummer nummer(const QString &id);
    // The node's number when it has one already.
    std::optional<Nummer> vorhanden(const QString &id) const;
    // The node id behind a number; none for numbers never given out.
    std::optional<QString> id(Nummer nummer) const;
    // From now on `nummer` stands for `id`: a file written into the inbox
    // keeps the number it was created under once it has become an item.
    void verbinde(const QString &id, Nummer nummer);

private:
    QHash<QString, Nummer> nachId_;
    QHash<Nummer, QString> nachNummer_;
    Nummer naechste_ = wurzelnummer + 1;
};

} // namespace quib
