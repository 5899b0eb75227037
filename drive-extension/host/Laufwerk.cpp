#include "host/Laufwerk.h"

#include "LaufwerkFehler.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

QString kennungFuer(const QString &id)
{
    return id == Knoten::wurzel ? Element::wurzelbehaelter : id;
}

timespec zeitVon(const QDateTime &zeit)
{
    const qint64 ms = zeit.toMSecsSinceEpoch();
    qint64 sekunden = ms / 1000;
    qint64 rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        sekunden -= 1;
    }
    return timespec{time_t(sekunden), long(rest * 1000000)};
}

std::optional<QString> alsUtf8(const QByteArray &name)
{
    QStringDecoder dekoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dekoder.decode(name);
    if (dekoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Laufwerk::Laufwerk(FileProviderExtension &erweiterung, Inhaltscache &cache, QObject *eltern)
    : QObject(eltern), erweiterung_(erweiterung), cache_(cache), platzOrdner_(QFile::encodeName(cache.ordner())),
      benachrichtiger_(std::make_unique<Benachrichtiger>())
{
}

// The session may be gone already: it ends itself when it is destroyed.
Laufwerk::~Laufwerk()
{
    beendet_ = true;
}

void Laufwerk::beende()
{
    if (beendet_)
        return;
    beendet_ = true;
    if (sitzung_)
        sitzung_->beende();
}

void Laufwerk::antworteFehler(fuse_req_t anfrage, int fehler)
{
    if (darfAntworten())
        fuse_reply_err(anfrage, fehler);
}

void Laufwerk::antworteFehler(fuse_req_t anfrage, const std::exception_ptr &fehler)
{
    const int nummer = LaufwerkFehler::fehlernummer(fehler);
    antworteFehler(anfrage, nummer == 0 ? EIO : nummer);
}

// --- the tree by name ---

void Laufwerk::baueIndex()
{
    const Ablagestand &stand = erweiterung_.stand();
    if (indexStand_ == stand.zaehler() && !index_.isEmpty())
        return;
    index_.clear();
    const QHash<QString, Knoten> &knoten = stand.knoten();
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
    const QHash<QString, Knoten> &knoten = erweiterung_.stand().knoten();
    const auto eintrag = knoten.constFind(*gefunden);
    if (eintrag == knoten.cend())
        return std::nullopt;
    return *eintrag;
}

// --- attributes ---

qint64 Laufwerk::groesseOhneAngabe(const Knoten &knoten)
{
    const auto bekannt = groessen_.constFind(knoten.id);
    if (bekannt != groessen_.cend())
        return *bekannt;
    // A file waiting in the inbox has no size of the portal's; its own
    // never changes once the drive has written it.
    if (knoten.eintrag || knoten.eltern != Knoten::eingang)
        return 0;
    const std::optional<QString> pfad = Ablagestand::eingangsdatei(erweiterung_.mandant(), knoten.id);
    struct stat datei {};
    if (!pfad || ::stat(QFile::encodeName(*pfad).constData(), &datei) != 0)
        return 0;
    groessen_.insert(knoten.id, qint64(datei.st_size));
    return qint64(datei.st_size);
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
        if (const std::optional<qint64> groesse = element.documentSize())
            info.st_size = off_t(*groesse);
        else
            info.st_size = off_t(groesseOhneAngabe(knoten));
        info.st_blocks = (info.st_size + 511) / 512;
    }
    const timespec zeit = zeitVon(element.contentModificationDate());
    info.st_atim = info.st_mtim = info.st_ctim = zeit;
    return info;
}

struct stat Laufwerk::attributeVon(const Entstehend &datei, Inodetabelle::Nummer inode) const
{
    struct stat info {};
    if (datei.offen)
        ::fstat(datei.offen->fd.fd(), &info);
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
    if (knoten.id == Knoten::wurzel)
        return;
    const Inodetabelle::Nummer eltern = inodes_.nummer(knoten.eltern);
    gesehen_.insert(inode, Gesehen{eltern, knoten.name.toUtf8()});
}

fuse_entry_param Laufwerk::eintragVon(const Element &element)
{
    fuse_entry_param eintrag{};
    const Inodetabelle::Nummer inode = inodes_.nummer(element.knoten().id);
    eintrag.ino = inode;
    eintrag.attr = attributeVon(element, inode);
    eintrag.attr_timeout = gueltigkeit;
    eintrag.entry_timeout = gueltigkeit;
    merke(element, inode);
    return eintrag;
}

// --- lookup and attributes ---

void Laufwerk::sucheAuf(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    sucheAufAsync(anfrage, eltern, std::move(name));
}

QCoro::Task<void> Laufwerk::sucheAufAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    QPointer<Laufwerk> selbst(this);
    const std::optional<QString> elternId = inodes_.id(eltern);
    if (!elternId) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    if (*elternId == Knoten::eingang) {
        for (auto it = entstehend_.cbegin(); it != entstehend_.cend(); ++it) {
            if (it->name.toUtf8() != name)
                continue;
            fuse_entry_param eintrag{};
            eintrag.ino = it.key();
            eintrag.attr = attributeVon(*it, it.key());
            gesehen_.insert(it.key(), Gesehen{eltern, name});
            if (darfAntworten())
                fuse_reply_entry(anfrage, &eintrag);
            co_return;
        }
    }
    const std::optional<Knoten> knoten = kind(*elternId, name);
    if (!knoten) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    std::exception_ptr fehler;
    std::optional<Element> element;
    try {
        const QString kennung = kennungFuer(knoten->id);
        element = co_await erweiterung_.item(kennung);
    } catch (...) {
        fehler = std::current_exception(); // answered below as its errno
    }
    if (!selbst)
        co_return;
    if (fehler) {
        antworteFehler(anfrage, fehler);
        co_return;
    }
    const fuse_entry_param eintrag = eintragVon(*element);
    if (darfAntworten())
        fuse_reply_entry(anfrage, &eintrag);
}

