/*
 * Carries out the drive's file operations on top of a shared Ablagestand. Lookups and enumerators
 * read its node tree. fetchContents downloads a document through the portal or copies an inbox
 * file. createItem copies a dropped file into the company inbox. Blocking file work runs on a
 * one-thread pool through QtConcurrent; its std::system_error comes back as an exception_ptr and
 * is rethrown in the awaiting coroutine. Every change other than adding to the inbox is refused
 * with LaufwerkFehler.
 */
#include "FileProviderExtension.h"

#include "Dateiablage.h"
#include "LaufwerkFehler.h"

#include "Deskriptor.h"
#include "ablage/Pfadname.h"
#include "upload/ApiFehler.h"
#include "upload/Firma.h"
#include "upload/Format.h"
#include "upload/Gemeinsam.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace quib {

namespace {

// Conflict copy names tried before giving up.
constexpr int maxKonfliktnamen = 100;

// Separates the UUID from the user's name in inbox file names; legeAb strips uuid.size() +
// trenner.size() characters to get the name back.
const QString trenner = QStringLiteral("__");
const QString ordnertyp = QStringLiteral("inode/directory");

[[noreturn]] void wirf(LaufwerkFehler::Art art, std::optional<QString> kennung = std::nullopt)
{
    throw LaufwerkFehler(art, std::move(kennung));
}

// Runs file work on the worker; its std::system_error comes back as a value
// and is thrown again on the event loop.
template<typename Arbeit>
std::exception_ptr fange(const Arbeit &arbeit)
{
    // Only std::system_error is captured; an empty exception_ptr means success.
    try {
        arbeit();
    } catch (const std::system_error &) {
        return std::current_exception();
    }
    return {};
}

[[noreturn]] void wirfSystemfehler(int fehlernummer, const char *was)
{
    // errno 0 becomes EIO, so a thrown error never carries 0.
    throw std::system_error(fehlernummer != 0 ? fehlernummer : EIO, std::generic_category(), was);
}

QString neueUuid()
{
    // 36 characters, upper case, without braces; conflict names use only its first six.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The source a file manager handed over: a regular file, opened without
// following a link.
Deskriptor oeffneQuelle(const QString &pfad)
{
    // Cleared so that a stale errno from earlier work is not reported; a failure that sets none
    // becomes EINVAL.
    errno = 0;
    Deskriptor quelle = Format::oeffne(pfad);
    if (!quelle)
        wirfSystemfehler(errno != 0 ? errno : EINVAL, "Quelldatei öffnen");
    return quelle;
}

// Copies the source into a new file at `ziel`; a failed copy leaves no file.
void kopiereNeu(const QString &quellpfad, const QString &ziel)
{
    const Deskriptor quelle = oeffneQuelle(quellpfad);
    const QByteArray lokal = QFile::encodeName(ziel);
    // O_CREAT with O_EXCL fails on any existing name, a symbolic link included.
    Deskriptor datei(::open(lokal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!datei)
        wirfSystemfehler(errno, "Datei anlegen");
    // The descriptor is closed explicitly only after a good copy, so a close error fails the copy
    // too.
    int fehler = Dateiablage::kopiereInhalt(quelle.fd(), datei.fd());
    if (fehler == 0 && datei.schliesse() != 0)
        fehler = errno;
    if (fehler != 0) {
        ::unlink(lokal.constData());
        wirfSystemfehler(fehler, "Datei kopieren");
    }
}

// Readies a drop in the inbox: the id file first, then the content under a
// hidden name until it is put in place; returns that name's path.
QString bereiteEingangVor(const QString &ordner, const QString &mandant, const QString &quellpfad)
{
    std::error_code fehler;
    // Creates the inbox with any missing parents; an existing folder is no error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(ordner).toStdString()), fehler);
    if (fehler)
        throw std::system_error(fehler, "Eingang anlegen");
    // The id file is rewritten with the current mandant, replacing any older one, before the
    // content copy starts.
    Dateiablage::schreibe(ordner, Firma::kennungsdatei, mandant.toUtf8(), 0644, Dateiablage::Ziel::ersetzen);
    const Deskriptor quelle = oeffneQuelle(quellpfad);
    // The caller owns the returned hidden copy and must put it in place or remove it.
    return Dateiablage::legeVor(quelle.fd(), ordner, 0644);
}

// The conflict copy in the downloads folder; best effort, never replacing a
// file that is there.
void legeKonfliktkopie(const QString &downloads, const QString &quellpfad, const QString &name)
{
    const Deskriptor quelle = Format::oeffne(quellpfad);
    if (!quelle)
        return;
    // Up to 100 names, each with a fresh six-character prefix; only EEXIST leads to another try,
    // and any other open error ends the attempt silently.
    for (int versuch = 0; versuch < maxKonfliktnamen; ++versuch) {
        const QString kopie = Pfadname::sicher(QStringLiteral("quib Konfliktkopie ") + neueUuid().left(6)
                                               + QLatin1Char(' ') + name);
        const QByteArray lokal = QFile::encodeName(downloads + QLatin1Char('/') + kopie);
        Deskriptor datei(::open(lokal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!datei) {
            if (errno == EEXIST)
                continue;
            return;
        }
        int fehler = Dateiablage::kopiereInhalt(quelle.fd(), datei.fd());
        if (fehler == 0 && datei.schliesse() != 0)
            fehler = errno;
        // A half copy is worth nothing to the user.
        if (fehler != 0)
            ::unlink(lokal.constData());
        // Whether the copy worked or not, the first file created ends the loop.
        return;
    }
}

bool istOrdnertyp(const std::optional<QString> &typ)
{
    if (!typ)
        return false;
    // An exact match is checked first; otherwise the MIME database decides whether the named type
    // is a subclass of inode/directory, and an unknown name gives an invalid type that counts as a
    // file.
    if (*typ == ordnertyp)
        return true;
    static const QMimeDatabase datenbank;
    const QMimeType mime = datenbank.mimeTypeForName(*typ);
    return mime.isValid() && mime.inherits(ordnertyp);
}

} // namespace

FileProviderExtension::FileProviderExtension(Einstellungen einstellungen)
    : einstellungen_(std::move(einstellungen)), arbeiter_(std::make_unique<QThreadPool>())
{
    // With one thread, file work runs one job at a time in the order it is queued.
    arbeiter_->setMaxThreadCount(1);
    if (einstellungen_.abholordner.isEmpty())
        einstellungen_.abholordner = QDir::tempPath();
    // Copies readied for a drop that a process which ended never put in
    // place; this is the only writer of its inbox.
    if (const std::optional<QString> eingang = Gemeinsam::eingang(einstellungen_.mandant))
        Dateiablage::raeumeAuf(*eingang);
    auto portal = std::make_unique<PortalClient>(PortalClient::standardBasis(), einstellungen_.sitzung);
    // Ownership of the portal client passes to the shared state.
    stand_ = std::make_shared<Ablagestand>(einstellungen_.mandant, std::move(portal), einstellungen_.tokenquelle);
}

FileProviderExtension::~FileProviderExtension()
{
    // Queued and running jobs finish before the pool is destroyed with the object.
    arbeiter_->waitForDone();
}

QCoro::Task<Element> FileProviderExtension::item(QString kennung)
{
    // The trash container is never an item, even though enumerator hands out an enumerator for it.
    if (kennung == Element::papierkorb)
        wirf(LaufwerkFehler::Art::keinElement, kennung);
    // Undoes Element::itemIdentifier's mapping of the root.
    const QString id = kennung == Element::wurzelbehaelter ? Knoten::wurzel : kennung;
    const auto knoten = stand_->knoten().constFind(id);
    if (knoten == stand_->knoten().constEnd())
        wirf(LaufwerkFehler::Art::keinElement, kennung);
    co_return Element(*knoten);
}

QCoro::Task<FileProviderExtension::Inhalt> FileProviderExtension::fetchContents(QString kennung)
{
    // Copied before the first suspension.
    const std::shared_ptr<Ablagestand> stand = stand_;
    QThreadPool *const arbeiter = arbeiter_.get();
    const QString mandant = einstellungen_.mandant;
    // A fresh UUID name, so two fetches of the same item never share a file.
    const QString ziel = einstellungen_.abholordner + QLatin1Char('/') + neueUuid();

    const auto gefunden = stand->knoten().constFind(kennung);
    if (gefunden == stand->knoten().constEnd() || gefunden->ordner)
        wirf(LaufwerkFehler::Art::keinElement, kennung);
    // Copied, so a tree rebuild while this coroutine is suspended does not change the node used
    // below.
    const Knoten knoten = *gefunden;

    // A node without a portal entry is read from its file in the inbox; when no inbox file path is
    // found, the error is nichtAngemeldet.
    if (!knoten.eintrag) {
        const std::optional<QString> quelle = Ablagestand::eingangsdatei(mandant, knoten.id);
        if (!quelle)
            wirf(LaufwerkFehler::Art::nichtAngemeldet);
        const QString quellpfad = *quelle;
        QFuture<std::exception_ptr> kopiert = QtConcurrent::run(arbeiter, [quellpfad, ziel] {
            return fange([&] { kopiereNeu(quellpfad, ziel); });
        });
        // Suspends until the worker finishes; a captured system_error is rethrown here.
        const std::exception_ptr fehler = co_await kopiert;
        if (fehler)
            std::rethrow_exception(fehler);
        co_return Inhalt{ziel, Element(knoten)};
    }

    QCoro::Task<std::optional<QString>> gelesen = stand->holeToken();
    const std::optional<QString> token = co_await std::move(gelesen);
    // Without a token, the download is not attempted.
    if (!token)
        wirf(LaufwerkFehler::Art::nichtAngemeldet);
    const AblageEintrag eintrag = *knoten.eintrag;
    // A receipt's digest is taken from the bytes as they are written, so the
    // file need not be read back.
    const bool pruefen = eintrag.art == QLatin1String("beleg") && eintrag.sha256;
    std::optional<QString> pruefsumme;
    try {
        if (pruefen) {
            QCoro::Task<std::optional<QString>> laden =
                stand->portal().originalMitPruefsumme(eintrag.art, eintrag.id, *token, ziel);
            pruefsumme = co_await std::move(laden);
        } else {
            QCoro::Task<void> laden = stand->portal().original(eintrag.art, eintrag.id, *token, ziel);
            co_await std::move(laden);
        }
    } catch (const ApiFehler &fehler) {
        // 401 and 403 become nichtAngemeldet, every other ApiFehler nichtErreichbar; other
        // exception types pass through unchanged.
        if (fehler.status == 401 || fehler.status == 403)
            wirf(LaufwerkFehler::Art::nichtAngemeldet);
        wirf(LaufwerkFehler::Art::nichtErreichbar);
    }

    // A missing or differing digest removes the downloaded file; digests are compared as exact
    // strings.
    if (pruefen && (!pruefsumme || *pruefsumme != *eintrag.sha256)) {
        ::unlink(QFile::encodeName(ziel).constData());
        wirf(LaufwerkFehler::Art::nichtErreichbar);
    }
    co_return Inhalt{ziel, Element(knoten)};
}

QCoro::Task<Element> FileProviderExtension::createItem(Vorlage vorlage, std::optional<QString> inhalt)
{
    // No verwirf is needed if legeAb fails: legeHin removes the hidden copy itself.
    QCoro::Task<Ablage> vorbereitung = bereiteAblageVor(std::move(vorlage), std::move(inhalt));
    const Ablage ablage = co_await std::move(vorbereitung);
    QCoro::Task<Element> abgelegt = legeAb(ablage);
    co_return co_await std::move(abgelegt);
}

QCoro::Task<FileProviderExtension::Ablage> FileProviderExtension::bereiteAblageVor(Vorlage vorlage,
                                                                                   std::optional<QString> inhalt)
{
    QThreadPool *const arbeiter = arbeiter_.get();
    const QString mandant = einstellungen_.mandant;

    // Only a file with contents, dropped directly into eingang, gets past this check.
    if (vorlage.parentItemIdentifier != Knoten::eingang || istOrdnertyp(vorlage.contentType) || !inhalt)
        wirf(LaufwerkFehler::Art::nichtUnterstuetzt);
    const std::optional<QString> eingang = Gemeinsam::eingang(mandant);
    if (!eingang)
        wirf(LaufwerkFehler::Art::nichtUnterstuetzt);

    Ablage ablage;
    ablage.ordner = *eingang;
    ablage.uuid = neueUuid();
    QString name = vorlage.filename;
    // Example: "a/b.pdf" becomes "a-b.pdf", so the name stays one path component, and the file is
    // then named UUID + "__" + "a-b.pdf".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // The whole file name must stay one component; a long name is cut at
    // its end, never in the id. Otherwise the name stays as the user gave it,
    // to the byte: it is the name the document is uploaded under.
    ablage.dateiname = Pfadname::sicherWieGegeben(ablage.uuid + trenner + name);
    const QString ordner = ablage.ordner;
    const QString quellpfad = *inhalt;
    // The worker writes ablage.vorlaeufig through a reference into this coroutine's frame, which
    // stays alive because the coroutine waits on the future below.
    QFuture<std::exception_ptr> gelegt = QtConcurrent::run(arbeiter, [ordner, mandant, quellpfad, &ablage] {
        return fange([&] { ablage.vorlaeufig = bereiteEingangVor(ordner, mandant, quellpfad); });
    });
    const std::exception_ptr fehler = co_await gelegt;
    if (fehler)
        std::rethrow_exception(fehler);
    co_return ablage;
}

QCoro::Task<Element> FileProviderExtension::legeAb(Ablage ablage)
{
    const std::shared_ptr<Ablagestand> stand = stand_;
    // Captured by value; the worker does not touch the coroutine's own copy.
    QFuture<std::exception_ptr> gelegt = QtConcurrent::run(arbeiter_.get(), [ablage] {
        return fange([&] {
            // nieErsetzen: a file already at the name makes the rename fail with EEXIST instead of
            // being overwritten.
            Dateiablage::legeHin(ablage.vorlaeufig, ablage.ordner, ablage.dateiname, Dateiablage::Ziel::nieErsetzen);
        });
    });
    const std::exception_ptr fehler = co_await gelegt;
    if (fehler)
        std::rethrow_exception(fehler);

    // The inbox part of the tree is rebuilt so that the new file can appear as node "neu:" + UUID.
    stand->eingangNeu();
    const QString id = QStringLiteral("neu:") + ablage.uuid;
    const auto neu = stand->knoten().constFind(id);
    if (neu != stand->knoten().constEnd())
        co_return Element(*neu);
    // When the rebuilt tree lacks that node, one with only id, parent eingang and name is
    // returned.
    Knoten knoten;
    knoten.id = id;
    knoten.eltern = Knoten::eingang;
    // Example: UUID + "__b.pdf" minus 36 + 2 characters gives "b.pdf".
    knoten.name = ablage.dateiname.mid(ablage.uuid.size() + trenner.size());
    co_return Element(knoten);
}

// A failed unlink is ignored.
void FileProviderExtension::verwirf(const Ablage &ablage)
{
    ::unlink(QFile::encodeName(ablage.vorlaeufig).constData());
}

QCoro::Task<void> FileProviderExtension::modifyItem(Element element, std::optional<QString> inhalt)
{
    if (inhalt) {
        // The configured folder wins; an empty writable Downloads location skips the copy.
        const QString downloads = einstellungen_.downloads
            ? *einstellungen_.downloads
            : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (!downloads.isEmpty()) {
            const QString quellpfad = *inhalt;
            const QString name = element.knoten().name;
            QFuture<void> kopiert = QtConcurrent::run(arbeiter_.get(), [downloads, quellpfad, name] {
                legeKonfliktkopie(downloads, quellpfad, name);
            });
            // The copy is awaited, so it finishes before the refusal below.
            co_await kopiert;
        }
    }
    // Reached with or without contents: the modification is always refused.
    wirf(LaufwerkFehler::Art::nichtUnterstuetzt);
}

void FileProviderExtension::deleteItem(QString)
{
    wirf(LaufwerkFehler::Art::nichtUnterstuetzt);
}

Aufzaehler FileProviderExtension::enumerator(QString behaelter) const
{
    // Each host container maps to the parent id the enumerator filters by; arbeitsmenge has none,
    // so every node except the root is listed.
    if (behaelter == Element::arbeitsmenge)
        return Aufzaehler(std::nullopt, stand_);
    if (behaelter == Element::wurzelbehaelter)
        return Aufzaehler(Knoten::wurzel, stand_);
    // Only nodes whose parent is "__papierkorb__" would be listed.
    if (behaelter == Element::papierkorb)
        return Aufzaehler(QStringLiteral("__papierkorb__"), stand_);
    // Any other id lists its children; an id no node has as parent lists nothing.
    return Aufzaehler(behaelter, stand_);
}

} // namespace quib
