#include "ablage/Spiegler.h"

#include "Text.h"
#include "ablage/Ordnung.h"
#include "ablage/Pfadname.h"
#include "ablage/Spiegelschutz.h"
#include "ablage/Spiegelzugriff.h"
#include "ablage/Textvorrat.h"
#include "upload/ApiFehler.h"
#include "upload/PortalClient.h"

#include <QCoroFuture>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quib {

namespace {

// Bounds on what the portal can make one round do: pages per call (each
// page may also claim any last page), the time one call may spend reading
// the feed (a portal whose pages never end must not hold the mirror for
// minutes every round), and feed restarts after a 410.
constexpr qint64 maxSeiten = 10000;
constexpr double maxFeedSekunden = 180.0;
constexpr int maxNeustarts = 1;
constexpr double fenster = 60.0;
// A finished download waits in the data folder under this name and a new
// UUID until it is moved into place.
constexpr char geladenVorsilbe[] = "laden-";

double jetzt()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Writes, moves and deletes happen only at paths below a mirror root whose
// every component is a safe name.
bool sicher(const QString &pfad)
{
    const QStringList teile = pfad.split(QLatin1Char('/'));
    if (teile.size() < 2 || !Spiegel::spiegelOrdner.contains(teile.first()))
        return false;
    return std::all_of(teile.begin(), teile.end(), [](const QString &t) { return Pfadname::istSicher(t); });
}

QString elternVon(const QString &pfad)
{
    return pfad.left(std::max<qsizetype>(pfad.lastIndexOf(QLatin1Char('/')), 0));
}

// "yyyy-MM-dd" and nothing else, as a valid date: midnight UTC.
std::optional<double> tagesbeginn(const std::optional<QString> &datum)
{
    if (!datum || datum->size() != 10)
        return std::nullopt;
    const QDate tag = QDate::fromString(*datum, QStringLiteral("yyyy-MM-dd"));
    if (!tag.isValid())
        return std::nullopt;
    return static_cast<double>(QDateTime(tag, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

using Tabelle = QHash<QString, AblageEintrag>;

// The saved entries by key; of two with the same key, the later one.
Tabelle tabelleAus(const QList<AblageEintrag> &eintraege)
{
    Tabelle tabelle;
    tabelle.reserve(eintraege.size());
    for (const AblageEintrag &e : eintraege)
        tabelle.insert(Ordnung::komponiert(e.schluessel()), e);
    return tabelle;
}

// A target waiting for its download, with its order keys composed once.
struct Wartend {
    Ordnung::Schluessel datum;
    Ordnung::Schluessel pfad;
    std::size_t index; // in the round's list; the first of two equal keys goes first

    // Heap order: whether `a` is fetched after `b`.
    static bool spaeter(const Wartend &a, const Wartend &b)
    {
        if (const int v = vergleiche(a.datum, b.datum); v != 0)
            return v < 0;
        if (const int v = vergleiche(a.pfad, b.pfad); v != 0)
            return v < 0;
        return a.index > b.index;
    }
};

bool beendetRunde(int status)
{
    return status == 0 || status == 401 || status == 429 || status >= 500;
}

} // namespace

struct Spiegler::Runde {
    Firma firma;
    QString token;
    QSet<QString> ausgeschlossen;
    Fortschritt fortschritt;
    quint64 generation = 0;

    Gespeichert gelesen;
    // The entries read were those of the mirror's last write, and the feed
    // changed nothing: the targets of that write still hold.
    std::optional<QList<Spiegel::Ziel>> bekannteZiele;
    std::optional<QString> marke;
    QList<AblageEintrag> eintraege;
    Spiegel::Merkliste merk;
    QList<Spiegel::Ziel> ziele;
    QList<Spiegel::Ziel> laden;
    QHash<QString, QString> kopien; // schluessel (composed) -> path of a local copy
    std::shared_ptr<Spiegelzugriff> zugriff;
    int geladen = 0;
    // Changes of the records since the state file was last written.
    bool ungesichert = true;
    // The files placed since then, each noted before it moves into place;
    // none for a mandant without a state file.
    std::optional<Spiegeljournal> journal;
    QByteArray basis;
    // Paths the journal of a run that ended without writing the state added.
    QStringList nachgetragen;
    // The last progress report shows the round as it is: nothing was done
    // to a file since.
    bool gemeldet = false;

    QString mandant() const { return firma.mandant; }
    Gespeichert stand() const { return Gespeichert{marke, eintraege, merk}; }

    // Notes a file about to be put at `pfad` in the journal; false when that
    // failed, and then the file must not be placed: after a crash nothing
    // would tell it from a file of the user's.
    bool vermerke(const QString &pfad, const Spiegel::Merk &m) const
    {
        return !journal || journal->schreibe(basis, Spiegeljournal::Platz{pfad, m});
    }

    // The index of local copies points at `pfad` no more: its file is about
    // to be removed or replaced. The one entry that can point there is that
    // of the document recorded at the path.
    void vergissKopie(const QString &pfad)
    {
        const auto m = merk.constFind(pfad);
        if (m == merk.constEnd())
            return;
        const auto kopie = kopien.find(Ordnung::komponiert(m->schluessel));
        if (kopie != kopien.end() && *kopie == pfad)
            kopien.erase(kopie);
    }
};

Spiegler::Spiegler(PortalClient &portal, QString daten, int jeRunde, Uhr uhr)
    : portal_(portal)
    , daten_(std::move(daten))
    , jeRunde_(jeRunde)
    , uhr_(uhr ? std::move(uhr) : Uhr(jetzt))
{
    pool_.setMaxThreadCount(1);
    // The round comes back every minute: a kept thread sleeps until then,
    // one that expires in between is woken to end and made anew each round.
    pool_.setExpiryTimeout(-1);
}

Spiegler::~Spiegler()
{
    pool_.waitForDone();
}

Spiegler::Stand Spiegler::stand(const QString &mandant) const
{
    return staende_.value(mandant);
}

Spiegler::Stand &Spiegler::standVon(const QString &mandant)
{
    return staende_[mandant];
}

std::optional<Spiegler::Zwischenstand> Spiegler::zwischenstand(const QString &mandant) const
{
    const auto gefunden = zwischen_.constFind(mandant);
    if (gefunden == zwischen_.constEnd())
        return std::nullopt;
    return *gefunden;
}

bool Spiegler::abgeloest(const Runde &runde) const
{
    return generation_.value(runde.mandant()) != runde.generation;
}

void Spiegler::raeumeDownloadsAuf() const
{
    const std::unique_ptr<DIR, int (*)(DIR *)> ordner(::opendir(QFile::encodeName(daten_).constData()), ::closedir);
    if (!ordner)
        return;
    const int fd = ::dirfd(ordner.get());
    while (const dirent *e = ::readdir(ordner.get())) {
        const std::string_view name(e->d_name);
        if (!name.starts_with(geladenVorsilbe) && !name.starts_with(PortalClient::ladeVorsilbe))
            continue;
        // Only regular files: whatever else carries such a name is not ours.
        struct stat info {};
        if (::fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(fd, e->d_name, 0);
    }
}

QCoro::Task<void> Spiegler::vergiss(QString mandant)
{
    ++generation_[mandant];
    staende_.remove(mandant);
    zwischen_.remove(mandant);
    // On the pool, behind any state write a suspended round has queued, so
    // the file does not come back after it was deleted.
    const std::optional<QString> pfad = zustandsdatei(mandant);
    const std::optional<QString> journal = journaldatei(mandant);
    const auto job = [pfad, journal] {
        if (pfad)
            QFile::remove(*pfad);
        if (journal)
            Spiegeljournal(*journal).loesche();
    };
    QFuture<void> fertig = QtConcurrent::run(&pool_, job);
    co_await fertig;
}

QCoro::Task<void> Spiegler::gibFrei(Firma firma)
{
    ++generation_[firma.mandant];
    const QString ordner = firma.ordner;
    const auto job = [ordner] {
        const Spiegelzugriff zugriff(ordner);
        if (zugriff.gueltig())
            Spiegelschutz::gibFrei(zugriff);
    };
    QFuture<void> fertig = QtConcurrent::run(&pool_, job);
    co_await fertig;
}

QCoro::Task<QList<Spiegler::Datei>> Spiegler::uebersicht(Firma firma, QSet<QString> ausgeschlossen)
{
    const std::optional<QList<Spiegel::Ziel>> bekannt =
        alleZiele_.contains(firma.mandant) ? std::optional(alleZiele_.value(firma.mandant)) : std::nullopt;
    const std::optional<Zwischenstand> zwischen = zwischenstand(firma.mandant);
    const auto job = [this, firma, ausgeschlossen, bekannt, zwischen] {
        const Gelesen gelesen = liesMitJournal(firma.mandant, firma.ordner, zwischen);
        const Gespeichert &g = gelesen.stand;
        // Files the round under way placed since the state was written.
        Spiegel::Merkliste platziert;
        for (const Spiegeljournal::Platz &platz : gelesen.platziert)
            platziert.insert(platz.pfad, platz.merk);
        const QList<Spiegel::Ziel> ziele = bekannt ? *bekannt : Spiegel::ziele(g.eintraege);
        const Spiegelzugriff zugriff(firma.ordner);
        // Targets come in path order: each folder is opened once for all
        // of its files.
        QString ordner;
        Deskriptor ordnerFd;
        const auto existiert = [&](const QString &pfad) {
            const qsizetype schnitt = pfad.lastIndexOf(QLatin1Char('/'));
            const QString eltern = pfad.left(std::max<qsizetype>(schnitt, 0));
            if (eltern != ordner || !ordnerFd) {
                ordner = eltern;
                ordnerFd = zugriff.oeffneOrdner(eltern);
            }
            const QString name = pfad.mid(schnitt + 1);
            struct stat info {};
            return ordnerFd && Pfadname::istSicher(name)
                && ::fstatat(ordnerFd.fd(), QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        };
        const QStringList wurzeln = Spiegel::komponiert(ausgeschlossen);
        QList<Datei> dateien;
        dateien.reserve(ziele.size());
        for (const Spiegel::Ziel &z : ziele) {
            const QString pfad = Ordnung::komponiert(z.pfad);
            const Spiegel::Merk *m = nullptr;
            if (const auto neu = platziert.constFind(pfad); neu != platziert.constEnd())
                m = &*neu;
            else if (const auto alt = g.merk.constFind(pfad); alt != g.merk.constEnd())
                m = &*alt;
            const bool lokal = m && m->version == z.version && existiert(z.pfad);
            dateien.append(Datei{z.pfad, z.eintrag.groesse.value_or(0), lokal,
                                 Spiegel::gewaehlt(z.pfad, wurzeln)});
        }
        return dateien;
    };
    QFuture<QList<Datei>> fertig = QtConcurrent::run(&pool_, job);
    co_return co_await fertig;
}

QCoro::Task<void> Spiegler::abgleich(Firma firma, QString token, QSet<QString> ausgeschlossen, Fortschritt fortschritt)
{
    auto runde = std::make_shared<Runde>();
    runde->firma = std::move(firma);
    runde->token = std::move(token);
    runde->ausgeschlossen = std::move(ausgeschlossen);
    runde->fortschritt = std::move(fortschritt);
    runde->generation = generation_.value(runde->mandant());
    co_await laufe(runde);
}

QCoro::Task<void> Spiegler::laufe(std::shared_ptr<Runde> runde)
{
    {
        const QString mandant = runde->mandant();
        const QString ordner = runde->firma.ordner;
        const std::optional<Zwischenstand> bekannt = zwischenstand(mandant);
        const auto job = [this, mandant, ordner, bekannt] { return liesMitJournal(mandant, ordner, bekannt); };
        QFuture<Gelesen> gelesen = QtConcurrent::run(&pool_, job);
        const Gelesen g = co_await gelesen;
        if (abgeloest(*runde))
            co_return;
        runde->gelesen = g.stand;
        // Files a run placed before it ended without writing the state
        // (a crash) are the mirror's own, as if it had written them.
        for (const Spiegeljournal::Platz &platz : g.platziert) {
            runde->gelesen.merk.insert(platz.pfad, platz.merk);
            runde->nachgetragen.append(platz.pfad);
        }
        if (g.ausZwischenstand)
            runde->bekannteZiele = bekannt->ziele;
        if (const std::optional<QString> journal = journaldatei(mandant))
            runde->journal.emplace(*journal);
        runde->basis = g.basis;
    }

    const bool weiter = co_await leseFeed(runde);
    if (!weiter || abgeloest(*runde))
        co_return;

    // Local checks, plan, moves and deletes: file work in one piece on the pool.
    struct Geplant {
        QList<Spiegel::Ziel> alle;
        qint64 gewollt = 0;
    };
    const auto plane = [runde] {
        Runde &r = *runde;
        QDir().mkpath(r.firma.ordner);
        r.zugriff = std::make_shared<Spiegelzugriff>(r.firma.ordner);
        const Spiegelzugriff &z = *r.zugriff;
        for (const QString &wurzel : Spiegel::spiegelOrdner)
            z.oeffneOrdner(wurzel, true);
        Spiegelschutz::ordnerSchutz(z, false);
        // The records whose file the checks did not find; kept up to date
        // through the moves below. Whether a file with a record is there is
        // known from the checks' walk; any other path is asked on the disk.
        QSet<QString> fehlend;
        Spiegelschutz::pruefe(z, r.merk, &fehlend);
        // A crash may have come between placing a file and locking it.
        for (const QString &pfad : std::as_const(r.nachgetragen)) {
            if (r.merk.contains(pfad) && !fehlend.contains(pfad))
                z.sperre(pfad);
        }
        const auto vorhanden = [&r, &fehlend, &z](const QString &pfad) {
            if (r.merk.contains(pfad))
                return !fehlend.contains(pfad);
            return z.existiert(pfad);
        };

        Geplant g;
        g.alle = r.bekannteZiele ? *r.bekannteZiele : Spiegel::ziele(r.eintraege);
        if (!r.bekannteZiele) {
            // A target's path and its record's key are kept as one text.
            for (Spiegel::Ziel &ziel : g.alle) {
                const auto m = r.merk.constFind(ziel.pfad);
                if (m != r.merk.constEnd())
                    ziel.pfad = m.key();
            }
        }
        r.ziele = g.alle;
        QList<Spiegel::Ziel> soll;
        if (r.ausgeschlossen.isEmpty()) {
            soll = g.alle;
        } else {
            soll.reserve(g.alle.size());
            const QStringList wurzeln = Spiegel::komponiert(r.ausgeschlossen);
            for (const Spiegel::Ziel &ziel : std::as_const(g.alle)) {
                if (Spiegel::gewaehlt(ziel.pfad, wurzeln))
                    soll.append(ziel);
            }
        }
        g.gewollt = soll.size();
        const Spiegel::Plan plan = Spiegel::plan(soll, r.merk, vorhanden);

        for (const Spiegel::Plan::Verschiebung &v : plan.verschieben) {
            if (!sicher(v.von) || !sicher(v.nach))
                continue;
            z.oeffneOrdner(elternVon(v.nach), true);
            // The target may still hold an outdated file of the mirror's
            // own (another document had that name): it makes room, as
            // before a download. Anything else there stays, and so do the
            // old copy and its record: a failed move must not turn the
            // mirror's file into a foreign one that goes to "Upload".
            if (vorhanden(v.nach)) {
                if (!r.merk.contains(v.nach))
                    continue;
                if (!z.entsperreUndEntferne(v.nach))
                    continue;
                r.merk.remove(v.nach);
            }
            // The file keeps its record under the new name; noted first, so
            // a crash right after the move does not make it a foreign file.
            const auto alt = r.merk.constFind(v.von);
            if (alt != r.merk.constEnd() && !r.vermerke(v.nach, *alt))
                continue;
            z.entsperre(v.von);
            if (z.bewege(v.von, v.nach)) {
                fehlend.remove(v.nach);
                z.sperre(v.nach);
                if (r.merk.contains(v.von))
                    r.merk.insert(v.nach, r.merk.value(v.von));
                else
                    r.merk.remove(v.nach);
            }
            r.merk.remove(v.von);
        }
        for (const QString &p : plan.loeschen) {
            if (!sicher(p))
                continue;
            z.entsperreUndEntferne(p);
            r.merk.remove(p);
            Spiegelschutz::raeumeLeereOrdner(z, elternVon(p));
        }

        // Local copies for hard links, the smallest path per document; only
        // downloads ask for them.
        for (auto it = r.merk.cbegin(); it != r.merk.cend() && !plan.laden.isEmpty(); ++it) {
            if (!vorhanden(it.key()))
                continue;
            const QString schluessel = Ordnung::komponiert(it->schluessel);
            const auto alt = r.kopien.constFind(schluessel);
            if (alt == r.kopien.constEnd() || Spiegel::pfadKleiner(it.key(), *alt))
                r.kopien.insert(schluessel, it.key());
        }
        r.laden = plan.laden;
        return g;
    };
    QFuture<Geplant> geplant = QtConcurrent::run(&pool_, plane);
    const Geplant g = co_await geplant;
    if (abgeloest(*runde))
        co_return;

    alleZiele_.insert(runde->mandant(), g.alle);
    staende_.insert(runde->mandant(), Stand{g.gewollt - runde->laden.size(), g.gewollt, std::nullopt});
    // The state file is written once, at the end of the round; until then
    // the journal holds what was moved and placed.
    const bool gemeldet = co_await melde(runde);
    if (!gemeldet)
        co_return;

    co_await ladeHerunter(runde);
    if (abgeloest(*runde))
        co_return;
    co_await beende(runde);
}

QCoro::Task<bool> Spiegler::leseFeed(std::shared_ptr<Runde> runde)
{
    // The entry table by key, built at the first change: a feed that
    // brings nothing keeps the entries as they were.
    std::optional<Tabelle> tabelle;

    std::optional<QString> seit = runde->gelesen.marke;
    std::optional<QString> marke = seit;
    int neustarts = 0;
    const double beginn = uhr_();
    qint64 seite = 1;
    qint64 abgefragt = 0;
    for (;;) {
        std::optional<AblageSeite> antwort;
        std::optional<ApiFehler> fehler;
        bool kaputt = false;
        try {
            antwort = co_await portal_.ablage(runde->token, seite, seit);
        } catch (const ApiFehler &f) {
            fehler = f;
        } catch (const std::exception &) {
            // A page that does not decode, or any other failure that is no
            // portal failure: the round stops without a message.
            kaputt = true;
        }
        if (abgeloest(*runde))
            co_return false;
        ++abgefragt;

        if (fehler && fehler->status == 410 && neustarts < maxNeustarts) {
            // The marker is no longer known: read the whole filing again.
            ++neustarts;
            tabelle.emplace();
            seit.reset();
            marke.reset();
            seite = 1;
            continue;
        }
        if (fehler) {
            const QString text = fehler->status == 0 ? QStringLiteral("D-3001")
                                                     : QStringLiteral("HTTP ") + QString::number(fehler->status);
            QCoro::Task<void> abgebrochen = brichFeedAb(runde, text);
            co_await abgebrochen;
            co_return false;
        }
        if (kaputt || !antwort)
            co_return false;

        if ((!antwort->eintraege.isEmpty() || !antwort->entfernt.isEmpty()) && !tabelle)
            tabelle = tabelleAus(runde->gelesen.eintraege);
        for (const AblageEintrag &e : std::as_const(antwort->eintraege))
            tabelle->insert(Ordnung::komponiert(e.schluessel()), e);
        for (const QString &k : std::as_const(antwort->entfernt))
            tabelle->remove(Ordnung::komponiert(k));
        marke = antwort->marke ? antwort->marke : seit;

        // Next page while the answer says there is one; never past the last
        // page it names, and never more pages or time than any filing needs:
        // a feed cut short there is a failure the user sees.
        if (antwort->seite >= antwort->letzteSeite || seite >= antwort->letzteSeite)
            break;
        if (abgefragt >= maxSeiten || uhr_() - beginn > maxFeedSekunden) {
            QCoro::Task<void> abgebrochen = brichFeedAb(runde, feedZuLang);
            co_await abgebrochen;
            co_return false;
        }
        ++seite;
    }

    runde->marke = marke;
    if (!tabelle && runde->bekannteZiele) {
        // Nothing new, and the entries are those of our own last write (one
        // per key): they stay as they were, in their order.
        runde->eintraege = runde->gelesen.eintraege;
    } else {
        if (!tabelle)
            tabelle = tabelleAus(runde->gelesen.eintraege);
        runde->bekannteZiele.reset();
        runde->eintraege = tabelle->values();
        Textvorrat vorrat;
        for (AblageEintrag &e : runde->eintraege)
            vorrat.teile(e);
    }
    runde->merk = runde->gelesen.merk;
    co_return true;
}

QCoro::Task<void> Spiegler::brichFeedAb(std::shared_ptr<Runde> runde, QString fehler)
{
    // Nothing of the feed counts: the state read at the start goes back to
    // the disk unchanged, and the folder is not touched.
    standVon(runde->mandant()).fehler = fehler;
    const Gespeichert alt = runde->gelesen;
    const QString mandant = runde->mandant();
    const std::optional<Zwischenstand> bekannt = zwischenstand(mandant);
    zwischen_.remove(mandant);
    const auto job = [this, alt, mandant, bekannt] { return schreibeNeues(alt, mandant, bekannt); };
    QFuture<std::optional<Dateikennung>> geschrieben = QtConcurrent::run(&pool_, job);
    co_await geschrieben;
}

QCoro::Task<bool> Spiegler::sichere(std::shared_ptr<Runde> runde)
{
    // What is on the disk already need not be written again.
    if (runde->ungesichert) {
        const Gespeichert stand = runde->stand();
        const QString mandant = runde->mandant();
        const std::optional<Zwischenstand> bekannt = zwischenstand(mandant);
        const auto job = [this, stand, mandant, bekannt] { return schreibeNeues(stand, mandant, bekannt); };
        QFuture<std::optional<Dateikennung>> geschrieben = QtConcurrent::run(&pool_, job);
        const std::optional<Dateikennung> kennung = co_await geschrieben;
        if (abgeloest(*runde))
            co_return false;
        if (kennung)
            zwischen_.insert(mandant, Zwischenstand{*kennung, stand, runde->ziele});
        else
            zwischen_.remove(mandant);
        runde->ungesichert = false;
    }
    co_return co_await melde(runde);
}

QCoro::Task<bool> Spiegler::melde(std::shared_ptr<Runde> runde)
{
    // One report per state of the round: a round that did nothing after
    // its first report does not build the overview again at its end.
    if (runde->fortschritt && !runde->gemeldet) {
        runde->gemeldet = true;
        QCoro::Task<void> gemeldet = runde->fortschritt();
        co_await gemeldet;
    }
    co_return !abgeloest(*runde);
}

QCoro::Task<void> Spiegler::ladeHerunter(std::shared_ptr<Runde> runde)
{
    const auto fensterVoll = [this] {
        const double nun = uhr_();
        downloads_.erase(std::remove_if(downloads_.begin(), downloads_.end(),
                                        [nun](double t) { return nun - t > fenster; }),
                         downloads_.end());
        return downloads_.size() >= jeRunde_;
    };
    // With the window full no target gets past its first step: the many
    // waiting targets need no ordering at all.
    if (runde->laden.isEmpty() || fensterVoll())
        co_return;

    // Newest first; undated last; ties by path, descending. Each key is
    // composed once, and the targets are taken from a heap one at a time:
    // a round fetches a few of many thousands.
    std::vector<Wartend> reihe;
    reihe.reserve(static_cast<std::size_t>(runde->laden.size()));
    for (const Spiegel::Ziel &z : std::as_const(runde->laden))
        reihe.push_back(Wartend{Ordnung::Schluessel(Ordnung::komponiert(z.eintrag.datum.value_or(QString()))),
                                Ordnung::Schluessel(Ordnung::komponiert(z.pfad)), reihe.size()});
    std::make_heap(reihe.begin(), reihe.end(), Wartend::spaeter);

    for (auto ende = reihe.end(); ende != reihe.begin(); --ende) {
        std::pop_heap(reihe.begin(), ende, Wartend::spaeter);
        const Spiegel::Ziel z = runde->laden.at(static_cast<qsizetype>((ende - 1)->index));
        if (!sicher(z.pfad))
            continue;
        if (fensterVoll())
            co_return;
        runde->gemeldet = false;

        // Make room at the target (only for a file of our own), then try a
        // hard link to a local copy of the same version.
        enum class Vorbereitet { laden, verlinkt, besetzt };
        const QString schluessel = Ordnung::komponiert(z.eintrag.schluessel());
        const auto vorbereite = [runde, z, schluessel] {
            Runde &r = *runde;
            const Spiegelzugriff &zugriff = *r.zugriff;
            // No folder for it, no download.
            if (!zugriff.oeffneOrdner(elternVon(z.pfad), true))
                return Vorbereitet::besetzt;
            if (zugriff.existiert(z.pfad)) {
                // Something that is not ours stays where the user has it.
                if (!r.merk.contains(z.pfad))
                    return Vorbereitet::besetzt;
                // Whatever document the old file was, it is no local copy
                // any more.
                r.vergissKopie(z.pfad);
                zugriff.entsperreUndEntferne(z.pfad);
                if (zugriff.existiert(z.pfad))
                    return Vorbereitet::besetzt;
            }
            const auto kopie = r.kopien.constFind(schluessel);
            if (kopie != r.kopien.constEnd()) {
                // Versions of two documents can be equal (one change time, or
                // the fallback "1"): the copy must be this very document's.
                const auto quelle = r.merk.constFind(*kopie);
                if (quelle != r.merk.constEnd() && quelle->version == z.version
                    && Ordnung::komponiert(quelle->schluessel) == schluessel) {
                    const Spiegel::Merk neu{z.version, z.eintrag.schluessel(), quelle->groesse, quelle->zeit};
                    if (!r.vermerke(z.pfad, neu))
                        return Vorbereitet::besetzt;
                    if (zugriff.verlinke(*kopie, z.pfad)) {
                        r.merk.insert(z.pfad, neu);
                        r.ungesichert = true;
                        return Vorbereitet::verlinkt;
                    }
                }
            }
            return Vorbereitet::laden;
        };
        QFuture<Vorbereitet> vorbereitet = QtConcurrent::run(&pool_, vorbereite);
        const Vorbereitet v = co_await vorbereitet;
        if (abgeloest(*runde))
            co_return;
        if (v == Vorbereitet::besetzt)
            continue;
        if (v == Vorbereitet::verlinkt) {
            ++standVon(runde->mandant()).vorhanden;
            continue;
        }

        QDir().mkpath(daten_);
        const QString temp = daten_ + QLatin1Char('/') + QLatin1String(geladenVorsilbe)
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::optional<ApiFehler> apiFehler;
        bool fehlgeschlagen = false;
        try {
            co_await portal_.original(z.eintrag.art, z.eintrag.id, runde->token, temp);
        } catch (const ApiFehler &f) {
            apiFehler = f;
            fehlgeschlagen = true;
        } catch (const std::exception &) {
            fehlgeschlagen = true;
        }
        if (abgeloest(*runde)) {
            QFile::remove(temp);
            co_return;
        }

        bool abgelegt = false;
        if (!fehlgeschlagen) {
            const auto lege = [runde, z, temp, schluessel] {
                Runde &r = *runde;
                const Spiegelzugriff &zugriff = *r.zugriff;
                // Date and stamp while the file is still the temporary one:
                // moving it keeps both, and the journal needs the stamp
                // before the file is in place.
                if (const auto tag = tagesbeginn(z.eintrag.datum))
                    Spiegelzugriff::setzeZeitVon(temp, *tag);
                const auto s = Spiegelzugriff::stempelVon(temp);
                const Spiegel::Merk neu{z.version, z.eintrag.schluessel(),
                                        s ? std::optional(s->groesse) : std::nullopt,
                                        s ? std::optional(s->zeit) : std::nullopt};
                if (!r.vermerke(z.pfad, neu) || !zugriff.holeHerein(temp, z.pfad)) {
                    QFile::remove(temp);
                    return false;
                }
                zugriff.sperre(z.pfad);
                r.merk.insert(z.pfad, neu);
                r.ungesichert = true;
                r.kopien.insert(schluessel, z.pfad);
                return true;
            };
            QFuture<bool> gelegt = QtConcurrent::run(&pool_, lege);
            abgelegt = co_await gelegt;
            if (abgeloest(*runde))
                co_return;
            // A download that could not be put in place still took its
            // place in the window, so a failing file cannot be fetched
            // again and again without limit.
            downloads_.append(uhr_());
        } else {
            QFile::remove(temp);
        }

        if (abgelegt) {
            ++standVon(runde->mandant()).vorhanden;
            ++runde->geladen;
        } else if (apiFehler && beendetRunde(apiFehler->status)) {
            standVon(runde->mandant()).fehler = QStringLiteral("HTTP ") + QString::number(apiFehler->status);
            co_return;
        }
        if (runde->geladen % 10 == 0) {
            const bool weiter = co_await melde(runde);
            if (!weiter)
                co_return;
        }
    }
}

QCoro::Task<void> Spiegler::beende(std::shared_ptr<Runde> runde)
{
    const bool weiter = co_await sichere(runde);
    if (!weiter)
        co_return;
    const auto zugriff = runde->zugriff;
    const auto job = [zugriff] {
        if (zugriff && zugriff->gueltig())
            Spiegelschutz::ordnerSchutz(*zugriff, true);
    };
    QFuture<void> geschuetzt = QtConcurrent::run(&pool_, job);
    co_await geschuetzt;
}

} // namespace quib
