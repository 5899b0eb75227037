#pragma once

#include "Modell/Anstosskanal.h"
#include "Modell/Dialoge.h"
#include "Modell/Laufwerke.h"
#include "Modell/Einstellungen.h"
#include "Modell/Symbolzustand.h"

#include "ablage/Spiegler.h"
#include "upload/Eintrag.h"
#include "upload/Firma.h"
#include "upload/Konto.h"
#include "upload/Meldung.h"
#include "upload/Verbindung.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quib {

class Ablauf;
class Beobachter;
class Meldungspuffer;
class PortalClient;
class Warteschlange;

// The application's one model. It owns the queue, the portal client, the
// upload pipeline and the mirror, holds what the tray menu and the windows
// show, and runs the round loop: every kick (the timer, a folder event, a user
// action) leads to one round that scans and uploads each approved company's
// "Upload" folder, asks for the storage figures now and then, runs the mirror
// and turns the pipeline's messages into the hint line and notifications.
// Event-loop thread only. Each observable field has a change signal that is
// sent only when the value really changes.
class Modell : public QObject {
    Q_OBJECT

public:
    using Uhr = std::function<double()>;
    using SpieglerBau = std::function<std::unique_ptr<Spiegler>(PortalClient &portal, QString daten, Uhr uhr)>;

    // What tests replace; the defaults are the application's.
    struct Optionen {
        Uhr uhr;                                   // seconds since 1970; the system clock when empty
        double wartezeit = 5.0;                    // the scan's wait for files still being written
        std::chrono::milliseconds nachlauf{6000};  // the next round after one that left a file being written
        std::chrono::milliseconds takt{60000};     // the repeating timer's kick
        std::optional<QUrl> basis;                 // the portal's API base; the built-in one when none
        SpieglerBau spiegler;                      // the mirror; the real one when empty
    };

    // Construction fails with this when the queue cannot be opened; the
    // program shows its text and does not start.
    class Fehler : public std::runtime_error {
    public:
        explicit Fehler(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
        const QString &text() const { return text_; }

    private:
        QString text_;
    };

    // Reads the settings, opens the queue and makes the services. Throws Fehler.
    Modell();
    explicit Modell(Optionen optionen, QObject *parent = nullptr);
    ~Modell() override;
    Modell(const Modell &) = delete;
    Modell &operator=(const Modell &) = delete;

    // --- fields ---
    const QList<Firma> &firmen() const { return firmen_; }
    const QSet<QString> &bestaetigt() const { return bestaetigt_; }
    const QList<Eintrag> &letzte() const { return letzte_; }
    const QList<Eintrag> &offene() const { return offene_; }
    const QList<Eintrag> &verlauf() const { return verlauf_; }
    bool pausiert() const { return pausiert_; }
    void setzePausiert(bool pausiert);
    bool netzGestoert() const { return netzGestoert_; }
    const std::optional<QString> &hinweis() const { return hinweis_; }
    void setzeHinweis(const std::optional<QString> &hinweis);
    const QString &wurzel() const { return wurzel_; }
    Warteschlange &schlange() const { return *schlange_; }
    PortalClient &portal() const { return *portal_; }
    Ablauf &ablauf() const { return *ablauf_; }
    Spiegler &spiegler() const { return *spiegler_; }
    const QHash<QString, QList<Spiegler::Datei>> &dateien() const { return dateien_; }
    const QHash<QString, Spiegler::Stand> &spiegelStand() const { return spiegelStand_; }
    const QHash<QString, Konto::Speicher> &belegung() const { return belegung_; }
    Meldungspuffer &puffer() const { return *puffer_; }
    Einstellungen &speicher() { return speicher_; }
    const QStringList &laufwerkAus() const { return laufwerkAus_; }
    // The application's data folder ($XDG_DATA_HOME/quib).
    const QString &daten() const { return daten_; }

    // --- derived values ---
    // Refreshes letzte (10 newest rows), offene and verlauf (50 newest rows).
    void aktualisiere();
    QString statuszeile() const;
    Symbolzustand zustand();
    bool laufwerkAn() const;
    bool imDock() const;
    QString firmenname(const QString &mandant) const;
    // Whether the company's token is in the keyring; asked once, then cached.
    bool istVerbunden(const Firma &firma);
    // The label of a queue row's state.
    static QString zustandstext(const Eintrag &zeile);

    // --- round loop ---
    // Starts the round loop and its senders; once, at start-up.
    void starte();
    // Asks for a round; nothing before starte().
    void stosseAn();
    // Whether a round or a start-up job is under way. The model must not be
    // destroyed while it is: the program keeps it for its whole life, and a
    // test pauses it and waits until this is false.
    bool beschaeftigt() const { return beschaeftigt_ > 0; }
    // The company's mirror paths kept online only.
    QSet<QString> nurCloud(const Firma &firma) const;
    // Reads the company's mirror overview and progress into dateien and spiegelStand.
    QCoro::Task<void> ladeUebersicht(Firma firma);

    // --- drive and login item (filled in with the drive) ---
    QCoro::Task<void> richteLaufwerkeEin();
    // None when done, else a text for the user.
    std::optional<QString> setzeAutostart(bool an);

    // --- connect, company folders, sending, drives (the application shell) ---
    // The windows that ask the user; none answers every question with "closed".
    void setzeDialoge(std::unique_ptr<Dialoge> dialoge);
    Dialoge &dialoge() const { return *dialoge_; }
    // Where the drives live; the session's places by default.
    void setzeLaufwerksorte(Laufwerke::Orte orte);

