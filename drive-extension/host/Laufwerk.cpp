/*
 * Serves the kernel's lookup, attribute, access, setattr and directory-listing requests for the
 * drive. It turns inode numbers into node ids through the inode table and asks the extension for
 * each item. Each public handler starts a coroutine that answers its own request, and only while
 * the drive has not ended. A number counts as held by the kernel only when the reply that carried
 * it succeeded. Files still being written into the inbox (entstehend_) are answered from their
 * open descriptor, not from the tree. The table is written by a single-shot timer, on ending and
 * on destruction, each time only when it changed.
 */
#include "host/Laufwerk.h"

#include "LaufwerkFehler.h"

#include "upload/Gemeinsam.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QPointer>

#include <QCoroSignal>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

timespec zeitVon(const QDateTime &zeit)
{
    const qint64 ms = zeit.toMSecsSinceEpoch();
    qint64 sekunden = ms / 1000;
    qint64 rest = ms % 1000;
    // C++ division truncates toward zero, so a negative remainder is moved into the seconds. For
    // example, -1500 ms gives -1 s and -500 ms at first, then -2 s and 500 ms, which is 500000000
    // ns.
    if (rest < 0) {
        rest += 1000;
        sekunden -= 1;
    }
    return timespec{time_t(sekunden), long(rest * 1000000)};
}

} // namespace

QString Laufwerk::kennungFuer(const QString &id)
{
    // Only the root's id differs from the extension's identifier. Every other id is passed through
    // as it is.
    return id == Knoten::wurzel ? Element::wurzelbehaelter : id;
}

Laufwerk::Laufwerk(FileProviderExtension &erweiterung, Inhaltscache &cache, QObject *eltern)
    : QObject(eltern), erweiterung_(erweiterung), cache_(cache), platzOrdner_(QFile::encodeName(cache.ordner())),
      inodes_(nummernDatei(erweiterung.mandant())),
      wartende_(*this, [this](fuse_req_t anfrage) { brichAb(anfrage); }),
      benachrichtiger_(std::make_unique<Benachrichtiger>())
{
    // Single shot: sichereNummernBald starts it only when it is not already running, so a burst of
    // new numbers is written once, at most nummernfrist after the first.
    nummernSicherung_.setSingleShot(true);
    nummernSicherung_.setInterval(nummernfrist);
    connect(&nummernSicherung_, &QTimer::timeout, this, [this] {
        if (inodes_.geaendert())
            inodes_.speichere();
    });
}

// The session may be gone already: it ends itself when it is destroyed.
Laufwerk::~Laufwerk()
{
    // Set first so that no coroutine resuming later sends an answer. The numbers are saved here as
    // well because beende may never have been called.
    beendet_ = true;
    benachrichtiger_->beende();
    if (inodes_.geaendert())
        inodes_.speichere();
}

void Laufwerk::beende()
{
    // A second call neither saves again nor ends the session again.
    if (beendet_)
        return;
    beendet_ = true;
    // No invalidation may reach the session once it ends.
    benachrichtiger_->beende();
    if (inodes_.geaendert())
        inodes_.speichere();
    // The session ends last, after the notifier is stopped and the numbers are written.
    if (sitzung_)
        sitzung_->beende();
}

std::optional<QString> Laufwerk::nummernDatei(const QString &mandant)
{
    const std::optional<QString> ablage = Gemeinsam::ablageCache(mandant);
    if (!ablage)
        return std::nullopt;
    // The numbers file sits in the folder of the filing cache and is named after the tenant.
    // Without a filing cache path there is no file, and numbers last only as long as the process.
    return QFileInfo(*ablage).path() + QStringLiteral("/inodes-") + mandant + QStringLiteral(".json");
}

void Laufwerk::sichereNummernBald()
{
    if (inodes_.geaendert() && !nummernSicherung_.isActive())
        nummernSicherung_.start();
}

void Laufwerk::gemeldet(Inodetabelle::Nummer nummer)
{
    // The root is never counted as held by the kernel.
    if (nummer != Inodetabelle::wurzelnummer)
        inodes_.gemeldet(nummer);
}

