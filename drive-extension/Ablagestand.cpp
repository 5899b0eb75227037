/*
 * Keeps one company's filing in memory: the portal feed's entries keyed by composed schluessel,
 * the feed's change marker, and a node tree built from those entries plus the inbox folder. The
 * constructor loads the cache file and builds the first tree. aktualisiere reads the token on the
 * leser_ pool, pages the feed into local copies, and only after the last page commits entries and
 * marker, rebuilds, diffs the old and new trees and writes the cache on the schreiber_ pool. A
 * refresh that throws therefore leaves entries, marker and tree as they were. Nodes whose names
 * cannot become safe UTF-8 file names are dropped together with everything below them.
 */
#include "Ablagestand.h"

#include "Dateiablage.h"
#include "LaufwerkFehler.h"

#include "DekodierFehler.h"
#include "Deskriptor.h"
#include "EinAusgabe.h"
#include "Text.h"
#include "ablage/JsonText.h"
#include "ablage/Pfadname.h"
#include "upload/ApiFehler.h"
#include "upload/Gemeinsam.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

// A filing cache beyond this is no cache this program wrote.
constexpr qint64 maxCacheBytes = 256 * 1024 * 1024;
// Names tried when a bad cache file is moved aside.
constexpr int maxBeiseite = 20;

// Splits an inbox file name at its first "__": "ab__Rechnung.pdf" gives node id "neu:ab" and name
// "Rechnung.pdf".
const QString trenner = QStringLiteral("__");

// The stream owns the descriptor handed to fdopendir, so closedir on any return path closes both.
struct VerzeichnisSchliessen {
    void operator()(DIR *d) const { ::closedir(d); }
};
using Verzeichnis = std::unique_ptr<DIR, VerzeichnisSchliessen>;

