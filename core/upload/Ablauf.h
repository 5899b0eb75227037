#pragma once

#include "upload/Eintrag.h"
#include "upload/Firma.h"
#include "upload/Meldung.h"
#include "upload/Stand.h"
#include "upload/Zustand.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quib {

class Portal;
class Warteschlange;

// The upload pipeline. The round hands it one upload source at a time (a
// company's "Upload" folder or its drive inbox, as a Firma whose `ordner` is
// that folder): `sichte` takes the files there into the queue, `ladeHoch`
// sends what is ready to the portal and files the originals into the
// outcome folders. It lives on the event-loop thread; its operations are
// coroutines that interleave only where they wait (the scan's shared wait,
// a portal request, file work on the pipeline's own one-thread pool).
// Apart from these fields it keeps no state: what it knows about a file
// lives in the queue and in the file system. Nothing here throws to callers.
class Ablauf {
public:
    // The company's access token (mandant -> token); none when there is none.
    using TokenQuelle = std::function<std::optional<QString>(const QString &mandant)>;
    // Delivery of user messages.
    using Melder = std::function<void(const Meldung &)>;
    // Seconds since 1970.
    using Uhr = std::function<double()>;

    // File names never taken, compared with the lower-cased name.
    static const QStringList uebersprungen;
    // Extensions of unfinished downloads, compared in lower case.
    static const QStringList halbfertig;
    // Waits before a file that was not ready yet is looked at again, by the
    // row's attempt count (capped at the last).
    static const std::array<double, 4> fertigStufen;
    // Waits before a row is sent again after a network or portal failure,
    // by the row's attempt count before the failure (capped at the last).
    static const std::array<double, 4> netzStufen;

    // `arbeit` is the root of the working copies; `maxBytes` the size limit.
    // An empty `uhr` reads the system clock.
    Ablauf(std::shared_ptr<Warteschlange> schlange, std::shared_ptr<Portal> portal, QString arbeit,
           qint64 maxBytes, Uhr uhr, TokenQuelle token, Melder melde);
    Ablauf(std::shared_ptr<Warteschlange> schlange, std::shared_ptr<Portal> portal, QString arbeit,
           qint64 maxBytes, TokenQuelle token, Melder melde);
    ~Ablauf();

    Ablauf(const Ablauf &) = delete;
    Ablauf &operator=(const Ablauf &) = delete;

    // The files of the folder `firma.ordner` that the pipeline would take,
    // sorted by path. Reads the folder tree only, never the queue.
    QStringList kandidaten(const Firma &firma) const;

    // Scans the source: finds new files and those due again, waits
    // `wartezeit` seconds once for all of them, then takes each over.
    QCoro::Task<void> sichte(Firma firma, double wartezeit);

    // Uploads the source's ready rows in batches and files the originals.
    QCoro::Task<void> ladeHoch(Firma firma);

    // The name a file is shown and uploaded under: an inbox file named
    // UUID + "__" + name loses its prefix.
    static QString anzeigename(const QString &name);

private:
    QCoro::Task<void> pruefeUndKopiere(QString datei, Stand vorher, std::optional<Eintrag> alt, Firma firma);
    QCoro::Task<bool> sende(QList<Eintrag> zeilen, QString token, Firma firma);
    void raeumeKopie(qint64 id);
    // Into the outcome folder `ordner` (its components) below the source
    // folder `quelle`, entered without following links and without replacing
    // anything; the new path. Throws std::system_error. Stateless, so it runs
    // on the pool.
    static QString verschiebe(const QString &datei, const QString &quelle, const QStringList &ordner);

    // Gives a row its final state and files its original (also used for
    // local duplicates and refusals of the portal).
    QCoro::Task<void> schliesse(qint64 id, Zustand ergebnis, std::optional<qint64> beleg, QString grund,
                                Firma firma);
    // Moves on the pool; the errno of a failure, 0 on success.
    QCoro::Task<int> verschiebeAufPool(QString datei, QString quelle, QStringList ordner);
    // Refused locally: the row ends refused and the original goes to "Nicht angenommen".
    QCoro::Task<void> lehneAb(qint64 id, Fehlernummer nummer, QString datei, Firma firma);
    // Not stable, lockable, complete or copied yet: look again later, or give
    // up once a day has passed since the file was first seen.
    QCoro::Task<void> nochNichtFertig(qint64 id, double gesehen, std::optional<qint64> versuche, QString datei,
                                      Firma firma);
    // A row whose working copy cannot be read goes, with what is left of its
    // copy, so that the next scan takes the original in afresh; "D-1001".
    void verwirf(const Eintrag &zeile);
    void netzPause(const QList<Eintrag> &zeilen, const Fehlernummer &nummer);
    QCoro::Task<bool> antwortFehlt(QList<Eintrag> zeilen, QString token, Firma firma, int status,
                                   QString meldung, bool zeitgrenze);
    // Takes from `liste` the next request's rows; the rest stays in `liste`.
    static QList<Eintrag> bildeStapel(QList<Eintrag> &liste);
    QString monatsordner() const;
    void meldeFuer(const Fehlernummer &nummer, const QString &datei, const QString &grund = {});

    std::shared_ptr<Warteschlange> schlange;
    std::shared_ptr<Portal> portal;
    QString arbeit;
    TokenQuelle token;
    Melder melde;
    Uhr uhr;
    qint64 maxBytes;
    // Copying, hashing and moving run here, one job at a time, so the event
    // loop never waits for the disk.
    QThreadPool pool;
};

} // namespace quib