void Laufwerk::vergesse(fuse_ino_t inode, quint64 anzahl)
{
    // Returns while the kernel still holds some lookups of the number.
    if (!inodes_.vergessen(inode, anzahl))
        return;
    // The kernel holds nothing of the node now: no entry to invalidate, no
    // pages kept. A node that went from the tree lets its number go.
    gesehen_.remove(inode);
    seiten_.remove(inode);
    const std::optional<QString> id = inodes_.id(inode);
    // The number is let go only when no file is being written under it and its node has left the
    // tree. A node still in the tree keeps its number for the next lookup.
    if (id && !entstehend_.contains(inode) && !erweiterung_.stand().knoten().contains(*id)) {
        inodes_.loese(inode);
        sichereNummernBald();
    }
}

void Laufwerk::antworteFehler(fuse_req_t anfrage, int fehler)
{
    if (darfAntworten())
        fuse_reply_err(anfrage, fehler);
}

void Laufwerk::antworteFehler(fuse_req_t anfrage, const std::exception_ptr &fehler)
{
    const int nummer = LaufwerkFehler::fehlernummer(fehler);
    // A fehlernummer of 0 means the exception carries no errno. EIO is answered then, so the reply
    // still reports an error.
    antworteFehler(anfrage, nummer == 0 ? EIO : nummer);
}

// --- the tree by name ---

void Laufwerk::baueIndex()
{
    const Ablagestand &stand = erweiterung_.stand();
    // The index is reused while the filing's counter is unchanged. An empty index is rebuilt on
    // every call.
    if (indexStand_ == stand.zaehler() && !index_.isEmpty())
        return;
    index_.clear();
    const QHash<QString, Knoten> &knoten = stand.knoten();
    // Keyed by parent id and then by UTF-8 name, because the kernel sends names as bytes. If two
    // children of one folder share a name, only one of them stays in the index.
    for (auto it = knoten.cbegin(); it != knoten.cend(); ++it)
        if (it->id != Knoten::wurzel)
            index_[it->eltern].insert(it->name.toUtf8(), it->id);
    indexStand_ = stand.zaehler();
}

std::optional<Knoten> Laufwerk::kind(const QString &elternId, const QByteArray &name)
{
    baueIndex();
    const auto ordner = index_.constFind(elternId);
    if (ordner == index_.cend())
        return std::nullopt;
    const auto gefunden = ordner->constFind(name);
    if (gefunden == ordner->cend())
        return std::nullopt;
    // The id from the index is looked up again in the current tree, and none is returned if the
    // node is absent.
    const QHash<QString, Knoten> &knoten = erweiterung_.stand().knoten();
    const auto eintrag = knoten.constFind(*gefunden);
    if (eintrag == knoten.cend())
        return std::nullopt;
    return *eintrag;
}

// --- attributes ---

std::optional<qint64> Laufwerk::groesseVon(const Element &element)
{
    const Knoten &knoten = element.knoten();
    const QByteArray version = element.itemVersion().inhalt;
    const auto bekannt = groessen_.constFind(knoten.id);
    // A remembered size is used only while the item's content version matches the one it was
    // measured under.
    if (bekannt != groessen_.cend() && bekannt->version == version)
        return bekannt->bytes;
    if (const std::optional<qint64> angegeben = element.documentSize())
        return angegeben;
    // A file waiting in the inbox has no size of the portal's; its own
    // never changes once the drive has written it.
    if (knoten.eintrag || knoten.eltern != Knoten::eingang)
        return std::nullopt;
    const std::optional<QString> pfad = Ablagestand::eingangsdatei(erweiterung_.mandant(), knoten.id);
    struct stat datei {};
    if (!pfad || ::stat(QFile::encodeName(*pfad).constData(), &datei) != 0)
        return std::nullopt;
    // Cached under the current version, so the next call skips the stat.
    groessen_.insert(knoten.id, Groesse{version, qint64(datei.st_size)});
    return qint64(datei.st_size);
}

