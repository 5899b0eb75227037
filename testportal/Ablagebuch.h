#pragma once

// One company's filing on the test portal and its paged change feed.
//
// Every change raises the company's revision. A change marker stands for the
// revision at which it was handed out; the feed since a marker lists the
// documents changed after it and the keys removed after it, and answers with
// the same marker while nothing changed. Page 1 of a
// request takes a snapshot of that list, and the later pages of the same
// request (same marker) are cut from the snapshot, so documents changed
// while a client pages through the feed are neither lost nor doubled: they
// come again with the next marker.

#include "Testportal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <optional>

namespace quib::testportal {

class Ablagebuch {
public:
    // The document's key in the feed: art + ":" + id.
    static QString schluessel(const QString &art, qint64 id);
    // The entry's JSON form (art, id and name always; the rest when present).
    static QJsonObject alsJson(const Testportal::Dokument &dokument);

    // Files the document (id and geaendert already set) or replaces the one
    // with the same art and id.
    void setze(const Testportal::Dokument &dokument);
    bool entferne(const QString &art, qint64 id);
    std::optional<Testportal::Dokument> finde(const QString &art, qint64 id) const;
    QList<Testportal::Dokument> alle() const;
    // The id of a receipt (or else of any document) with that content hash.
    std::optional<qint64> idFuerHash(const QString &sha256) const;

    // One page of the feed as the JSON answer, or none when `seit` is not a
    // marker this filing handed out (or it has expired).
    std::optional<QJsonObject> seite(const std::optional<QString> &seit, int seite, int groesse);
    void verfalleMarken();

private:
    struct Stand {
        Testportal::Dokument dokument;
        qint64 revision = 0;
    };
    struct Lauf {
        QJsonArray eintraege;
        QJsonArray entfernt;
        QString marke;
    };
    using Schluessel = QPair<QString, qint64>;

    QString neueMarke();
    QString behalteMarke(const QString &marke);
    Lauf schnappschuss(const std::optional<QString> &seit, qint64 seitRevision);

    QMap<Schluessel, Stand> dokumente;
    QHash<QString, qint64> entfernt;  // key -> revision of the removal
    qint64 revision = 0;
    QHash<QString, qint64> marken;    // marker -> revision
    QStringList markenFolge;          // oldest first, to bound the table
    QHash<QString, Lauf> laeufe;      // by marker sent ("" = none)
    QStringList laufFolge;
};

} // namespace quib::testportal
