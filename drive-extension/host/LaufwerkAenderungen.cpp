// Changes of the drive: refused ones from file calls, and those of the
// filing made known to the kernel.
#include "host/Laufwerk.h"

#include "LaufwerkFehler.h"

#include <QPointer>

#include <QCoroFuture>
#include <QCoroSignal>

#include <cerrno>
#include <utility>

namespace quib {

void Laufwerk::entferne(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    entferneAsync(anfrage, eltern, std::move(name));
}

QCoro::Task<void> Laufwerk::entferneAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name)
{
    const std::optional<QString> elternId = inodes_.id(eltern);
    // An unknown parent number or an unknown name both answer ENOENT.
    const std::optional<Knoten> knoten = elternId ? kind(*elternId, name) : std::nullopt;
    if (!knoten) {
        antworteFehler(anfrage, ENOENT);
        co_return;
    }
    try {
        // The request is answered here only when deleteItem throws, and then with that refusal's
        // errno.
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
    // The node is found under its old name, and only the parent and old name reach this method.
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
    // When the extension raises no refusal the answer is EPERM. When it does, the answer is the
    // refusal's errno.
    antworteFehler(anfrage, fehler ? LaufwerkFehler::fehlernummer(fehler) : EPERM);
}

// --- changes ---

QCoro::Task<QByteArray> Laufwerk::melde()
{
    QPointer<Laufwerk> selbst(this);
    if (beendet_)
        co_return QByteArrayLiteral("beendet");
    // With nochmal set, a refresh that was already running repeats once more. The answer then
    // covers changes made after this call.
    starteAktualisierung(true);
    // Checked again after each signal, because the drive may end or be destroyed while waiting.
    while (selbst && laeuft_ && !beendet_)
        co_await qCoro(this, &Laufwerk::aktualisiert);
    if (!selbst || beendet_)
        co_return QByteArrayLiteral("beendet");
    co_return QByteArrayLiteral("ok");
}

void Laufwerk::starteAktualisierung(bool nochmal)
{
    if (laeuft_) {
        // While a refresh runs, a request only merges into nochmal_, so at most one refresh runs
        // at a time.
        nochmal_ = nochmal_ || nochmal;
        return;
    }
    laeuft_ = true;
    // The task is not kept. laeuft_ stays true until the coroutine resets it and emits
    // aktualisiert.
    aktualisiere();
}

QCoro::Task<void> Laufwerk::aktualisiere()
{
    QPointer<Laufwerk> selbst(this);
    do {
        // Cleared before enumerating, so a request that arrives during this pass causes one more
        // pass.
        nochmal_ = false;
        Aufzaehler aufzaehler = erweiterung_.enumerator(Element::arbeitsmenge);
        const Aufzaehler::Aenderungen aenderungen = co_await aufzaehler.enumerateChanges();
        if (!selbst)
            co_return;
        invalidiere(aenderungen);
        // A tree read from the portal also tells which numbers of earlier
        // processes stand for nodes that are gone.
        if (erweiterung_.stand().marke()) {
            const QHash<QString, Knoten> &baum = erweiterung_.stand().knoten();
            // Lets go numbers, held by no one, whose nodes the tree no longer has.
            inodes_.raeumeAuf([&baum](const QString &id) { return baum.contains(id); });
            sichereNummernBald();
        }
        // Whoever waits for this refresh (a "melde") finds the kernel's
        // caches already invalidated.
        co_await benachrichtiger_->abgearbeitet();
        if (!selbst)
            co_return;
    } while (nochmal_ && !beendet_);
    laeuft_ = false;
    emit aktualisiert();
}

void Laufwerk::invalidiereEintrag(fuse_ino_t eltern, const QByteArray &name)
{
    if (!sitzung_ || beendet_)
        return;
    // Takes the session through its shared pointer, so the queued call does not depend on sitzung_
    // staying set.
    benachrichtiger_->gib([sitzung = sitzung_->geteilt(), eltern, name] {
        fuse_lowlevel_notify_inval_entry(sitzung.get(), eltern, name.constData(), size_t(name.size()));
    });
}

void Laufwerk::vergissNummer(Inodetabelle::Nummer nummer)
{
    // The kernel may hold no pages of the number any more. Its entry is invalidated under the name
    // it was last seen by.
    seiten_.remove(nummer);
    const auto gesehen = gesehen_.constFind(nummer);
    if (gesehen == gesehen_.cend())
        return;
    invalidiereEintrag(gesehen->eltern, gesehen->name);
    gesehen_.remove(nummer);
}

void Laufwerk::invalidiere(const Aufzaehler::Aenderungen &aenderungen)
{
    if (!sitzung_ || beendet_)
        return;
    std::vector<fuse_ino_t> inodes;
    std::vector<std::pair<fuse_ino_t, QByteArray>> eintraege;
    // For each changed item the cached size is dropped and its inode is invalidated for attributes
    // and pages. Its entry is invalidated only if the parent or name differs from where the kernel
    // saw it. For example, renaming "a" to "b" in the same folder invalidates the old "a" entry.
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
    // A removed node's entry is invalidated and forgotten, and its page record is dropped.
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
        seiten_.remove(*inode);
        inodes.push_back(*inode);
        // Numbers the kernel does not hold go now, the others when it
        // forgets them.
        inodes_.loese(*inode);
    }
    sichereNummernBald();
    // When nothing was seen by the kernel, no job is queued.
    if (inodes.empty() && eintraege.empty())
        return;
    // One queued job invalidates the entries first and then the inodes.
    benachrichtiger_->gib([sitzung = sitzung_->geteilt(), inodes = std::move(inodes), eintraege = std::move(eintraege)] {
        for (const auto &[eltern, name] : eintraege)
            fuse_lowlevel_notify_inval_entry(sitzung.get(), eltern, name.constData(), size_t(name.size()));
        for (const fuse_ino_t inode : inodes)
            fuse_lowlevel_notify_inval_inode(sitzung.get(), inode, 0, 0);
    });
}

} // namespace quib