    // The name the portal shows for this computer.
    static QString geraetename();
    // Starts a browser connect, replacing one that is pending.
    void starteVerbindung();
    // The browser's callback, as raw text. The new hint, none on success.
    QCoro::Task<std::optional<QString>> empfange(QString rueckruf);
    // Logs the company out and forgets it; its folder stays. Never fails.
    QCoro::Task<void> meldeAb(Firma firma);
    // The folder name for a new company with this name: always one safe
    // component directly inside wurzel, unique among the companies' folders.
    QString ordnername(const QString &name) const;

    // The chosen folder for the company, or none; the chooser opens at its
    // current folder.
    std::optional<QString> ordnerDialog(const Firma &firma);
    // None when the folder was taken or the user cancelled, else the reason.
    std::optional<QString> waehleOrdner(QString ordner, Firma firma, bool fragen);
    // Asks the user to approve the company's "Upload" folder; modal.
    void frageFreigabe(Firma firma);
    // Hands files to an approved company's "Upload" folder.
    void sende(QStringList dateien);
    // Keeps a mirror path on this computer (true) or in the cloud only.
    void setzeLokal(QString pfad, bool lokal, Firma firma);
    void oeffneOrdner();
    void oeffneImPortal(const Eintrag &zeile);
    void versucheErneut();

    QCoro::Task<void> oeffneLaufwerk(Firma firma);
    void setzeLaufwerk(bool an);
    // "Einschalten": starts the registered drives that are not live.
    QCoro::Task<void> schalteLaufwerkeEin();

signals:
    void firmenGeaendert();
    void bestaetigtGeaendert();
    void letzteGeaendert();
    void offeneGeaendert();
    void verlaufGeaendert();
    void pausiertGeaendert();
    void netzGestoertGeaendert();
    void hinweisGeaendert();
    void wurzelGeaendert();
    void dateienGeaendert();
    void spiegelStandGeaendert();
    void belegungGeaendert();
    void laufwerkAusGeaendert();
    // A switch of the settings changed (drive, login item, task bar).
    void einstellungenGeaendert();

private:
    void sichere();
    QCoro::Task<void> laufe();
    QCoro::Task<void> runde();
    QCoro::Task<void> rundeFuer(Firma firma);
    QCoro::Task<void> ladeAlleUebersichten();
    void beobachteNeu();
    void verteile(const QList<Meldung> &meldungen);
    QCoro::Task<void> meldeLaufwerkeAn();
    // Working copies that no open row needs any more: left by a crash.
    void raeumeArbeitskopienAuf();
    void setzeNetzGestoert(bool gestoert);

    // The application shell's own steps.
    std::optional<QString> uebernimm(const QString &token, const Konto &konto);
    QCoro::Task<void> pruefeLaufwerke();
    QCoro::Task<void> warteAufAnlauf();
    QCoro::Task<void> gibFreiUndVergiss(Firma firma);
    // Removes the company's unfinished rows with their working copies.
    void entferneUnfertige(const QString &mandant);
    Laufwerke &laufwerke();

    // The fields, in this order.
    QList<Firma> firmen_;
    QSet<QString> bestaetigt_;
    QList<Eintrag> letzte_;
    QList<Eintrag> offene_;
    QList<Eintrag> verlauf_;
    bool pausiert_ = false;
    bool netzGestoert_ = false;
    std::optional<QString> hinweis_;
    QString wurzel_;
    std::shared_ptr<Warteschlange> schlange_;
    std::shared_ptr<PortalClient> portal_;
    std::unique_ptr<Ablauf> ablauf_;
    std::unique_ptr<Spiegler> spiegler_;
    QHash<QString, QList<Spiegler::Datei>> dateien_;
    QHash<QString, Spiegler::Stand> spiegelStand_;
    QHash<QString, Konto::Speicher> belegung_;
    QHash<QString, double> speicherAbgefragt_;
    std::shared_ptr<Meldungspuffer> puffer_;
    std::unique_ptr<Beobachter> beobachter_;
    std::optional<Anstosskanal::Sender> anstoss_;
    Einstellungen speicher_;
    std::unique_ptr<QTimer> zeitgeber_;
    std::optional<Verbindung> laufendeVerbindung_;
    QHash<QString, bool> verbundenCache_;
    QStringList laufwerkAus_;

    // Beyond the fields: the injected options, the data folder and the
    // receiving end of the kick channel (made by starte()).
    Optionen optionen_;
    QString daten_;
    std::unique_ptr<Anstosskanal> kanal_;
    int beschaeftigt_ = 0;

    // The application shell's: the windows that ask, the drives.
    std::unique_ptr<Dialoge> dialoge_ = std::make_unique<KeineDialoge>();
    std::unique_ptr<Laufwerke> laufwerke_;

    // Counts one job under way for as long as it lives.
    class Beschaeftigt {
    public:
        explicit Beschaeftigt(Modell *modell) : modell_(modell) { ++modell_->beschaeftigt_; }
        ~Beschaeftigt() { --modell_->beschaeftigt_; }
        Beschaeftigt(const Beschaeftigt &) = delete;
        Beschaeftigt &operator=(const Beschaeftigt &) = delete;

    private:
        Modell *modell_;
    };
};

} // namespace quib