void Laufwerk::gibAttribute(fuse_req_t anfrage, fuse_ino_t inode)
{
    gibAttributeAsync(anfrage, inode);
}

QCoro::Task<void> Laufwerk::gibAttributeAsync(fuse_req_t anfrage, fuse_ino_t inode)
{
    QPointer<Laufwerk> selbst(this);
    const auto datei = entstehend_.constFind(inode);
    if (datei != entstehend_.cend()) {
        const struct stat info = attributeVon(*datei, inode);
        if (darfAntworten())
            fuse_reply_attr(anfrage, &info, gueltigkeit);
        co_return;
    }
    const std::optional<QString> id = inodes_.id(inode);
    if (!id) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    std::exception_ptr fehler;
    std::optional<Element> element;
    try {
        const QString kennung = kennungFuer(*id);
        element = co_await erweiterung_.item(kennung);
    } catch (...) {
        fehler = std::current_exception(); // answered below as its errno
    }
    if (!selbst)
        co_return;
    if (fehler) {
        antworteFehler(anfrage, fehler);
        co_return;
    }
    const struct stat info = attributeVon(*element, inode);
    if (darfAntworten())
        fuse_reply_attr(anfrage, &info, gueltigkeit);
}

void Laufwerk::setzeAttribute(fuse_req_t anfrage, fuse_ino_t inode, struct stat, int welche)
{
    // File managers set times and modes after a copy; on a file still being
    // written into "Eingang" that is accepted and ignored.
    constexpr int zeitenUndModus = FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME
                                 | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW | FUSE_SET_ATTR_CTIME;
    const auto datei = entstehend_.constFind(inode);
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

QCoro::Task<void> Laufwerk::oeffneOrdnerAsync(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info)
{
    QPointer<Laufwerk> selbst(this);
    const std::optional<QString> id = inodes_.id(inode);
    if (!id) {
        antworteFehler(anfrage, entstehend_.contains(inode) ? ENOTDIR : ENOENT);
        co_return;
    }
    std::exception_ptr fehler;
    std::optional<Element> ordner;
    QList<Element> elemente;
    try {
        const QString kennung = kennungFuer(*id);
        ordner = co_await erweiterung_.item(kennung);
        if (ordner->knoten().ordner) {
            Aufzaehler aufzaehler = erweiterung_.enumerator(kennung);
            elemente = co_await aufzaehler.enumerateItems();
        }
    } catch (...) {
        fehler = std::current_exception(); // answered below as its errno
    }
    if (!selbst)
        co_return;
    if (fehler) {
        antworteFehler(anfrage, fehler);
        co_return;
    }
    if (!ordner->knoten().ordner) {
        antworteFehler(anfrage, ENOTDIR);
        co_return;
    }
    std::sort(elemente.begin(), elemente.end(),
              [](const Element &a, const Element &b) { return a.filename() < b.filename(); });
    auto liste = std::make_unique<Liste>();
    liste->eintraege.reserve(std::size_t(elemente.size()) + 2);
    Eintrag selbstEintrag;
    selbstEintrag.name = ".";
    selbstEintrag.param.ino = inode;
    selbstEintrag.param.attr = attributeVon(*ordner, inode);
    liste->eintraege.push_back(selbstEintrag);
    Eintrag elternEintrag;
    elternEintrag.name = "..";
    elternEintrag.param.ino = *id == Knoten::wurzel ? inode : inodes_.nummer(ordner->knoten().eltern);
    elternEintrag.param.attr.st_ino = elternEintrag.param.ino;
    elternEintrag.param.attr.st_mode = S_IFDIR | 0555;
    liste->eintraege.push_back(elternEintrag);
    QSet<QByteArray> namen;
    for (const Element &element : std::as_const(elemente)) {
        Eintrag eintrag;
        eintrag.name = element.filename().toUtf8();
        eintrag.param = eintragVon(element);
        namen.insert(eintrag.name);
        liste->eintraege.push_back(std::move(eintrag));
    }
    if (*id == Knoten::eingang) {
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
    info.fh = reinterpret_cast<uint64_t>(liste.get());
    if (!darfAntworten())
        co_return;
    if (fuse_reply_open(anfrage, &info) == 0)
        liste.release(); // now the kernel's, back with releasedir
}

// --- files ---

Laufwerk::Offen *Laufwerk::behalte(std::unique_ptr<Offen> offen)
{
    Offen *zeiger = offen.get();
    offene_.emplace(zeiger, std::move(offen));
    return zeiger;
}

void Laufwerk::vergiss(Offen *offen)
{
    offene_.erase(offen);
}

void Laufwerk::oeffne(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info)
{
    oeffneAsync(anfrage, inode, info);
}

QCoro::Task<void> Laufwerk::oeffneAsync(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info)
{
    QPointer<Laufwerk> selbst(this);
    if (entstehend_.contains(inode)) {
        antworteFehler(anfrage, EPERM);
        co_return;
    }
    const std::optional<QString> id = inodes_.id(inode);
    if (!id) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    std::exception_ptr fehler;
    std::optional<Element> element;
    try {
        const QString kennung = kennungFuer(*id);
        element = co_await erweiterung_.item(kennung);
    } catch (...) {
        fehler = std::current_exception(); // answered below as its errno
    }
    if (!selbst)
        co_return;
    if (fehler) {
        antworteFehler(anfrage, fehler);
        co_return;
    }
    if (element->knoten().ordner) {
        antworteFehler(anfrage, EISDIR);
        co_return;
    }
    if ((info.flags & O_ACCMODE) != O_RDONLY) {
        // A change of a document: staged, so that its flush can hand the new
        // contents to the extension, which keeps a conflict copy and refuses.
        auto offen = std::make_unique<Offen>();
        try {
            auto [pfad, fd] = cache_.legeAn();
            offen->pfad = pfad;
            offen->fd = std::move(fd);
        } catch (const std::system_error &f) {
            antworteFehler(anfrage, f.code().value() > 0 ? f.code().value() : EIO);
            co_return;
        }
        offen->art = Offen::Art::aenderung;
        offen->inode = inode;
        offen->id = *id;
        offen->element = element;
        offen->gekuerzt = (info.flags & O_TRUNC) != 0;
        info.direct_io = 1;
        info.keep_cache = 0;
        Offen *zeiger = behalte(std::move(offen));
        info.fh = reinterpret_cast<uint64_t>(zeiger);
        if (!darfAntworten() || fuse_reply_open(anfrage, &info) != 0) {
            QFile::remove(zeiger->pfad);
            vergiss(zeiger);
        }
        co_return;
    }
    const QString version = QString::fromUtf8(element->itemVersion().inhalt);
    if (const std::optional<QString> pfad = cache_.datei(*id, version)) {
        antworteOffen(anfrage, info, *element, *pfad);
        co_return;
    }
    // One fetch per item version; opens that come meanwhile wait for it.
    const QString schluessel = *id + QLatin1Char('\n') + version;
    const bool neu = !abholungen_.contains(schluessel);
    abholungen_[schluessel].wartende.emplace_back(anfrage, info);
    if (neu)
        holeAb(*id, version);
}

QCoro::Task<void> Laufwerk::holeAb(QString id, QString version)
{
    QPointer<Laufwerk> selbst(this);
    const QString schluessel = id + QLatin1Char('\n') + version;
    std::exception_ptr fehler;
    std::optional<FileProviderExtension::Inhalt> inhalt;
    try {
        const QString kennung = kennungFuer(id);
        inhalt = co_await erweiterung_.fetchContents(kennung);
    } catch (...) {
        fehler = std::current_exception(); // every waiting open gets its errno
    }
    if (!selbst)
        co_return;
    QString pfad;
    if (!fehler) {
        try {
            const QString geholt = QString::fromUtf8(inhalt->element.itemVersion().inhalt);
            pfad = cache_.uebernimm(inhalt->pfad, id, geholt);
            if (!inhalt->element.documentSize())
                groessen_.insert(id, QFileInfo(pfad).size());
        } catch (...) {
            fehler = std::current_exception(); // as above
            QFile::remove(inhalt->pfad);
        }
    }
    const Abholung abholung = abholungen_.take(schluessel);
    for (const auto &[anfrage, info] : abholung.wartende) {
        if (fehler)
            antworteFehler(anfrage, fehler);
        else
            antworteOffen(anfrage, info, inhalt->element, pfad);
    }
}

void Laufwerk::antworteOffen(fuse_req_t anfrage, fuse_file_info info, const Element &element, const QString &pfad)
{
    Deskriptor fd(::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        antworteFehler(anfrage, EIO);
        return;
    }
    struct stat datei {};
    ::fstat(fd.fd(), &datei);
    auto offen = std::make_unique<Offen>();
    offen->art = Offen::Art::lesen;
    offen->fd = std::move(fd);
    offen->pfad = pfad;
    offen->id = element.knoten().id;
    offen->inode = inodes_.nummer(element.knoten().id);
    // The kernel may keep the pages between opens: a new version is
    // invalidated explicitly. When the announced size is not the file's, the
    // kernel would cut or pad reads, so those bypass the page cache.
    const std::optional<qint64> angekuendigt = element.documentSize();
    if (angekuendigt && *angekuendigt == qint64(datei.st_size)) {
        info.keep_cache = 1;
    } else {
        info.direct_io = 1;
        info.keep_cache = 0;
    }
    cache_.geoeffnet(pfad);
    Offen *zeiger = behalte(std::move(offen));
    info.fh = reinterpret_cast<uint64_t>(zeiger);
    if (!darfAntworten() || fuse_reply_open(anfrage, &info) != 0) {
        cache_.geschlossen(pfad);
        vergiss(zeiger);
    }
}

void Laufwerk::legeAn(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name, fuse_file_info info)
{
    const std::optional<QString> elternId = inodes_.id(eltern);
    if (!elternId || *elternId != Knoten::eingang) {
        antworteFehler(anfrage, EPERM);
        return;
    }
    const std::optional<QString> text = alsUtf8(name);
    if (!text) {
        antworteFehler(anfrage, EINVAL);
        return;
    }
    auto offen = std::make_unique<Offen>();
    try {
        auto [pfad, fd] = cache_.legeAn();
        offen->pfad = pfad;
        offen->fd = std::move(fd);
    } catch (const std::system_error &f) {
        antworteFehler(anfrage, f.code().value() > 0 ? f.code().value() : EIO);
        return;
    }
    const Inodetabelle::Nummer inode = inodes_.nummer(QStringLiteral("schreibt:%1").arg(++naechsteStufe_));
    offen->art = Offen::Art::eingang;
    offen->inode = inode;
    Offen *zeiger = behalte(std::move(offen));
    entstehend_.insert(inode, Entstehend{*text, zeiger});
    gesehen_.insert(inode, Gesehen{eltern, name});
    fuse_entry_param eintrag{};
    eintrag.ino = inode;
    eintrag.attr = attributeVon(entstehend_.value(inode), inode);
    eintrag.attr_timeout = gueltigkeit;
    eintrag.entry_timeout = gueltigkeit;
    info.fh = reinterpret_cast<uint64_t>(zeiger);
    info.direct_io = 1;
    if (!darfAntworten() || fuse_reply_create(anfrage, &eintrag, &info) != 0) {
        entstehend_.remove(inode);
        gesehen_.remove(inode);
        QFile::remove(zeiger->pfad);
        vergiss(zeiger);
    }
}

void Laufwerk::spuele(fuse_req_t anfrage, Offen *offen)
{
    spueleAsync(anfrage, offen);
}

QCoro::Task<void> Laufwerk::spueleAsync(fuse_req_t anfrage, Offen *offen)
{
    QPointer<Laufwerk> selbst(this);
    // The writer's close reports the refusal; the new contents go to the
    // extension once, which keeps them as a conflict copy.
    if (offen->abgelehnt || (!offen->geschrieben && !offen->gekuerzt)) {
        antworteFehler(anfrage, offen->abgelehnt ? EPERM : 0);
        co_return;
    }
    offen->abgelehnt = true;
    std::exception_ptr fehler;
    try {
        const Element element = *offen->element;
        const std::optional<QString> inhalt = offen->pfad;
        co_await erweiterung_.modifyItem(element, inhalt);
    } catch (...) {
        fehler = std::current_exception(); // the refusal, answered below
    }
    if (!selbst)
        co_return;
    if (fehler)
        antworteFehler(anfrage, fehler);
    else
        antworteFehler(anfrage, EPERM);
}

void Laufwerk::gibFrei(Offen *offen)
{
    gibFreiAsync(offen);
}

QCoro::Task<void> Laufwerk::gibFreiAsync(Offen *offen)
{
    QPointer<Laufwerk> selbst(this);
    switch (offen->art) {
    case Offen::Art::lesen:
        cache_.geschlossen(offen->pfad);
        vergiss(offen);
        co_return;
    case Offen::Art::aenderung:
        QFile::remove(offen->pfad);
        vergiss(offen);
        co_return;
    case Offen::Art::eingang:
        break;
    }
    const Inodetabelle::Nummer inode = offen->inode;
    const QString name = entstehend_.value(inode).name;
    const QString pfad = offen->pfad;
    const Inodetabelle::Nummer eingang = inodes_.nummer(Knoten::eingang);
    // A write that failed (a full disk) leaves a partial file: it must not
    // reach the inbox.
    if (offen->schreibfehler == 0 && !beendet_) {
        std::exception_ptr fehler;
        std::optional<Element> element;
        try {
            FileProviderExtension::Vorlage vorlage{Knoten::eingang, name, std::nullopt};
            const std::optional<QString> inhalt = pfad;
            element = co_await erweiterung_.createItem(vorlage, inhalt);
        } catch (...) {
            // The writer has closed already; the kernel's entry goes below.
            fehler = std::current_exception();
        }
        if (!selbst)
            co_return;
        if (!fehler) {
            // The file keeps its number as the new item, so the kernel's
            // entry stays right unless the name took a clash number.
            inodes_.verbinde(element->knoten().id, inode);
            merke(*element, inode);
            if (element->filename() != name)
                invalidiereEintrag(eingang, name.toUtf8());
        } else {
            invalidiereEintrag(eingang, name.toUtf8());
        }
    } else {
        invalidiereEintrag(eingang, name.toUtf8());
    }
    entstehend_.remove(inode);
    QFile::remove(pfad);
    vergiss(offen);
}

// --- refused changes ---

void Laufwerk::entferne(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    entferneAsync(anfrage, eltern, std::move(name));
}

QCoro::Task<void> Laufwerk::entferneAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    const std::optional<QString> elternId = inodes_.id(eltern);
    const std::optional<Knoten> knoten = elternId ? kind(*elternId, name) : std::nullopt;
    if (!knoten) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    try {
        erweiterung_.deleteItem(knoten->id);
    } catch (...) {
        antworteFehler(anfrage, std::current_exception()); // the refusal
        co_return;
    }
}

void Laufwerk::benenneUm(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    benenneUmAsync(anfrage, eltern, std::move(name));
}

QCoro::Task<void> Laufwerk::benenneUmAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    QPointer<Laufwerk> selbst(this);
    const std::optional<QString> elternId = inodes_.id(eltern);
    const std::optional<Knoten> knoten = elternId ? kind(*elternId, name) : std::nullopt;
    if (!knoten) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    std::exception_ptr fehler;
    try {
        const Element element(*knoten);
        co_await erweiterung_.modifyItem(element, std::nullopt);
    } catch (...) {
        fehler = std::current_exception(); // the refusal, answered below
    }
    if (!selbst)
        co_return;
    antworteFehler(anfrage, fehler ? LaufwerkFehler::fehlernummer(fehler) : EPERM);
}

