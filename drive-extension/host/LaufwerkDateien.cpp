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
    const std::optional<Element> element = co_await elementFuer(anfrage, inode);
    if (!element)
        co_return;
    const QString id = element->knoten().id;
    if (element->knoten().ordner) {
        antworteFehler(anfrage, EISDIR);
        co_return;
    }
    const bool schreiben = (info.flags & O_ACCMODE) != O_RDONLY;
    if (schreiben && (info.flags & O_TRUNC)) {
        antworteAenderung(anfrage, info, *element, std::nullopt);
        co_return;
    }
    const QString version = QString::fromUtf8(element->itemVersion().inhalt);
    if (const std::optional<QString> pfad = cache_.datei(id, version)) {
        if (schreiben)
            antworteAenderung(anfrage, info, *element, *pfad);
        else
            antworteOffen(anfrage, info, *element, *pfad);
        co_return;
    }
    // One fetch per item version; opens that come meanwhile wait for it, and
    // each of them can be interrupted while it waits.
    const QString schluessel = id + QLatin1Char('\n') + version;
    const bool neu = !abholungen_.contains(schluessel);
    abholungen_[schluessel].wartende.emplace_back(anfrage, info);
    wartende_.halte(anfrage);
    if (neu)
        holeAb(id, version);
}

void Laufwerk::brichAb(fuse_req_t anfrage)
{
    // The fetch goes on for the next open.
    for (Abholung &abholung : abholungen_) {
        std::erase_if(abholung.wartende, [anfrage](const auto &wartend) { return wartend.first == anfrage; });
    }
    antworteFehler(anfrage, EINTR);
}

void Laufwerk::antworteAenderung(fuse_req_t anfrage, fuse_file_info info, const Element &element,
                                 const std::optional<QString> &vorlage)
{
    // A change of a document: staged, so that its flush can hand the new
    // contents to the extension, which keeps a conflict copy and refuses.
    // Unless the open truncates, the staged file starts as the document, so
    // an editor reads what it opened and an appended line is appended.
    auto offen = std::make_unique<Offen>();
    try {
        auto [pfad, fd] = vorlage ? cache_.legeKopieAn(*vorlage) : cache_.legeAn();
        offen->pfad = pfad;
        offen->fd = std::move(fd);
    } catch (const std::system_error &f) {
        antworteFehler(anfrage, f.code().value() > 0 ? f.code().value() : EIO);
        return;
    }
    // The kernel places appends after the size it knows, which can be a
    // guess; the staged file knows where its end is.
    if ((info.flags & O_APPEND) && ::fcntl(offen->fd.fd(), F_SETFL, O_APPEND) != 0) {
        const int fehler = errno;
        QFile::remove(offen->pfad);
        antworteFehler(anfrage, fehler);
        return;
    }
    offen->art = Offen::Art::aenderung;
    offen->id = element.knoten().id;
    offen->inode = inodes_.nummer(offen->id);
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
            merkeGroesse(inhalt->element, QFileInfo(pfad).size());
        } catch (...) {
            fehler = std::current_exception(); // as above
            QFile::remove(inhalt->pfad);
        }
    }
    for (const auto &[anfrage, info] : abholung.wartende) {
        if (!wartende_.nimm(anfrage))
            continue; // interrupted; answered apart
        if (fehler)
            antworteFehler(anfrage, fehler);
        else if ((info.flags & O_ACCMODE) != O_RDONLY)
            antworteAenderung(anfrage, info, inhalt->element, pfad);
        else
            antworteOffen(anfrage, info, inhalt->element, pfad);
    }
    // Each open now holds the file itself.
    if (!fehler) {
        for (int i = 0; i < wartende; ++i)
            cache_.geschlossen(pfad);
    }
}