// A file name that is not valid UTF-8 has no text form that leads back to
// the same file: it is not shown.
std::optional<QString> alsText(const char *name)
{
    // Stateless: each name is decoded on its own, and hasError reports any invalid byte sequence
    // in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(name));
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// fehlt: no file, the state starts empty; schlecht: something is there but is not usable as the
// cache, and the caller moves it aside.
enum class Gelesen { fehlt, gut, schlecht };

// Reads the cache file without following a link or blocking on a FIFO; only
// a regular file of this user counts as the cache.
Gelesen liesCache(const QString &pfad, QByteArray &inhalt)
{
    const QByteArray lokal = QFile::encodeName(pfad);
    // O_NOFOLLOW makes a symlink fail to open, which counts as schlecht; O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer.
    Deskriptor datei(::open(lokal.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!datei)
        return errno == ENOENT ? Gelesen::fehlt : Gelesen::schlecht;
    struct stat info {};
    if (::fstat(datei.fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || info.st_size > maxCacheBytes)
        return Gelesen::schlecht;
    // Asking for one byte past the limit lets the check below catch a file that grew after fstat.
    const std::optional<QByteArray> daten = EinAusgabe::liesAb(datei.fd(), 0, maxCacheBytes + 1);
    if (!daten || daten->size() > maxCacheBytes)
        return Gelesen::schlecht;
    inhalt = *daten;
    return Gelesen::gut;
}

// Moves a cache file that is not ours aside, so it can be looked at and the
// next refresh does not write over it; never replaces anything.
void legeBeiseite(const QString &pfad)
{
    const QByteArray lokal = QFile::encodeName(pfad);
    // Tries "<name>.defekt", then "<name>.defekt-2" up to "-20"; EEXIST moves on to the next name,
    // while any other failure, or all twenty names taken, leaves the file in place.
    for (int n = 1; n <= maxBeiseite; ++n) {
        const QByteArray ziel = lokal + ".defekt" + (n == 1 ? QByteArray() : "-" + QByteArray::number(n));
        if (::renameat2(AT_FDCWD, lokal.constData(), AT_FDCWD, ziel.constData(), RENAME_NOREPLACE) == 0)
            return;
        if (errno != EEXIST)
            return;
    }
}

void schreibeCache(const QString &pfad, const Ablagestand::Gespeichert &gespeichert)
{
    const QFileInfo info(pfad);
    try {
        // Mode 0600 keeps the cache readable and writable by this user only.
        Dateiablage::schreibe(info.path(), info.fileName(), gespeichert.alsJson(), 0600,
                              Dateiablage::Ziel::ersetzen);
    } catch (const std::system_error &) {
        // The next successful refresh writes it again.
    }
}

// A name that is no safe path component, or that has no UTF-8 form (a lone
// surrogate from the portal's JSON), cannot become a file name that leads
// back to its node: such a node is not shown, nor anything below it.
bool darstellbar(const QString &name)
{
    if (!Pfadname::istSicher(name))
        return false;
    // Walks UTF-16 units: a high surrogate followed by a low one is a valid pair and is skipped
    // together; any other surrogate is unpaired and has no UTF-8 form.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

void lasseUnsichereWeg(QHash<QString, Knoten> &baum)
{
    QSet<QString> weg;
    for (auto it = baum.cbegin(); it != baum.cend(); ++it) {
        // The root is never marked, whatever its name.
        if (it.key() != Knoten::wurzel && !darstellbar(it->name))
            weg.insert(it.key());
    }
    if (weg.isEmpty())
        return;
    // The tree is at most a few levels deep; the walk up is bounded all the same.
    constexpr int maxTiefe = 16;
    // Second pass: a node goes when it or an ancestor within maxTiefe steps is marked, so if "a"
    // is marked, a child "b" with eltern "a" goes too. The walk also stops at the root or at a
    // parent id missing from the tree. Removal waits until the walk ends because the walk reads
    // parents from this same hash.
    QStringList entfernen;
    for (auto it = baum.cbegin(); it != baum.cend(); ++it) {
        QString id = it.key();
        for (int schritt = 0; schritt < maxTiefe && id != Knoten::wurzel; ++schritt) {
            if (weg.contains(id)) {
                entfernen.append(it.key());
                break;
            }
            const auto eltern = baum.constFind(id);
            if (eltern == baum.cend())
                break;
            id = eltern->eltern;
        }
    }
    for (const QString &id : std::as_const(entfernen))
        baum.remove(id);
}

[[noreturn]] void wirf(LaufwerkFehler::Art art)
{
    throw LaufwerkFehler(art);
}

} // namespace

Ablagestand::Gespeichert Ablagestand::Gespeichert::ausJson(const QByteArray &text)
{
    QJsonParseError fehler{};
    const QJsonDocument dokument = QJsonDocument::fromJson(text, &fehler);
    if (fehler.error != QJsonParseError::NoError || !dokument.isObject())
        throw DekodierFehler("Ablage-Cache: kein JSON-Objekt");
    const QJsonObject objekt = dokument.object();
    const QJsonValue eintraege = objekt.value(QStringLiteral("eintraege"));
    if (!eintraege.isArray())
        throw DekodierFehler("Ablage-Cache: \"eintraege\" fehlt oder ist keine Liste");
    const QJsonValue marke = objekt.value(QStringLiteral("marke"));
    if (!marke.isUndefined() && !marke.isNull() && !marke.isString())
        throw DekodierFehler("Ablage-Cache: \"marke\" ist kein Text");

    Gespeichert gespeichert;
    const QJsonArray liste = eintraege.toArray();
    gespeichert.eintraege.reserve(liste.size());
    for (const QJsonValue &wert : liste)
        gespeichert.eintraege.append(AblageEintrag::ausJson(wert));
    if (marke.isString())
        gespeichert.marke = marke.toString();
    return gespeichert;
}

QByteArray Ablagestand::Gespeichert::alsJson() const
{
    QByteArray text;
    // Only a size hint: ten entries reserve 64 + 10 * 256 = 2624 bytes.
    text.reserve(64 + eintraege.size() * 256);
    text += "{\"eintraege\":[";
    bool erstes = true;
    for (const AblageEintrag &e : eintraege) {
        if (!erstes)
            text += ',';
        erstes = false;
        e.schreibeJson(text);
    }
    text += ']';
    if (marke) {
        text += ",\"marke\":";
        JsonText::text(text, *marke);
    }
    text += '}';
    return text;
}

Ablagestand::Ablagestand(QString mandant, std::unique_ptr<PortalClient> portal, Tokenquelle tokenquelle)
    : mandant_(std::move(mandant)), portal_(std::move(portal)), tokenquelle_(std::move(tokenquelle)),
      schreiber_(std::make_unique<QThreadPool>()), leser_(std::make_unique<QThreadPool>())
{
    // One thread each: cache writes run one after another in the order they were queued, and
    // keyring reads never run side by side.
    schreiber_->setMaxThreadCount(1);
    leser_->setMaxThreadCount(1);
    // Inserted before baue so that baue can carry this root over when the built tree has none.
    knoten_.insert(Knoten::wurzel, wurzelknoten());
    ladeCache();
    baue();
    // baue has already counted this build; resetting makes the first tree 0, and each later
    // rebuild adds one.
    zaehler_ = 0;
}

Ablagestand::~Ablagestand()
{
    // A cache write still queued finishes before the state goes.
    schreiber_->waitForDone();
    // Also waits for a keyring read still running on leser_.
    leser_->waitForDone();
}

Knoten Ablagestand::wurzelknoten()
{
    Knoten k;
    k.id = Knoten::wurzel;
    k.eltern = Knoten::wurzel;
    k.name = QStringLiteral("quib");
    k.ordner = true;
    return k;
}

void Ablagestand::ladeCache()
{
    // Without a path there is no cache at all: the state starts empty, and aktualisiere writes
    // nothing either.
    const std::optional<QString> pfad = Gemeinsam::ablageCache(mandant_);
    if (!pfad)
        return;
    QByteArray inhalt;
    const Gelesen gelesen = liesCache(*pfad, inhalt);
    if (gelesen == Gelesen::fehlt)
        return;
    if (gelesen == Gelesen::schlecht) {
        legeBeiseite(*pfad);
        return;
    }
    Gespeichert gespeichert;
    try {
        gespeichert = Gespeichert::ausJson(inhalt);
    } catch (const DekodierFehler &) {
        legeBeiseite(*pfad);
        return;
    }
    for (const AblageEintrag &e : std::as_const(gespeichert.eintraege))
        eintraege_.insert(Text::schluessel(e.schluessel()), e);
    marke_ = gespeichert.marke;
}

void Ablagestand::baue()
{
    // Built from scratch each time from the entries held and a fresh inbox listing; an inbox that
    // cannot be listed contributes no nodes.
    QHash<QString, Knoten> neu = Ablagebaum::knoten(eintraege_.values(), eingangsdateien(mandant_));
    lasseUnsichereWeg(neu);
    if (!neu.contains(Knoten::wurzel)) {
        const auto wurzel = knoten_.constFind(Knoten::wurzel);
        // Keeps knoten() always holding the root: the current root node when there is one,
        // otherwise a new one.
        neu.insert(Knoten::wurzel, wurzel != knoten_.constEnd() ? *wurzel : wurzelknoten());
    }
    knoten_ = std::move(neu);
    // Counts every rebuild, whether or not anything changed.
    ++zaehler_;
}

Ablagestand::Aenderung Ablagestand::vergleiche(const QHash<QString, Knoten> &alt, const QHash<QString, Knoten> &neu)
{
    Aenderung aenderung;
    // A node missing from alt or unequal to its old self goes into geaendert; ids found only in
    // alt go into entfernt; unchanged nodes appear in neither.
    for (auto it = neu.cbegin(); it != neu.cend(); ++it) {
        const auto vorher = alt.constFind(it.key());
        if (vorher == alt.cend() || !(*vorher == *it))
            aenderung.geaendert.append(*it);
    }
    for (auto it = alt.cbegin(); it != alt.cend(); ++it) {
        if (!neu.contains(it.key()))
            aenderung.entfernt.append(it.key());
    }
    return aenderung;
}

QCoro::Task<Ablagestand::Aenderung> Ablagestand::aktualisiere()
{
    QCoro::Task<std::optional<QString>> gelesen = holeToken();
    const std::optional<QString> schluessel = co_await std::move(gelesen);
    // Without a token nothing is requested.
    if (!schluessel)
        wirf(LaufwerkFehler::Art::nichtAngemeldet);

    // Snapshot for the diff; the loop works on copies (seit, tabelle), so the members stay
    // untouched until every page is in.
    const QHash<QString, Knoten> alt = knoten_;
    std::optional<QString> seit = marke_;
    // With a marker the feed sends only changes, which are applied on top of the held entries;
    // without one the table starts empty and is filled from page 1.
    QHash<QString, AblageEintrag> tabelle = marke_ ? eintraege_ : QHash<QString, AblageEintrag>();
    std::optional<QString> marke;
    int neustarts = 0;
    qint64 seite = 1;
    // The last page as the first answer of this pass names it: a later page
    // cannot move the end further out.
    std::optional<qint64> ende;

    for (;;) {
        AblageSeite antwort;
        try {
            QCoro::Task<AblageSeite> anfrage = portal_->ablage(*schluessel, seite, seit);
            antwort = co_await std::move(anfrage);
        } catch (const ApiFehler &fehler) {
            // A 410 restarts from page 1 with an empty table and no marker; with maxNeustarts at
            // 1, a second 410 in the same refresh falls through to nichtErreichbar.
            if (fehler.status == 410 && neustarts < maxNeustarts) {
                // The marker is no longer known: read the whole filing again.
                ++neustarts;
                tabelle.clear();
                seit.reset();
                seite = 1;
                ende.reset();
                continue;
            }
            if (fehler.status == 401 || fehler.status == 403)
                wirf(LaufwerkFehler::Art::nichtAngemeldet);
            wirf(LaufwerkFehler::Art::nichtErreichbar);
        }

        // On each page inserts come before removals, so a key both sent and removed on the same
        // page ends up absent.
        for (const AblageEintrag &e : std::as_const(antwort.eintraege))
            tabelle.insert(Text::schluessel(e.schluessel()), e);
        for (const QString &k : std::as_const(antwort.entfernt))
            tabelle.remove(Text::schluessel(k));
        // The marker from the last page read is the one kept.
        marke = antwort.marke;
        if (!ende)
            ende = antwort.letzteSeite;

        // Ends on the page the portal calls last, or at the end fixed by the first answer: if the
        // first answer says 3 and later pages say 5, the loop stops after page 3.
        if (antwort.seite >= antwort.letzteSeite || seite >= *ende)
            break;
        // A feed not ended after maxSeiten pages throws, and nothing has been changed.
        if (seite >= maxSeiten)
            wirf(LaufwerkFehler::Art::nichtErreichbar);
        ++seite;
    }

    // Committed only here, after the loop; the marker becomes none when the last page carried
    // none.
    marke_ = marke;
    eintraege_ = std::move(tabelle);
    baue();
    Aenderung aenderung = vergleiche(alt, knoten_);

    if (const std::optional<QString> pfad = Gemeinsam::ablageCache(mandant_)) {
        const QString ziel = *pfad;
        const Gespeichert gespeichert{eintraege_.values(), marke_};
        // The lambda holds copies of the path and content, so the worker thread reads no members;
        // write failures are swallowed in schreibeCache.
        QFuture<void> geschrieben = QtConcurrent::run(schreiber_.get(), [ziel, gespeichert] {
            schreibeCache(ziel, gespeichert);
        });
        // The refresh returns its change only after its cache write has finished.
        co_await geschrieben;
    }
    co_return aenderung;
}

Ablagestand::Aenderung Ablagestand::eingangNeu()
{
    const QHash<QString, Knoten> alt = knoten_;
    baue();
    return vergleiche(alt, knoten_);
}

std::optional<QString> Ablagestand::token() const
{
    // The same source choice as holeToken, but run on the calling thread.
    return tokenquelle_ ? tokenquelle_(mandant_) : Gemeinsam::liesToken(mandant_);
}

namespace {

// Every inbox file as (file name, node id, name), in listing order; none when
// the inbox cannot be listed.
struct Eingangsfund {
    QString datei;
    QString id;
    QString name;
};

std::optional<QList<Eingangsfund>> listeEingang(const QString &mandant)
{
    const std::optional<QString> ordner = Gemeinsam::eingang(mandant);
    if (!ordner)
        return std::nullopt;
    const QByteArray lokal = QFile::encodeName(*ordner);
    // O_DIRECTORY and O_NOFOLLOW make a non-directory or a symlinked inbox fail to open, and it
    // then counts as unlistable.
    const int fd = ::open(lokal.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const Verzeichnis strom(::fdopendir(fd));
    // When fdopendir fails the descriptor still belongs to this code, so it is closed here; on
    // success the stream owns it.
    if (!strom) {
        ::close(fd);
        return std::nullopt;
    }
    // Entries are examined relative to the directory actually opened, not by path.
    const int verzeichnis = ::dirfd(strom.get());
    QList<Eingangsfund> funde;
    for (;;) {
        // Reset before each readdir: null with errno 0 is the end, null with errno set is a read
        // error, and the whole listing then becomes none below.
        errno = 0;
        const dirent *eintrag = ::readdir(strom.get());
        if (!eintrag)
            break;
        // The id file, temporary files and the pipeline's outcome folders
        // are no inbox items.
        if (eintrag->d_name[0] == '.')
            continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW: a symlink is not regular in itself and is skipped, as are folders.
        if (::fstatat(verzeichnis, eintrag->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const std::optional<QString> name = alsText(eintrag->d_name);
        if (!name)
            continue;
        const qsizetype schnitt = name->indexOf(trenner);
        if (schnitt < 0)
            funde.append({*name, QStringLiteral("neu:") + *name, *name});
        else
            funde.append({*name, QStringLiteral("neu:") + name->left(schnitt), name->mid(schnitt + trenner.size())});
    }
    if (errno != 0)
        return std::nullopt;
    return funde;
}

} // namespace

QCoro::Task<std::optional<QString>> Ablagestand::holeToken() const
{
    const Tokenquelle quelle = tokenquelle_;
    const QString mandant = mandant_;
    // Copies of the source and the company go into the lambda, so the worker thread touches no
    // members.
    QFuture<std::optional<QString>> gelesen = QtConcurrent::run(leser_.get(), [quelle, mandant] {
        return quelle ? quelle(mandant) : Gemeinsam::liesToken(mandant);
    });
    co_return co_await gelesen;
}

QList<Ablagestand::Eingangsdatei> Ablagestand::eingangsdateien(const QString &mandant)
{
    QList<Eingangsdatei> dateien;
    const std::optional<QList<Eingangsfund>> funde = listeEingang(mandant);
    if (!funde)
        return dateien;
    dateien.reserve(funde->size());
    // Only id and name are passed on; the on-disk file name stays with eingangsdatei.
    for (const Eingangsfund &f : *funde)
        dateien.append({f.id, f.name});
    return dateien;
}

std::optional<QString> Ablagestand::eingangsdatei(const QString &mandant, const QString &id)
{
    const std::optional<QList<Eingangsfund>> funde = listeEingang(mandant);
    if (!funde)
        return std::nullopt;
    for (const Eingangsfund &f : *funde) {
        // The first match in listing order wins: "x__a" and "x__b" share the id "neu:x". The path
        // is joined to the inbox folder again.
        if (f.id == id)
            return *Gemeinsam::eingang(mandant) + QLatin1Char('/') + f.datei;
    }
    return std::nullopt;
}

} // namespace quib