double Laufwerk::gueltigkeitVon(const Element &element)
{
    // A file of unknown size gets an attribute timeout of 0, so the kernel asks again and sees the
    // size once it is known. Folders and files with a known size stay valid for gueltigkeit.
    return element.knoten().ordner || groesseVon(element) ? gueltigkeit : 0.0;
}

struct stat Laufwerk::attributeVon(const Element &element, Inodetabelle::Nummer inode)
{
    struct stat info {};
    info.st_ino = inode;
    info.st_uid = ::geteuid();
    info.st_gid = ::getegid();
    info.st_blksize = 4096;
    const Knoten &knoten = element.knoten();
    if (knoten.ordner) {
        // Only "Eingang" takes new files.
        info.st_mode = S_IFDIR | (knoten.id == Knoten::eingang ? 0755 : 0555);
        info.st_nlink = 2;
    } else {
        info.st_mode = S_IFREG | 0444;
        info.st_nlink = 1;
        info.st_size = off_t(groesseVon(element).value_or(0));
        // Counted in 512-byte blocks, rounded up: a size of 1000 gives 2 blocks, and a size of 0
        // gives 0.
        info.st_blocks = (info.st_size + 511) / 512;
    }
    const timespec zeit = zeitVon(element.contentModificationDate());
    info.st_atim = info.st_mtim = info.st_ctim = zeit;
    return info;
}

struct stat Laufwerk::attributeVon(const Entstehend &datei, Inodetabelle::Nummer inode) const
{
    struct stat info {};
    // Without an open descriptor the stat stays zeroed, which means size 0 and times at the epoch.
    if (datei.offen)
        ::fstat(datei.offen->fd.fd(), &info);
    // The staged file's mtime is kept and later set as all three times. Its size and block counts
    // come from fstat.
    const timespec zeit = info.st_mtim;
    info.st_ino = inode;
    info.st_mode = S_IFREG | 0444;
    info.st_nlink = 1;
    info.st_uid = ::geteuid();
    info.st_gid = ::getegid();
    info.st_atim = info.st_ctim = info.st_mtim = zeit;
    return info;
}

void Laufwerk::merke(const Element &element, Inodetabelle::Nummer inode)
{
    const Knoten &knoten = element.knoten();
    // The root has no parent, so it is never recorded and never invalidated by name.
    if (knoten.id == Knoten::wurzel)
        return;
    // Gives the parent a number if it has none yet, so the entry can later be invalidated under
    // the pair of parent number and name.
    const Inodetabelle::Nummer eltern = inodes_.nummer(knoten.eltern);
    gesehen_.insert(inode, Gesehen{eltern, knoten.name.toUtf8()});
}

fuse_entry_param Laufwerk::eintragVon(const Element &element)
{
    fuse_entry_param eintrag{};
    // A node gets a number the first time it is seen here, and sichereNummernBald below queues
    // that change for saving.
    const Inodetabelle::Nummer inode = inodes_.nummer(element.knoten().id);
    eintrag.ino = inode;
    eintrag.attr = attributeVon(element, inode);
    eintrag.attr_timeout = gueltigkeitVon(element);
    eintrag.entry_timeout = gueltigkeit;
    // Records where the kernel saw the node, so that a rename or removal can invalidate the old
    // name.
    merke(element, inode);
    sichereNummernBald();
    return eintrag;
}

// --- lookup and attributes ---

void Laufwerk::sucheAuf(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    sucheAufAsync(anfrage, eltern, std::move(name));
}