void Laufwerk::merkeGroesse(const Element &geholt, qint64 groesse)
{
    // Only for the version the tree still holds: a newer one may have come
    // while this one was fetched.
    const Knoten &knoten = geholt.knoten();
    const QHash<QString, Knoten> &baum = erweiterung_.stand().knoten();
    const auto jetzt = baum.constFind(knoten.id);
    if (jetzt == baum.cend() || Element(*jetzt).itemVersion().inhalt != geholt.itemVersion().inhalt)
        return;
    const std::optional<qint64> angegeben = geholt.documentSize();
    groessen_.insert(knoten.id, Groesse{geholt.itemVersion().inhalt, groesse});
    // A size the kernel keeps for long that was wrong: it asks again. A
    // guessed size it never kept.
    if (angegeben && *angegeben != groesse)
        if (const std::optional<Inodetabelle::Nummer> inode = inodes_.vorhanden(knoten.id))
            invalidiereAttribute(*inode);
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

void Laufwerk::bereiteVor(fuse_req_t anfrage, Offen *offen, bool geschrieben)
{
    bereiteVorAsync(anfrage, offen, geschrieben);
}

QCoro::Task<void> Laufwerk::bereiteVorAsync(fuse_req_t anfrage, Offen *offen, bool geschrieben)
{
    QPointer<Laufwerk> selbst(this);
    // Closes that come while a copy is made wait for it; the loop makes
    // another when they wrote meanwhile.
    offen->veraltet = offen->veraltet || geschrieben;
    offen->wartendeSchliessungen.push_back(anfrage);
    if (offen->bereitetVor)
        co_return;
    offen->bereitetVor = true;
    while (offen->veraltet) {
        offen->veraltet = false;
        const int ergebnis = co_await bereiteKopieVor(offen);
        if (!selbst)
            co_return;
        offen->ergebnis = ergebnis;
    }
    offen->bereitetVor = false;
    const int ergebnis = offen->ergebnis.value_or(0);
    for (fuse_req_t wartend : std::exchange(offen->wartendeSchliessungen, {}))
        antworteFehler(wartend, ergebnis);
}

QCoro::Task<int> Laufwerk::bereiteKopieVor(Offen *offen)
{
    QPointer<Laufwerk> selbst(this);
    // An earlier copy is out of date either way.
    if (offen->bereit) {
        FileProviderExtension::verwirf(*offen->bereit);
        offen->bereit.reset();
    }
    // A write that failed (a full disk) leaves a partial file: it must not
    // reach the inbox.
    if (offen->schreibfehler != 0)
        co_return offen->schreibfehler.load();
    if (beendet_)
        co_return EIO;
    std::exception_ptr fehler;
    std::optional<FileProviderExtension::Ablage> ablage;
    try {
        FileProviderExtension::Vorlage vorlage{Knoten::eingang, entstehend_.value(offen->inode).name, std::nullopt};
        const std::optional<QString> inhalt = offen->pfad;
        ablage = co_await erweiterung_.bereiteAblageVor(vorlage, inhalt);
    } catch (...) {
        fehler = std::current_exception(); // the close's errno
    }
    if (!selbst)
        co_return EIO;
    if (fehler)
        co_return LaufwerkFehler::fehlernummer(fehler);
    offen->bereit = std::move(ablage);
    co_return 0;
}

QCoro::Task<void> Laufwerk::legeInsEingang(Offen *offen)
{
    QPointer<Laufwerk> selbst(this);
    const Inodetabelle::Nummer inode = offen->inode;
    const QString name = entstehend_.value(inode).name;
    const Inodetabelle::Nummer eingang = inodes_.nummer(Knoten::eingang);
    // Written after the last close, or never closed: copied now, and nobody
    // is left to hear of a failure.
    if (offen->geschrieben.exchange(false) || !offen->ergebnis) {
        co_await bereiteKopieVor(offen);
        if (!selbst)
            co_return;
    }
    std::optional<Element> element;
    std::exception_ptr fehler;
    if (offen->bereit && !beendet_) {
        try {
            const FileProviderExtension::Ablage ablage = *offen->bereit;
            element = co_await erweiterung_.legeAb(ablage);
        } catch (...) {
            // The writer has closed already; the kernel's entry goes below.
            fehler = std::current_exception();
        }
        if (!selbst)
            co_return;
    }
    if (element && !fehler) {
        // The file keeps its number as the new item, so the kernel's entry
        // stays right unless the name took a clash number. A rebuild
        // meanwhile may have given the item a number of its own; the kernel
        // must drop the entry it made with that one.
        if (const std::optional<Inodetabelle::Nummer> alt = inodes_.verbinde(element->knoten().id, inode))
            vergissNummer(*alt);
        merke(*element, inode);
        sichereNummernBald();
        if (element->filename() != name)
            invalidiereEintrag(eingang, name.toUtf8());
    } else {
        if (offen->bereit)
            FileProviderExtension::verwirf(*offen->bereit);
        invalidiereEintrag(eingang, name.toUtf8());
    }
    offen->bereit.reset();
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
    co_await legeInsEingang(offen);
    if (!selbst)
        co_return;
    const Inodetabelle::Nummer inode = offen->inode;
    entstehend_.remove(inode);
    // A drop that did not become an item leaves a number that stands for
    // nothing; the kernel lets go of it.
    if (Inodetabelle::istVorlaeufig(inodes_.id(inode).value_or(QString())))
        inodes_.loese(inode);
    QFile::remove(offen->pfad);
    vergiss(offen);
}

} // namespace quib
