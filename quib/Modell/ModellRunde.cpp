// The round loop of Modell: start-up, kicks, one round, the messages step,
// the folder watcher and the clean-up of working copies at start.

#include "Modell/Modell.h"

#include "Modell/Benachrichtigung.h"
#include "Modell/Beobachter.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Meldungspuffer.h"
#include "Modell/Schluesselbund.h"

#include "DekodierFehler.h"
#include "ablage/Spiegel.h"
#include "upload/Ablauf.h"
#include "upload/ApiFehler.h"
#include "upload/Fehlernummer.h"
#include "upload/Gemeinsam.h"
#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"
#include "upload/Zustand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

// Between two requests for a company's storage figures.
constexpr double speicherAbstand = 600.0;

// The mirror's failure when the portal refused the company's token.
const QString spiegelAbgewiesen = QStringLiteral("HTTP 401");

// The version of the keyring migration this program runs at start.
const QString zugriffsversion = QStringLiteral("laufwerk-1");

// The mirror's progress: while the model still exists, its overview of the company.
QCoro::Task<void> ladeUebersichtFalls(QPointer<Modell> modell, Firma firma)
{
    if (modell)
        co_await modell->ladeUebersicht(std::move(firma));
}

using Verzeichnis = std::unique_ptr<DIR, int (*)(DIR *)>;

