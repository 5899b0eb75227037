#pragma once

#include "ablage/AblageEintrag.h"
#include "ablage/Ablagebaum.h"
#include "ablage/Knoten.h"
#include "upload/PortalClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace quib {

// The drive's filing of one company: the portal's documents, the feed's change
// marker, the tree built from them and the inbox, and a rebuild counter. It
// keeps a cache file in the shared container so a new drive process shows the
// last known tree before any request. Lives on the event-loop thread and must
// outlive the operations it runs; interleaving happens only at co_await.
class Ablagestand {
public:
    // Reads the company's access token; Gemeinsam::liesToken unless given.
    using Tokenquelle = std::function<std::optional<QString>(const QString &mandant)>;
    using Eingangsdatei = Ablagebaum::Eingangsdatei;

    // The cache file's content: {"eintraege": [...], "marke": "..."}.
    struct Gespeichert {
        QList<AblageEintrag> eintraege;
        std::optional<QString> marke;

        // Strict: an object with an array "eintraege" of entries and a
        // "marke" that is text, null or missing; DekodierFehler otherwise.
        static Gespeichert ausJson(const QByteArray &text);
        // Compact JSON; "marke" only when there is one.
        QByteArray alsJson() const;
    };

    // What a rebuild changed: nodes new or different, ids gone.
    struct Aenderung {
        QList<Knoten> geaendert;
        QStringList entfernt;
    };

    // At most this many feed pages per refresh; a 410 restarts the feed at
    // most this often per refresh.
    static constexpr qint64 maxSeiten = 10000;
    static constexpr int maxNeustarts = 1;

    // Loads the cache file (a corrupt or foreign one is moved aside and the
    // state starts empty) and builds the first tree. Never fails.
    Ablagestand(QString mandant, std::unique_ptr<PortalClient> portal, Tokenquelle tokenquelle = {});
    ~Ablagestand();
    Ablagestand(const Ablagestand &) = delete;
    Ablagestand &operator=(const Ablagestand &) = delete;

    const QString &mandant() const { return mandant_; }
    PortalClient &portal() const { return *portal_; }
    // Keyed by the entry's `schluessel` in composed form.
    const QHash<QString, AblageEintrag> &eintraege() const { return eintraege_; }
    const std::optional<QString> &marke() const { return marke_; }
    // The tree by node id, the root node "wurzel" included.
    const QHash<QString, Knoten> &knoten() const { return knoten_; }
    qint64 zaehler() const { return zaehler_; }

    // Reads the feed since the marker (all of it without one), rebuilds the
    // tree, writes the cache and returns the change against the tree found at
    // the start. Throws LaufwerkFehler (nichtAngemeldet without token or on
    // 401/403; nichtErreichbar on any other portal failure, a second 410 or
    // a feed beyond maxSeiten) or passes another failure on unchanged; a
    // failed refresh changes nothing.
    QCoro::Task<Aenderung> aktualisiere();

    // Rebuilds the tree from the entries held and the inbox as it is now; no
    // network, no cache write.
    Aenderung eingangNeu();

    // The company's access token; none when the keyring holds none.
    std::optional<QString> token() const;
    // The same, read on a worker thread: a keyring that is slow to answer
    // holds up no other request of the drive meanwhile.
    QCoro::Task<std::optional<QString>> holeToken() const;

    // The files waiting in the company's inbox as (node id, name): regular
    // files whose name does not begin with "." and is valid UTF-8, in
    // listing order; "neu:" + the name up to the first "__" (or the whole
    // name), and the name after it (or the whole name).
    static QList<Eingangsdatei> eingangsdateien(const QString &mandant);
    // The path of the first inbox file, in listing order, whose node id is
    // `id`; none when there is none or the inbox cannot be listed.
    static std::optional<QString> eingangsdatei(const QString &mandant, const QString &id);

    // The root node every tree carries.
    static Knoten wurzelknoten();

private:
    void baue();
    void ladeCache();
    static Aenderung vergleiche(const QHash<QString, Knoten> &alt, const QHash<QString, Knoten> &neu);

    QString mandant_;
    std::unique_ptr<PortalClient> portal_;
    Tokenquelle tokenquelle_;
    QHash<QString, AblageEintrag> eintraege_;
    std::optional<QString> marke_;
    QHash<QString, Knoten> knoten_;
    qint64 zaehler_ = 0;
    // Writes the cache file away from the event loop, one write at a time,
    // in the order the refreshes finished.
    std::unique_ptr<QThreadPool> schreiber_;
    // Asks the keyring away from the event loop.
    std::unique_ptr<QThreadPool> leser_;
};

} // namespace quib
