#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include "Modell/Nacheinander.h"

#include <chrono>
#include <optional>

namespace quib {

// The application's side of the drives: one `quib-laufwerk` process per
// company, each mounting the company's filing below "~/quib Laufwerk". The
// registry of drives lives in the data folder and outlives the process, as
// registered drives do; a drive counts as switched on while its process
// answers "bereit" on its control socket.
class Laufwerke {
public:
    // One registered drive.
    struct Domaene {
        QString mandant; // identifier
        QString name;    // display name when it was added
        QString ziel;    // mount point
        bool operator==(const Domaene &) const = default;
    };

    struct Orte {
        QString daten;    // holds the registry "laufwerke.json"
        QString wurzel;   // parent of the mount points, "~/quib Laufwerk"
        QString laufzeit; // holds "quib/laufwerk-<mandant>.sock"
        QString programm; // the drive program
    };

    // The places of this user's session: the registry in `daten`, mount
    // points in "~/quib Laufwerk", sockets in $XDG_RUNTIME_DIR, the drive
    // program beside the running one.
    static Orte standardOrte(const QString &daten);

    explicit Laufwerke(Orte orte, std::chrono::milliseconds antwortfrist = std::chrono::seconds(2));

    // The registered drives; none when the registry cannot be read.
    std::optional<QList<Domaene>> alle() const;

    // The two operations that change the registry run one at a time: one
    // that waits for a drive to stop must not write back a list that another
    // changed meanwhile.

    // Registers the drive under a mount point of its own (the name made
    // safe, " (n)" on a clash, never a folder that holds anything) and
    // starts its process. False when it could not be registered or started.
    QCoro::Task<bool> fuegeHinzu(QString mandant, QString name);

    // Stops the drive, unmounts what is left (lazily when it is stale),
    // removes the empty mount point and forgets the drive. False when it
    // was not registered.
    QCoro::Task<bool> entferne(QString mandant);

    // Tells the drive that the filing may have changed. False when it does
    // not answer.
    QCoro::Task<bool> melde(QString mandant);

    // True when the drive's process answers that it is mounted and ready.
    QCoro::Task<bool> istAn(QString mandant);

    // Starts every registered drive that is not running (after a login the
    // application plays the part of the system here).
    QCoro::Task<void> starteFehlende();

    // The control socket of a company's drive.
    QString socketpfad(const QString &mandant) const;

    // True when `pfad` is a mount point right now.
    static bool istEingehaengt(const QString &pfad);

private:
    // One command line, one answer line; none on no answer in time.
    QCoro::Task<std::optional<QByteArray>> frage(QString mandant, QByteArray befehl);
    bool schreibe(const QList<Domaene> &domaenen) const;
    QString registerdatei() const;
    QString freierOrt(const QString &name, const QList<Domaene> &domaenen) const;
    bool starte(const Domaene &d) const;
    QCoro::Task<bool> haengeAus(QString ziel, bool faul);

    Orte orte_;
    std::chrono::milliseconds antwortfrist_;
    Nacheinander aenderungen_;
};

} // namespace quib