QCoro::Task<void> Laufwerk::sucheAufAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    const std::optional<QString> elternId = inodes_.id(eltern);
    if (!elternId) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    // Files still being written are matched by name first, so they hide a tree node of the same
    // name. Their entry parameters are zero-initialized, which makes both timeouts 0.
    if (*elternId == Knoten::eingang) {
        for (auto it = entstehend_.cbegin(); it != entstehend_.cend(); ++it) {
            if (it->name.toUtf8() != name)
                continue;
            fuse_entry_param eintrag{};
            eintrag.ino = it.key();
            eintrag.attr = attributeVon(*it, it.key());
            // Recorded so the entry can be invalidated when the file becomes an item or goes away.
            gesehen_.insert(it.key(), Gesehen{eltern, name});
            // The kernel counts a lookup only when the reply reached it, so the table counts it
            // only when fuse_reply_entry returned 0. This keeps the table's counts in step with
            // later forget calls.
            if (darfAntworten() && fuse_reply_entry(anfrage, &eintrag) == 0)
                gemeldet(eintrag.ino);
            co_return;
        }
    }
    const std::optional<Knoten> knoten = kind(*elternId, name);
    if (!knoten) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    const QString knotenId = knoten->id;
    const std::optional<Element> element = co_await elementOderFehler(anfrage, knotenId);
    // Without an element the request was already answered with an error, or the drive is gone.
    if (!element)
        co_return;
    const fuse_entry_param eintrag = eintragVon(*element);
    if (darfAntworten() && fuse_reply_entry(anfrage, &eintrag) == 0)
        gemeldet(eintrag.ino);
}

void Laufwerk::gibAttribute(fuse_req_t anfrage, fuse_ino_t inode)
{
    gibAttributeAsync(anfrage, inode);
}

QCoro::Task<void> Laufwerk::gibAttributeAsync(fuse_req_t anfrage, fuse_ino_t inode)
{
    // Staged files are answered from their descriptor and stay valid for the full gueltigkeit.
    const auto datei = entstehend_.constFind(inode);
    if (datei != entstehend_.cend()) {
        const struct stat info = attributeVon(*datei, inode);
        if (darfAntworten())
            fuse_reply_attr(anfrage, &info, gueltigkeit);
        co_return;
    }
    const std::optional<Element> element = co_await elementFuer(anfrage, inode);
    if (!element)
        co_return;
    const struct stat info = attributeVon(*element, inode);
    if (darfAntworten())
        fuse_reply_attr(anfrage, &info, gueltigkeitVon(*element));
}

void Laufwerk::pruefeZugriff(fuse_req_t anfrage, fuse_ino_t inode, int maske)
{
    pruefeZugriffAsync(anfrage, inode, maske);
}

QCoro::Task<void> Laufwerk::pruefeZugriffAsync(fuse_req_t anfrage, fuse_ino_t inode, int maske)
{
    // Without it the kernel allows everything, and editors open documents
    // read-write. The answer follows the owner's mode bits; a file still
    // being written into "Eingang" may be written.
    int erlaubt = R_OK;
    if (entstehend_.contains(inode)) {
        erlaubt |= W_OK;
    } else {
        QCoro::Task<std::optional<Element>> gefunden = elementFuer(anfrage, inode);
        const std::optional<Element> element = co_await std::move(gefunden);
        if (!element)
            co_return;
        if (element->knoten().ordner)
            erlaubt |= X_OK;
        if (element->knoten().id == Knoten::eingang)
            erlaubt |= W_OK;
    }
    // An answer of 0 means success. Example: R_OK|W_OK on an ordinary item leaves W_OK outside
    // erlaubt, so the answer is EACCES. W_OK|X_OK on "Eingang" lies inside R_OK|W_OK|X_OK, so the
    // answer is 0.
    antworteFehler(anfrage, (maske & ~erlaubt) != 0 ? EACCES : 0);
}

void Laufwerk::setzeAttribute(fuse_req_t anfrage, fuse_ino_t inode, struct stat, int welche)
{
    // File managers set times and modes after a copy; on a file still being
    // written into "Eingang" that is accepted and ignored.
    constexpr int zeitenUndModus = FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME
                                 | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW | FUSE_SET_ATTR_CTIME;
    const auto datei = entstehend_.constFind(inode);
    // Any attribute other than times and mode is refused, such as size or owner, and so is any
    // change to a tree node. The accepted ones change nothing, and the reply carries the staged
    // file's current attributes.
    if (datei == entstehend_.cend() || (welche & ~zeitenUndModus) != 0) {
        antworteFehler(anfrage, EPERM);
        return;
    }
    const struct stat info = attributeVon(*datei, inode);
    if (darfAntworten())
        fuse_reply_attr(anfrage, &info, gueltigkeit);
}

// --- directories ---

void Laufwerk::oeffneOrdner(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info)
{
    oeffneOrdnerAsync(anfrage, inode, info);
}