// The folder `name` below the open folder `ordner`, never through a link.
Verzeichnis oeffneOrdner(int ordner, const QByteArray &name)
{
    const int fd = ::openat(ordner, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Verzeichnis(nullptr, ::closedir);
    DIR *verzeichnis = ::fdopendir(fd);
    if (!verzeichnis)
        ::close(fd);
    return Verzeichnis(verzeichnis, ::closedir);
}

bool istEintrag(const char *name)
{
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

} // namespace

void Modell::starte()
{
    if (kanal_)
        return; // once per process
    QDir().mkpath(wurzel_); // a failure shows as a missing source folder in the round

    kanal_ = std::make_unique<Anstosskanal>();
    anstoss_ = kanal_->sender();
    beobachteNeu();

    QStringList mandanten;
    for (const Firma &firma : firmen_)
        mandanten.append(firma.mandant);
    const Schluesselbund::Markenablage marke{
        [this] { return speicher_.text(Einstellungsschluessel::schluesselbundZugriff); },
        [this](const QString &text) { speicher_.setze(Einstellungsschluessel::schluesselbundZugriff, text); },
    };
    Schluesselbund::erweitereZugriff(mandanten, zugriffsversion, marke);

    // Both run on their own; the first round does not wait for them.
    richteLaufwerkeEin();
    ladeAlleUebersichten();

    if (!speicher_.enthaelt(Einstellungsschluessel::autostart))
        setzeAutostart(true);

    // The only periodic wake-up.
    zeitgeber_ = std::make_unique<QTimer>();
    zeitgeber_->setInterval(optionen_.takt);
    const Anstosskanal::Sender sender = *anstoss_;
    connect(zeitgeber_.get(), &QTimer::timeout, this, [sender] { sender.stosseAn(); });
    zeitgeber_->start();

    stosseAn();
    laufe();
}

void Modell::stosseAn()
{
    if (anstoss_)
        anstoss_->stosseAn();
}

QCoro::Task<void> Modell::laufe()
{
    // Before the first round, so that nothing scans meanwhile.
    raeumeArbeitskopienAuf();
    for (;;) {
        co_await kanal_->naechster();
        const Beschaeftigt zaehler(this);
        co_await runde();
    }
}

QCoro::Task<void> Modell::ladeAlleUebersichten()
{
    const Beschaeftigt zaehler(this);
    const QList<Firma> liste = firmen_;
    for (const Firma &firma : liste)
        co_await ladeUebersicht(firma);
}

QCoro::Task<void> Modell::runde()
{
    if (pausiert_)
        co_return; // messages stay in the buffer for the next round that runs

    // The list as it is now; approval is read anew for each company, since
    // the user may change it while the round waits.
    const QList<Firma> liste = firmen_;
    for (const Firma &firma : liste) {
        if (!bestaetigt_.contains(firma.mandant))
            continue;
        co_await rundeFuer(firma);
    }

    if (laufwerkAn())
        co_await meldeLaufwerkeAn();

    verteile(puffer_->leere());

    const bool schreibtNoch = std::any_of(offene_.begin(), offene_.end(), [](const Eintrag &zeile) {
        return zeile.zustand == Zustand::wartetAufFertig;
    });
    if (schreibtNoch)
        QTimer::singleShot(optionen_.nachlauf, this, [this] { stosseAn(); });
}

QCoro::Task<void> Modell::rundeFuer(Firma firma)
{
    Firma quelle = firma;
    quelle.ordner = firma.ordner + u'/' + Spiegel::uploadOrdner;
    if (!QFileInfo::exists(quelle.ordner + u'/' + Firma::kennungsdatei)) {
        try {
            quelle.richteEin();
        } catch (const std::system_error &) {
            // The scan reports the folder that is missing or not ours.
        }
    }
    QList<Firma> quellen{quelle};
    if (laufwerkAn()) {
        const std::optional<QString> eingang = Gemeinsam::eingang(firma.mandant);
        if (eingang && QFileInfo(*eingang).isDir()) {
            Firma inbox = firma;
            inbox.ordner = *eingang;
            quellen.append(inbox);
        }
    }
    for (const Firma &q : quellen) {
        co_await ablauf_->sichte(q, optionen_.wartezeit);
        aktualisiere();
        co_await ablauf_->ladeHoch(q);
        aktualisiere();
    }

    const std::optional<QString> token = Gemeinsam::liesToken(firma.mandant);
    if (!token)
        co_return;

    const double jetzt = optionen_.uhr();
    const double zuletzt = speicherAbgefragt_.value(firma.mandant, -std::numeric_limits<double>::infinity());
    if (jetzt - zuletzt > speicherAbstand) {
        // Stored first: a failure waits the same time as a success.
        speicherAbgefragt_.insert(firma.mandant, jetzt);
        try {
            const QString schluessel = *token;
            const Konto konto = co_await portal_->ich(schluessel);
            // A company logged out meanwhile keeps no figures.
            if (konto.speicher && gehoertDazu(firma)
                && (!belegung_.contains(firma.mandant) || belegung_.value(firma.mandant) != *konto.speicher)) {
                belegung_.insert(firma.mandant, *konto.speicher);
                emit belegungGeaendert();
            }
        } catch (const ApiFehler &) {
            // belegung keeps its last value
        } catch (const DekodierFehler &) {
            // the same
        }
    }

    const QPointer<Modell> selbst(this);
    const Spiegler::Fortschritt fortschritt = [selbst, firma] { return ladeUebersichtFalls(selbst, firma); };
    const QSet<QString> ausgeschlossen = nurCloud(firma);
    const QString schluessel = *token;
    co_await spiegler_->abgleich(firma, schluessel, ausgeschlossen, fortschritt);
    meldeAbgewiesenenSpiegel(firma);
    co_await ladeUebersicht(firma);
}

void Modell::meldeAbgewiesenenSpiegel(const Firma &firma)
{
    // The portal refused the company's token while reading its filing: the
    // same message an upload refused that way gives. Once when it starts,
    // not in every round while it lasts; the upload's own message of this
    // round counts as that one.
    if (spiegler_->stand(firma.mandant).fehler != spiegelAbgewiesen) {
        spiegelAbgewiesen_.remove(firma.mandant);
        return;
    }
    if (spiegelAbgewiesen_.contains(firma.mandant))
        return;
    spiegelAbgewiesen_.insert(firma.mandant);
    const Fehlernummer nummer(Fehlernummer::d4001);
    puffer_->nimmEinmal(Meldung{nummer, nummer.text({}, firma.name), std::nullopt});
}

QCoro::Task<void> Modell::ladeUebersicht(Firma firma)
{
    const QSet<QString> ausgeschlossen = nurCloud(firma);
    QList<Spiegler::Datei> liste = co_await spiegler_->uebersicht(firma, ausgeschlossen);
    // A company logged out or moved to another folder meanwhile: what was
    // read belongs to a folder the views no longer show.
    if (!gehoertDazu(firma))
        co_return;
    const auto alt = dateien_.constFind(firma.mandant);
    if (alt == dateien_.constEnd() || *alt != liste) {
        dateien_.insert(firma.mandant, std::move(liste));
        emit dateienGeaendert();
    }
    const Spiegler::Stand stand = spiegler_->stand(firma.mandant);
    const auto bisher = spiegelStand_.constFind(firma.mandant);
    if (bisher == spiegelStand_.constEnd() || *bisher != stand) {
        spiegelStand_.insert(firma.mandant, stand);
        emit spiegelStandGeaendert();
    }
}

void Modell::verteile(const QList<Meldung> &meldungen)
{
    const auto imNetz = [](const Meldung &meldung) { return meldung.nummer.still(); };
    bool gestoert = std::any_of(meldungen.begin(), meldungen.end(), imNetz);
    if (!gestoert && netzGestoert_)
        gestoert = std::any_of(offene_.begin(), offene_.end(), [](const Eintrag &zeile) {
            return zeile.zustand == Zustand::wartetAufNetz;
        });
    setzeNetzGestoert(gestoert);

    QList<Meldung> rest;
    for (const Meldung &meldung : meldungen)
        if (!imNetz(meldung))
            rest.append(meldung);
    if (rest.isEmpty())
        return;
    setzeHinweis(rest.last().text);

    QStringList koerper;
    if (rest.size() < 4) {
        for (const Meldung &meldung : rest)
            koerper.append(meldung.datei ? QStringLiteral("Eine Datei wurde nicht hochgeladen. Die Warteschlange "
                                                          "zeigt, warum. (")
                                               + meldung.nummer.rawValue() + QLatin1Char(')')
                                         : meldung.text);
    } else {
        koerper.append(QString::number(rest.size())
                       + QStringLiteral(" Dateien wurden nicht hochgeladen. Die Warteschlange zeigt, warum."));
    }
    for (const QString &text : koerper)
        Benachrichtigung::zeige(text);
}

void Modell::beobachteNeu()
{
    QStringList ordner;
    for (const Firma &firma : firmen_)
        ordner.append(firma.ordner + u'/' + Spiegel::uploadOrdner);
    for (const QString &pfad : ordner)
        QDir().mkpath(pfad); // a failure shows in the round's scan
    if (laufwerkAn()) {
        if (const std::optional<QString> container = Gemeinsam::container()) {
            const QString eingaenge = *container + QStringLiteral("/eingang");
            QDir().mkpath(eingaenge);
            ordner.append(eingaenge);
        }
    }
    if (ordner.isEmpty())
        ordner.append(wurzel_);

    // The sending end as it is now; none before starte().
    const std::optional<Anstosskanal::Sender> sender = anstoss_;
    beobachter_ = std::make_unique<Beobachter>(ordner, [sender] {
        if (sender)
            sender->stosseAn();
    });
}

void Modell::raeumeArbeitskopienAuf()
{
    // What an open row still needs stays; a crash between making a copy and
    // recording it, or between a final state and removing the copy, leaves
    // the rest behind.
    const QList<Eintrag> zeilen = schlange_->offene();
    QSet<QString> gebraucht;
    for (const Eintrag &zeile : zeilen)
        if (zeile.kopie && !istEnde(zeile.zustand))
            gebraucht.insert(QDir::cleanPath(*zeile.kopie));

    const QString arbeit = daten_ + QStringLiteral("/arbeit");
    const Verzeichnis wurzel = quib::oeffneOrdner(AT_FDCWD, QFile::encodeName(arbeit));
    if (!wurzel)
        return;
    while (const dirent *firma = ::readdir(wurzel.get())) {
        if (!istEintrag(firma->d_name))
            continue;
        const Verzeichnis ordner = quib::oeffneOrdner(::dirfd(wurzel.get()), QByteArray(firma->d_name));
        if (!ordner)
            continue; // a file, or a link: not a company's folder of copies
        const QString pfad = arbeit + u'/' + QFile::decodeName(firma->d_name) + u'/';
        while (const dirent *kopie = ::readdir(ordner.get())) {
            if (!istEintrag(kopie->d_name))
                continue;
            struct stat info {};
            if (::fstatat(::dirfd(ordner.get()), kopie->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISREG(info.st_mode))
                continue;
            if (gebraucht.contains(pfad + QFile::decodeName(kopie->d_name)))
                continue;
            ::unlinkat(::dirfd(ordner.get()), kopie->d_name, 0); // a failure leaves it for the next start
        }
    }
    for (const Eintrag &zeile : zeilen)
        if (zeile.kopie && istEnde(zeile.zustand))
            schlange_->ohneKopie(zeile.id);
}

} // namespace quib
