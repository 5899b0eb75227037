#pragma once

#include "ablage/AblageEintrag.h"
#include "ablage/Spiegel.h"
#include "ablage/Spiegeljournal.h"
#include "upload/Firma.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace quib {

class PortalClient;

// The mirror: brings the portal's filing of one company at a time into that
// company's folder ("Belege", "Rechnungen", "Zu klären"), read-only, newest
// documents first, at most `jeRunde` downloads within any 60 seconds for all
// companies together. Lives on the event-loop thread; its long file work runs
// on its own one-thread pool. While a round waits (feed, download, progress,
// file work), other operations may run; a logout's gibFrei or vergiss then
// ends that company's round at its next step without it writing or locking
// anything again. Its operations are virtual so that the application model's
// tests can stand in for the mirror.
class Spiegler {
public:
    // Progress of one company.
    struct Stand {
        qint64 vorhanden = 0; // wanted files in place
        qint64 gesamt = 0;    // wanted files
        std::optional<QString> fehler;
        bool operator==(const Stand &) const = default;
    };

    // One target as the folder view shows it.
    struct Datei {
        QString pfad;
        qint64 groesse = 0;
        bool lokal = false;    // on this computer in the wanted version
        bool gewaehlt = false; // not excluded by the cloud-only list
        bool operator==(const Datei &) const = default;
    };

    // The content of one state file.
    struct Gespeichert {
        std::optional<QString> marke;
        QList<AblageEintrag> eintraege;
        Spiegel::Merkliste merk;

        bool operator==(const Gespeichert &) const = default;
        QByteArray alsJson() const;
        // Strict: DekodierFehler unless "eintraege" and "merk" are present
        // and every record decodes. Paths become keys in composed form.
        static Gespeichert ausJson(const QByteArray &json);
    };

    // The failure of a round whose feed did not reach its last page within
    // the bounds on pages and time.
    static inline const QString feedZuLang = QStringLiteral("Ablage zu lang");

    using Uhr = std::function<double()>;
    using Fortschritt = std::function<QCoro::Task<void>()>;

    Spiegler(PortalClient &portal, QString daten, int jeRunde = 90, Uhr uhr = {});
    virtual ~Spiegler();
    Spiegler(const Spiegler &) = delete;
    Spiegler &operator=(const Spiegler &) = delete;

    const QHash<QString, Stand> &staende() const { return staende_; }
    QHash<QString, Stand> &staende() { return staende_; }
    const QHash<QString, QList<Spiegel::Ziel>> &alleZiele() const { return alleZiele_; }
    QHash<QString, QList<Spiegel::Ziel>> &alleZiele() { return alleZiele_; }
    const QList<double> &downloads() const { return downloads_; }
    QList<double> &downloads() { return downloads_; }

    // One round for one company. Never fails: portal failures end up in
    // the company's Stand, everything else is skipped.
    virtual QCoro::Task<void> abgleich(Firma firma, QString token, QSet<QString> ausgeschlossen = {},
                                       Fortschritt fortschritt = {});

    // Every target of the company, for the folder view.
    virtual QCoro::Task<QList<Datei>> uebersicht(Firma firma, QSet<QString> ausgeschlossen);

    virtual Stand stand(const QString &mandant) const;

    // Deletes the company's state file and its Stand; alleZiele stays.
    virtual QCoro::Task<void> vergiss(QString mandant);

    // Unlocks everything below the company's mirror roots.
    virtual QCoro::Task<void> gibFrei(Firma firma);

    // Where the company's state file lives; none for a mandant that cannot
    // be part of a file name.
    std::optional<QString> zustandsdatei(const QString &mandant) const;
    // Where the journal of the files placed since that file was written lives.
    std::optional<QString> journaldatei(const QString &mandant) const;

    // Removes the download temporaries that a run ended by a crash left in
    // the data folder. Only while no round runs: the application calls it
    // once at start, before its first round.
    void raeumeDownloadsAuf() const;

private:
    struct Runde;

    // Which version of a state file is on the disk: a rename gives a new
    // inode, any other change a new size or time.
    struct Dateikennung {
        quint64 geraet = 0;
        quint64 knoten = 0;
        qint64 groesse = 0;
        qint64 zeitNs = 0;
        bool operator==(const Dateikennung &) const = default;
    };

    // The last state this mirror wrote for a company, with the targets of its
    // entries: a round whose state file is still that version reads it from
    // here instead of decoding it again, and a round whose feed brought no
    // change reuses the targets.
    struct Zwischenstand {
        Dateikennung kennung;
        Gespeichert stand;
        QList<Spiegel::Ziel> ziele;
    };

    struct Gelesen {
        Gespeichert stand;
        bool ausZwischenstand = false;
        // The version of the state file read, for the journal.
        QByteArray basis;
        // What the journal adds to the state: files placed since it was
        // written that are still in place, in the order they were placed.
        QList<Spiegeljournal::Platz> platziert;
    };

    // The state file, or the empty state when it is missing or does not decode.
    Gespeichert lies(const QString &mandant) const;
    Gelesen lies(const QString &mandant, const std::optional<Zwischenstand> &bekannt) const;
    // Atomic; failures are ignored. The version written, when it was.
    std::optional<Dateikennung> schreibe(const Gespeichert &stand, const QString &mandant) const;
    // The same, unless the file is still the version `bekannt` describes and
    // holds this very state.
    std::optional<Dateikennung> schreibeNeues(const Gespeichert &stand, const QString &mandant,
                                              const std::optional<Zwischenstand> &bekannt) const;
    std::optional<Dateikennung> kennung(const QString &mandant) const;
    // The version of the state file a journal builds on, as its text.
    static QByteArray basis(const std::optional<Dateikennung> &kennung);
    // The state file with what its journal adds (the files placed since it
    // was written that are still in place in `ordner`); a journal that
    // belongs to another version is deleted.
    Gelesen liesMitJournal(const QString &mandant, const QString &ordner,
                           const std::optional<Zwischenstand> &bekannt) const;

    // The steps of one round; each stops as soon as the round is superseded.
    QCoro::Task<void> laufe(std::shared_ptr<Runde> runde);
    QCoro::Task<bool> leseFeed(std::shared_ptr<Runde> runde);
    QCoro::Task<void> ladeHerunter(std::shared_ptr<Runde> runde);
    QCoro::Task<void> beende(std::shared_ptr<Runde> runde);
    // A feed that cannot be read to its end: `fehler` in the Stand, the old
    // state written back, nothing else.
    QCoro::Task<void> brichFeedAb(std::shared_ptr<Runde> runde, QString fehler);
    // Writes the state file and reports progress; false once superseded.
    QCoro::Task<bool> sichere(std::shared_ptr<Runde> runde);
    // Reports progress only: between the writes of the state file, what the
    // round placed is in the journal. False once superseded.
    QCoro::Task<bool> melde(std::shared_ptr<Runde> runde);
    bool abgeloest(const Runde &runde) const;
    std::optional<Zwischenstand> zwischenstand(const QString &mandant) const;
    Stand &standVon(const QString &mandant);

    PortalClient &portal_;
    QString daten_;
    int jeRunde_;
    Uhr uhr_;
    QHash<QString, Stand> staende_;
    QHash<QString, QList<Spiegel::Ziel>> alleZiele_;
    QList<double> downloads_;
    // Raised by gibFrei and vergiss; a round that sees it change stops.
    QHash<QString, quint64> generation_;
    QHash<QString, Zwischenstand> zwischen_;
    QThreadPool pool_;
};

} // namespace quib