QCoro::Task<std::optional<Element>> Laufwerk::elementOderFehler(fuse_req_t anfrage, QString id)
{
    // Detects that the drive was destroyed while the extension worked. In that case the request
    // gets no answer at all.
    QPointer<Laufwerk> selbst(this);
    std::exception_ptr fehler;
    std::optional<Element> element;
    try {
        const QString kennung = kennungFuer(id);
        element = co_await erweiterung_.item(kennung);
    } catch (...) {
        // The exception is held and answered after the pointer check, so a destroyed drive never
        // sends an answer.
        fehler = std::current_exception(); // answered below as its errno
    }
    if (!selbst)
        co_return std::nullopt;
    if (fehler) {
        antworteFehler(anfrage, fehler);
        co_return std::nullopt;
    }
    co_return element;
}

QCoro::Task<std::optional<Element>> Laufwerk::elementFuer(fuse_req_t anfrage, fuse_ino_t inode)
{
    const std::optional<QString> id = inodes_.id(inode);
    if (!id) {
        // Numbers never given out, or already let go, have no id.
        antworteFehler(anfrage, ENOENT);
        co_return std::nullopt;
    }
    const QString knotenId = *id;
    QCoro::Task<std::optional<Element>> element = elementOderFehler(anfrage, knotenId);
    co_return co_await std::move(element);
}

QCoro::Task<void> Laufwerk::oeffneOrdnerAsync(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info)
{
    QPointer<Laufwerk> selbst(this);
    const std::optional<QString> id = inodes_.id(inode);
    if (!id) {
        // A file still being written has a number but no node id, so opening it as a directory
        // answers ENOTDIR rather than ENOENT.
        antworteFehler(anfrage, entstehend_.contains(inode) ? ENOTDIR : ENOENT);
        co_return;
    }
    const QString ordnerId = *id;
    // Without a change marker every listing refreshes, but it waits only a
    // moment for the portal: a stalled one gets the tree held, and what the
    // refresh finds later is invalidated.
    if (!erweiterung_.stand().marke()) {
        starteAktualisierung(false);
        // Waits only while a refresh is running, and for at most aufholfrist. After that the
        // listing goes on with the tree held now.
        if (laeuft_)
            co_await qCoro(this, &Laufwerk::aktualisiert, aufholfrist);
        // The drive may have been destroyed during the wait.
        if (!selbst)
            co_return;
    }
    std::optional<Element> ordner = co_await elementOderFehler(anfrage, ordnerId);
    if (!selbst || !ordner)
        co_return;
    if (!ordner->knoten().ordner) {
        antworteFehler(anfrage, ENOTDIR);
        co_return;
    }
    QList<Element> elemente;
    baueIndex();
    const QHash<QString, Knoten> &baum = erweiterung_.stand().knoten();
    const QHash<QByteArray, QString> kinder = index_.value(ordnerId);
    for (const QString &kindId : kinder) {
        const auto knoten = baum.constFind(kindId);
        if (knoten != baum.cend())
            elemente.append(Element(*knoten));
    }
    // Sorted by file name. The offsets readdir hands out are indices into this vector, so its
    // order must stay fixed for the life of the handle.
    std::sort(elemente.begin(), elemente.end(),
              [](const Element &a, const Element &b) { return a.filename() < b.filename(); });
    auto liste = std::make_unique<Liste>();
    liste->ordner = ordnerId;
    liste->eintraege.reserve(std::size_t(elemente.size()) + 2);
    Eintrag selbstEintrag;
    selbstEintrag.name = ".";
    selbstEintrag.param.ino = inode;
    selbstEintrag.param.attr = attributeVon(*ordner, inode);
    liste->eintraege.push_back(selbstEintrag);
    Eintrag elternEintrag;
    elternEintrag.name = "..";
    // The root is its own parent. The ".." entry carries only its number and a mode.
    elternEintrag.param.ino = ordnerId == Knoten::wurzel ? inode : inodes_.nummer(ordner->knoten().eltern);
    elternEintrag.param.attr.st_ino = elternEintrag.param.ino;
    elternEintrag.param.attr.st_mode = S_IFDIR | 0555;
    liste->eintraege.push_back(elternEintrag);
    QSet<QByteArray> namen;
    for (const Element &element : std::as_const(elemente)) {
        Eintrag eintrag;
        eintrag.name = element.filename().toUtf8();
        // The rest of the entry is taken when it is served (listeAuf).
        eintrag.param.ino = inodes_.nummer(element.knoten().id);
        namen.insert(eintrag.name);
        liste->eintraege.push_back(std::move(eintrag));
    }
    sichereNummernBald();
    // Files still being written are appended after the items, skipping any name an item already
    // has. These keep the attributes they had at opendir.
    if (ordnerId == Knoten::eingang) {
        for (auto it = entstehend_.cbegin(); it != entstehend_.cend(); ++it) {
            const QByteArray name = it->name.toUtf8();
            if (namen.contains(name))
                continue;
            Eintrag eintrag;
            eintrag.name = name;
            eintrag.param.ino = it.key();
            eintrag.param.attr = attributeVon(*it, it.key());
            liste->eintraege.push_back(std::move(eintrag));
        }
    }
    for (Eintrag &eintrag : liste->eintraege) {
        eintrag.param.attr_timeout = gueltigkeit;
        eintrag.param.entry_timeout = gueltigkeit;
    }
    // The handle is the Liste's address. Ownership passes to the kernel only when the open reply
    // succeeds. Otherwise, or when the drive has ended, the unique_ptr frees the list on return.
    info.fh = reinterpret_cast<uint64_t>(liste.get());
    if (!darfAntworten())
        co_return;
    if (fuse_reply_open(anfrage, &info) == 0)
        liste.release(); // now the kernel's, back with releasedir
}

