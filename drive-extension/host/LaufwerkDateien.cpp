// The drive's open files: reading a fetched version from the content cache,
// staging files written into "Eingang" and changes of documents.
#include "host/Laufwerk.h"

#include "LaufwerkFehler.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

std::optional<QString> alsUtf8(const QByteArray &name)
{
    QStringDecoder dekoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dekoder.decode(name);
    if (dekoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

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
    if (entstehend_.contains(inode)) {
        antworteFehler(anfrage, EPERM);
        co_return;
    }
    const std::optional<QString> id = inodes_.id(inode);
    if (!id) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    const QString knotenId = *id;
    const std::optional<Element> element = co_await elementOderFehler(anfrage, knotenId);
    if (!element)
        co_return;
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
    const Abholung abholung = abholungen_.take(schluessel);
    // The waiting opens hold the new file from its arrival on: keeping the
    // size limit must not take it away before they have it open.
    const int wartende = int(abholung.wartende.size());
    QString pfad;
    if (!fehler) {
        try {
            const QString geholt = QString::fromUtf8(inhalt->element.itemVersion().inhalt);
            pfad = cache_.uebernimm(inhalt->pfad, id, geholt, wartende);
            if (!inhalt->element.documentSize())
                groessen_.insert(id, QFileInfo(pfad).size());
        } catch (...) {
            fehler = std::current_exception(); // as above
            QFile::remove(inhalt->pfad);
        }
    }
    for (const auto &[anfrage, info] : abholung.wartende) {
        if (fehler)
            antworteFehler(anfrage, fehler);
        else
            antworteOffen(anfrage, info, inhalt->element, pfad);
    }
    // Each open now holds the file itself.
    if (!fehler) {
        for (int i = 0; i < wartende; ++i)
            cache_.geschlossen(pfad);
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
    // The kernel may keep the pages between opens of the version they came
    // from; any other version drops them. When the announced size is not the
    // file's, the kernel would cut or pad reads, so those bypass the page
    // cache.
    const std::optional<qint64> angekuendigt = element.documentSize();
    const QString version = QString::fromUtf8(element.itemVersion().inhalt);
    if (angekuendigt && *angekuendigt == qint64(datei.st_size)) {
        const auto gehalten = seiten_.constFind(offen->inode);
        info.keep_cache = gehalten != seiten_.cend() && *gehalten == version ? 1 : 0;
        seiten_.insert(offen->inode, version);
    } else {
        info.direct_io = 1;
        info.keep_cache = 0;
        seiten_.remove(offen->inode);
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
        inodes_.loese(inode);
        QFile::remove(zeiger->pfad);
        vergiss(zeiger);
        return;
    }
    gemeldet(inode);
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
            // entry stays right unless the name took a clash number. A
            // rebuild meanwhile may have given the item a number of its
            // own; the kernel must drop the entry it made with that one.
            if (const std::optional<Inodetabelle::Nummer> alt = inodes_.verbinde(element->knoten().id, inode))
                vergissNummer(*alt);
            merke(*element, inode);
            sichereNummernBald();
            if (element->filename() != name)
                invalidiereEintrag(eingang, name.toUtf8());
        } else {
            invalidiereEintrag(eingang, name.toUtf8());
        }
    } else {
        invalidiereEintrag(eingang, name.toUtf8());
    }
    entstehend_.remove(inode);
    // A drop that did not become an item leaves a number that stands for
    // nothing; the kernel lets go of it.
    if (Inodetabelle::istVorlaeufig(inodes_.id(inode).value_or(QString())))
        inodes_.loese(inode);
    QFile::remove(pfad);
    vergiss(offen);
}

} // namespace quib
