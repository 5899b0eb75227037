// The request table of the drive. These functions run on the session's loop
// thread: each hands its request to the Laufwerk on the event-loop thread,
// except reads and writes, which touch only their own open file, and refusals
// that need no state.
#include "host/Laufwerk.h"

#include "EinAusgabe.h"

#include <QMetaObject>

#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quib {

namespace {

// Each request carries the Laufwerk as its userdata, so the session must have been created with
// that Laufwerk as its user pointer.
Laufwerk &laufwerkVon(fuse_req_t anfrage)
{
    return *static_cast<Laufwerk *>(fuse_req_userdata(anfrage));
}

template<typename Arbeit>
void weiter(fuse_req_t anfrage, Arbeit arbeit)
{
    Laufwerk &laufwerk = laufwerkVon(anfrage);
    // The queued connection makes the work run later on the Laufwerk's event-loop thread, never
    // inline. The lambda must therefore own copies of anything that lives only as long as this
    // callback, and the request is answered there.
    QMetaObject::invokeMethod(&laufwerk, std::move(arbeit), Qt::QueuedConnection);
}

Laufwerk::Offen *offenVon(const fuse_file_info *info)
{
    // fh holds the Offen pointer stored by the open or create reply; it stays valid until release
    // queues its freeing.
    return reinterpret_cast<Laufwerk::Offen *>(info->fh);
}

void init(void *, fuse_conn_info *verbindung)
{
    // O_TRUNC comes with the open, so truncating a document is a write that
    // gets its refusal at close, not a failing setattr before it.
    if (verbindung->capable & FUSE_CAP_ATOMIC_O_TRUNC)
        verbindung->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    // Listings always carry the attributes: `ls -l` needs no lookups.
    if (verbindung->capable & FUSE_CAP_READDIRPLUS)
        verbindung->want |= FUSE_CAP_READDIRPLUS;
    // Clearing the auto flag keeps the kernel from falling back to plain readdir for some
    // listings.
    verbindung->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    // Reads are answered by splicing from the cached file.
    if (verbindung->capable & FUSE_CAP_SPLICE_WRITE)
        verbindung->want |= FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE;
}

void lookup(fuse_req_t anfrage, fuse_ino_t eltern, const char *name)
{
    // The name belongs to the request buffer and is only good during this callback, so it is
    // copied before the work is queued.
    QByteArray kopie(name);
    weiter(anfrage, [anfrage, eltern, kopie] { laufwerkVon(anfrage).sucheAuf(anfrage, eltern, kopie); });
}

void getattr(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info *)
{
    weiter(anfrage, [anfrage, inode] { laufwerkVon(anfrage).gibAttribute(anfrage, inode); });
}

void access(fuse_req_t anfrage, fuse_ino_t inode, int maske)
{
    weiter(anfrage, [anfrage, inode, maske] { laufwerkVon(anfrage).pruefeZugriff(anfrage, inode, maske); });
}

void setattr(fuse_req_t anfrage, fuse_ino_t inode, struct stat *attribute, int welche, fuse_file_info *)
{
    // Copied by value for the same reason as names: the kernel's struct is gone once this callback
    // returns.
    const struct stat kopie = *attribute;
    weiter(anfrage, [anfrage, inode, kopie, welche] {
        laufwerkVon(anfrage).setzeAttribute(anfrage, inode, kopie, welche);
    });
}

void refuse(fuse_req_t anfrage)
{
    // Refusals touch no state, so they are answered here without the event loop.
    fuse_reply_err(anfrage, EPERM);
}

void mknod(fuse_req_t anfrage, fuse_ino_t, const char *, mode_t, dev_t) { refuse(anfrage); }
void mkdir(fuse_req_t anfrage, fuse_ino_t, const char *, mode_t) { refuse(anfrage); }
void symlink(fuse_req_t anfrage, const char *, fuse_ino_t, const char *) { refuse(anfrage); }
void link(fuse_req_t anfrage, fuse_ino_t, fuse_ino_t, const char *) { refuse(anfrage); }

void unlink(fuse_req_t anfrage, fuse_ino_t eltern, const char *name)
{
    QByteArray kopie(name);
    weiter(anfrage, [anfrage, eltern, kopie] { laufwerkVon(anfrage).entferne(anfrage, eltern, kopie); });
}

void rename(fuse_req_t anfrage, fuse_ino_t eltern, const char *name, fuse_ino_t, const char *, unsigned int)
{
    QByteArray kopie(name);
    // Only the source parent and name reach benenneUm; the target parent, target name and flags
    // are not passed on.
    weiter(anfrage, [anfrage, eltern, kopie] { laufwerkVon(anfrage).benenneUm(anfrage, eltern, kopie); });
}

void open(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info *info)
{
    // Passed as a copy, so the Laufwerk can set fh, direct_io and keep_cache on it before
    // replying.
    const fuse_file_info kopie = *info;
    weiter(anfrage, [anfrage, inode, kopie] { laufwerkVon(anfrage).oeffne(anfrage, inode, kopie); });
}

void create(fuse_req_t anfrage, fuse_ino_t eltern, const char *name, mode_t, fuse_file_info *info)
{
    const fuse_file_info kopie = *info;
    QByteArray name_(name);
    weiter(anfrage, [anfrage, eltern, name_, kopie] { laufwerkVon(anfrage).legeAn(anfrage, eltern, name_, kopie); });
}

void read(fuse_req_t anfrage, fuse_ino_t, size_t groesse, off_t position, fuse_file_info *info)
{
    // Straight from the local file: libfuse splices its pages into the
    // answer, so the bytes are not copied through a buffer of ours.
    fuse_bufvec daten = FUSE_BUFVEC_INIT(groesse);
    // FD means the data lies in a descriptor, FD_SEEK makes libfuse read at pos, and FD_RETRY
    // keeps reading after short reads until groesse bytes or end of file.
    daten.buf[0].flags = fuse_buf_flags(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
    daten.buf[0].fd = offenVon(info)->fd.fd();
    daten.buf[0].pos = position;
    fuse_reply_data(anfrage, &daten, FUSE_BUF_SPLICE_MOVE);
}

void write(fuse_req_t anfrage, fuse_ino_t, const char *daten, size_t groesse, off_t position, fuse_file_info *info)
{
    Laufwerk::Offen *offen = offenVon(info);
    // A file opened only for reading has no staged copy to write to.
    if (offen->art == Laufwerk::Offen::Art::lesen) {
        fuse_reply_err(anfrage, EBADF);
        return;
    }
    size_t geschrieben = 0;
    // pwrite may write less than asked. For example, 8192 bytes at position 4096 with a first
    // result of 4096 go on with the remaining 4096 at position 8192.
    while (geschrieben < groesse) {
        const ssize_t n = ::pwrite(offen->fd.fd(), daten + geschrieben, groesse - geschrieben,
                                   position + off_t(geschrieben));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero would repeat forever without progress, so it is treated as EIO.
        if (n <= 0) {
            const int fehler = n < 0 ? errno : EIO;
            int erwartet = 0;
            // Only the first error is kept; later failures leave it as it is, and the copy for the
            // inbox is then refused with that number.
            offen->schreibfehler.compare_exchange_strong(erwartet, fehler);
            fuse_reply_err(anfrage, fehler);
            return;
        }
        geschrieben += size_t(n);
    }
    // Tells the next flush that data came in since the previous one; flush resets it with
    // exchange.
    offen->geschrieben = true;
    fuse_reply_write(anfrage, geschrieben);
}

void flush(fuse_req_t anfrage, fuse_ino_t, fuse_file_info *info)
{
    Laufwerk::Offen *offen = offenVon(info);
    switch (offen->art) {
    case Laufwerk::Offen::Art::lesen:
        // Closing a read-only open has nothing to hand on.
        fuse_reply_err(anfrage, 0);
        return;
    case Laufwerk::Offen::Art::aenderung:
        weiter(anfrage, [anfrage, offen] { laufwerkVon(anfrage).spuele(anfrage, offen); });
        return;
    case Laufwerk::Offen::Art::eingang:
        break;
    }
    // Writes and closes arrive in order on this thread: what was written
    // until now goes into the copy this close makes.
    const bool geschrieben = offen->geschrieben.exchange(false);
    weiter(anfrage, [anfrage, offen, geschrieben] { laufwerkVon(anfrage).bereiteVor(anfrage, offen, geschrieben); });
}

void release(fuse_req_t anfrage, fuse_ino_t, fuse_file_info *info)
{
    Laufwerk::Offen *offen = offenVon(info);
    Laufwerk &laufwerk = laufwerkVon(anfrage);
    // Release is the last request for this fh, so it is answered first and the Offen is freed
    // afterwards on the event-loop thread, where its other users run.
    fuse_reply_err(anfrage, 0);
    QMetaObject::invokeMethod(&laufwerk, [&laufwerk, offen] { laufwerk.gibFrei(offen); }, Qt::QueuedConnection);
}

void fsync(fuse_req_t anfrage, fuse_ino_t, int, fuse_file_info *info)
{
    Laufwerk::Offen *offen = offenVon(info);
    // Only staged files opened for writing are synced; read-only opens answer success at once. The
    // datasync flag is ignored.
    if (offen->art != Laufwerk::Offen::Art::lesen && ::fdatasync(offen->fd.fd()) != 0) {
        fuse_reply_err(anfrage, errno);
        return;
    }
    fuse_reply_err(anfrage, 0);
}

void opendir(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info *info)
{
    const fuse_file_info kopie = *info;
    weiter(anfrage, [anfrage, inode, kopie] { laufwerkVon(anfrage).oeffneOrdner(anfrage, inode, kopie); });
}

// Listings check their snapshot against the tree held now, which lives on
// the event-loop thread. The kernel releases the directory only after the
// answer.
void liste(fuse_req_t anfrage, size_t groesse, off_t position, fuse_file_info *info, bool plus)
{
    // fh holds the Liste created at opendir.
    const auto *liste = reinterpret_cast<const Laufwerk::Liste *>(info->fh);
    weiter(anfrage, [anfrage, liste, groesse, position, plus] {
        laufwerkVon(anfrage).listeAuf(anfrage, liste, groesse, position, plus);
    });
}

void readdir(fuse_req_t anfrage, fuse_ino_t, size_t groesse, off_t position, fuse_file_info *info)
{
    liste(anfrage, groesse, position, info, false);
}

void readdirplus(fuse_req_t anfrage, fuse_ino_t, size_t groesse, off_t position, fuse_file_info *info)
{
    liste(anfrage, groesse, position, info, true);
}

void releasedir(fuse_req_t anfrage, fuse_ino_t, fuse_file_info *info)
{
    // The unique_ptr deletes the Liste when this function returns, after the reply.
    std::unique_ptr<Laufwerk::Liste> weg(reinterpret_cast<Laufwerk::Liste *>(info->fh));
    fuse_reply_err(anfrage, 0);
}

void forget(fuse_req_t anfrage, fuse_ino_t inode, uint64_t anzahl)
{
    Laufwerk &laufwerk = laufwerkVon(anfrage);
    // Forget takes no answer data. The reply goes first, and the lookup counts drop later on the
    // event-loop thread.
    fuse_reply_none(anfrage);
    QMetaObject::invokeMethod(&laufwerk, [&laufwerk, inode, anzahl] { laufwerk.vergesse(inode, anzahl); },
                              Qt::QueuedConnection);
}

void forget_multi(fuse_req_t anfrage, size_t anzahl, fuse_forget_data *liste)
{
    Laufwerk &laufwerk = laufwerkVon(anfrage);
    // The forget array belongs to the request, so it is copied into the lambda.
    std::vector<fuse_forget_data> kopie(liste, liste + anzahl);
    fuse_reply_none(anfrage);
    QMetaObject::invokeMethod(
        &laufwerk,
        [&laufwerk, kopie = std::move(kopie)] {
            for (const fuse_forget_data &vergessen : kopie)
                laufwerk.vergesse(vergessen.ino, vergessen.nlookup);
        },
        Qt::QueuedConnection);
}

void rmdir(fuse_req_t anfrage, fuse_ino_t eltern, const char *name)
{
    QByteArray kopie(name);
    // rmdir and unlink take the same path into entferne.
    weiter(anfrage, [anfrage, eltern, kopie] { laufwerkVon(anfrage).entferne(anfrage, eltern, kopie); });
}

void statfs(fuse_req_t anfrage, fuse_ino_t)
{
    // File managers check the free space before they copy into "Eingang".
    struct statvfs platz {};
    // The free space reported is that of the disk holding platzOrdner.
    if (::statvfs(laufwerkVon(anfrage).platzOrdner().constData(), &platz) != 0) {
        fuse_reply_err(anfrage, errno);
        return;
    }
    // The name length limit is always reported as 255, whatever the local file system says.
    platz.f_namemax = 255;
    fuse_reply_statfs(anfrage, &platz);
}

fuse_lowlevel_ops baueTabelle()
{
    // Zero-initialised, so every operation not set here stays null, and libfuse answers those with
    // ENOSYS.
    fuse_lowlevel_ops tabelle{};
    tabelle.init = init;
    tabelle.lookup = lookup;
    tabelle.forget = forget;
    tabelle.forget_multi = forget_multi;
    tabelle.getattr = getattr;
    tabelle.setattr = setattr;
    tabelle.access = access;
    tabelle.mknod = mknod;
    tabelle.mkdir = mkdir;
    tabelle.unlink = unlink;
    tabelle.rmdir = rmdir;
    tabelle.symlink = symlink;
    tabelle.rename = rename;
    tabelle.link = link;
    tabelle.open = open;
    tabelle.read = read;
    tabelle.write = write;
    tabelle.flush = flush;
    tabelle.release = release;
    tabelle.fsync = fsync;
    tabelle.opendir = opendir;
    tabelle.readdir = readdir;
    tabelle.releasedir = releasedir;
    tabelle.create = create;
    tabelle.readdirplus = readdirplus;
    tabelle.statfs = statfs;
    return tabelle;
}

} // namespace

const fuse_lowlevel_ops &Laufwerk::anfragen()
{
    // A function-local static is built once on first use, with thread-safe initialisation, and
    // every caller gets the same table.
    static const fuse_lowlevel_ops tabelle = baueTabelle();
    return tabelle;
}

} // namespace quib