void Laufwerk::listeAuf(fuse_req_t anfrage, const Liste *liste, size_t groesse, off_t position, bool plus)
{
    if (!darfAntworten())
        return;
    std::vector<char> puffer(groesse);
    std::vector<Inodetabelle::Nummer> gemeldet;
    size_t belegt = 0;
    // Each entry's offset is its index plus one, so position resumes right after the last entry
    // served. A negative position starts at 0.
    for (size_t i = size_t(std::max<off_t>(position, 0)); i < liste->eintraege.size(); ++i) {
        const Eintrag &gehalten = liste->eintraege[i];
        // What went since opendir is not served again: the kernel would
        // make the entry anew after its invalidation.
        fuse_entry_param param = gehalten.param;
        // "." and ".." (indices 0 and 1) and staged files are served as held. Every other entry is
        // looked up again by name and skipped when it is gone or now has another number.
        if (i >= 2 && !entstehend_.contains(param.ino)) {
            const std::optional<Knoten> knoten = kind(liste->ordner, gehalten.name);
            if (!knoten || inodes_.vorhanden(knoten->id) != param.ino)
                continue;
            // Rebuilds the attributes, records where the kernel saw the node, and may give out
            // numbers.
            param = eintragVon(Element(*knoten));
        }
        const off_t naechste = off_t(i + 1);
        size_t noetig = 0;
        if (plus) {
            noetig = fuse_add_direntry_plus(anfrage, puffer.data() + belegt, groesse - belegt,
                                            gehalten.name.constData(), &param, naechste);
        } else {
            noetig = fuse_add_direntry(anfrage, puffer.data() + belegt, groesse - belegt, gehalten.name.constData(),
                                       &param.attr, naechste);
        }
        // The call returns the size it needs even when the entry did not fit. The entry is then
        // not written and the reply stops before it, so the kernel asks again from that offset.
        if (noetig > groesse - belegt)
            break;
        belegt += noetig;
        // Only readdirplus entries count as lookups, and "." and ".." do not. They are counted
        // only after the buffer reply succeeded.
        if (plus && i >= 2)
            gemeldet.push_back(param.ino);
    }
    if (fuse_reply_buf(anfrage, puffer.data(), belegt) == 0)
        for (const Inodetabelle::Nummer nummer : gemeldet)
            this->gemeldet(nummer);
}

} // namespace quib