// --- changes ---

QCoro::Task<QByteArray> Laufwerk::melde()
{
    QPointer<Laufwerk> selbst(this);
    if (beendet_)
        co_return QByteArrayLiteral("beendet");
    Aufzaehler aufzaehler = erweiterung_.enumerator(Element::arbeitsmenge);
    const Aufzaehler::Aenderungen aenderungen = co_await aufzaehler.enumerateChanges();
    if (!selbst || beendet_)
        co_return QByteArrayLiteral("beendet");
    invalidiere(aenderungen);
    co_return QByteArrayLiteral("ok");
}

void Laufwerk::invalidiereEintrag(fuse_ino_t eltern, const QByteArray &name)
{
    if (!sitzung_ || beendet_)
        return;
    fuse_session *sitzung = sitzung_->roh();
    benachrichtiger_->gib([sitzung, eltern, name] {
        fuse_lowlevel_notify_inval_entry(sitzung, eltern, name.constData(), size_t(name.size()));
    });
}

void Laufwerk::invalidiere(const Aufzaehler::Aenderungen &aenderungen)
{
    if (!sitzung_ || beendet_)
        return;
    fuse_session *sitzung = sitzung_->roh();
    std::vector<fuse_ino_t> inodes;
    std::vector<std::pair<fuse_ino_t, QByteArray>> eintraege;
    for (const Element &element : aenderungen.geaendert) {
        const Knoten &knoten = element.knoten();
        groessen_.remove(knoten.id);
        const std::optional<Inodetabelle::Nummer> inode = inodes_.vorhanden(knoten.id);
        if (!inode)
            continue; // the kernel never saw it
        const auto gesehen = gesehen_.constFind(*inode);
        if (gesehen != gesehen_.cend()) {
            const std::optional<Inodetabelle::Nummer> eltern = inodes_.vorhanden(knoten.eltern);
            if (!eltern || *eltern != gesehen->eltern || gesehen->name != knoten.name.toUtf8())
                eintraege.emplace_back(gesehen->eltern, gesehen->name);
        }
        inodes.push_back(*inode);
    }
    for (const QString &id : aenderungen.entfernt) {
        groessen_.remove(id);
        const std::optional<Inodetabelle::Nummer> inode = inodes_.vorhanden(id);
        if (!inode)
            continue;
        const auto gesehen = gesehen_.constFind(*inode);
        if (gesehen != gesehen_.cend()) {
            eintraege.emplace_back(gesehen->eltern, gesehen->name);
            gesehen_.remove(*inode);
        }
        inodes.push_back(*inode);
    }
    benachrichtiger_->gib([sitzung, inodes = std::move(inodes), eintraege = std::move(eintraege)] {
        for (const auto &[eltern, name] : eintraege)
            fuse_lowlevel_notify_inval_entry(sitzung, eltern, name.constData(), size_t(name.size()));
        for (const fuse_ino_t inode : inodes)
            fuse_lowlevel_notify_inval_inode(sitzung, inode, 0, 0);
    });
}

} // namespace quib
