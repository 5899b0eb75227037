#pragma once

#include "Element.h"
#include "FileProviderExtension.h"
#include "host/Benachrichtiger.h"
#include "host/FuseSitzung.h"
#include "host/Inhaltscache.h"
#include "host/Inodetabelle.h"

#include "Deskriptor.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quib {

// The FUSE host of one company's drive. Requests arrive on the session's loop
// thread and are handed to this object on the event-loop thread, which asks
// the extension and answers from the completion; the loop never waits for the
// network. Reads and writes of open files go straight to their local file
// (the fetched version in the content cache, or the staged file) on the loop
// thread. Directory listings are served from the snapshot taken when the
// directory was opened, less what has gone since.
class Laufwerk : public QObject {
    Q_OBJECT
public:
    // Entries and attributes stay valid long: every change is invalidated
    // explicitly.
    static constexpr double gueltigkeit = 24 * 3600.0;
    // How long a listing waits for a refresh of a filing that has no change
    // marker before it shows the tree held.
    static constexpr std::chrono::milliseconds aufholfrist{2000};
    // How long new inode numbers may wait before they are written.
    static constexpr std::chrono::milliseconds nummernfrist{1000};

    Laufwerk(FileProviderExtension &erweiterung, Inhaltscache &cache, QObject *eltern = nullptr);
    ~Laufwerk() override;

    // The cache folder: files written into the drive are staged there, so
    // its file system's free space is the drive's.
    const QByteArray &platzOrdner() const { return platzOrdner_; }

    // The request table; the session's user data must be this object.
    static const fuse_lowlevel_ops &anfragen();

    // The session whose kernel caches the changes invalidate; before mounting.
    void setzeSitzung(FuseSitzung *sitzung) { sitzung_ = sitzung; }

    // Ends the service: no more answers, the loop stops, the drive unmounts.
    void beende();
    bool beendet() const { return beendet_; }

    // Asks the working set for its changes and invalidates the kernel's
    // caches for what changed or went, in a refresh that starts after the
    // call. The answer line for the control socket.
    QCoro::Task<QByteArray> melde();

    // One open file; its address is the FUSE file handle. Created and dropped
    // on the event-loop thread; read and written on the loop thread between.
    struct Offen {
        enum class Art { lesen, eingang, aenderung };
        Art art = Art::lesen;
        Deskriptor fd;
        QString pfad;
        Inodetabelle::Nummer inode = 0;
        QString id;
        std::optional<Element> element;    // as it was when opened
        bool gekuerzt = false;             // opened with O_TRUNC
        std::atomic<bool> geschrieben{false};
        std::atomic<int> schreibfehler{0}; // the first failed write's errno
        bool abgelehnt = false;            // the change was refused already
    };

    // A directory listing as it was at opendir.
    struct Eintrag {
        QByteArray name;
        fuse_entry_param param{};
    };
    struct Liste {
        QString ordner; // the folder's node id
        std::vector<Eintrag> eintraege;
    };

    // --- called on the event-loop thread by the request table ---
    void sucheAuf(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name);
    void gibAttribute(fuse_req_t anfrage, fuse_ino_t inode);
    void setzeAttribute(fuse_req_t anfrage, fuse_ino_t inode, struct stat attribute, int welche);
    void oeffneOrdner(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info);
    // Answers readdir(plus) from the snapshot at `position`.
    void listeAuf(fuse_req_t anfrage, const Liste *liste, size_t groesse, off_t position, bool plus);
    // The kernel forgot `anzahl` lookups of the number.
    void vergesse(fuse_ino_t inode, quint64 anzahl);
    void oeffne(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info);
    void legeAn(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name, fuse_file_info info);
    void spuele(fuse_req_t anfrage, Offen *offen);
    void gibFrei(Offen *offen);
    void entferne(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name);
    void benenneUm(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name);

signals:
    // A refresh ended and what it found changed is invalidated.
    void aktualisiert();

private:
    // A file being written into "Eingang", until the extension has taken it.
    struct Entstehend {
        QString name;
        Offen *offen = nullptr;
    };
    // Where the kernel last saw a node.
    struct Gesehen {
        fuse_ino_t eltern = 0;
        QByteArray name;
    };
    // A fetch in progress and the opens waiting for it.
    struct Abholung {
        std::vector<std::pair<fuse_req_t, fuse_file_info>> wartende;
    };

    QCoro::Task<void> sucheAufAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name);
    QCoro::Task<void> gibAttributeAsync(fuse_req_t anfrage, fuse_ino_t inode);
    QCoro::Task<void> oeffneOrdnerAsync(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info);
    QCoro::Task<void> oeffneAsync(fuse_req_t anfrage, fuse_ino_t inode, fuse_file_info info);
    QCoro::Task<void> holeAb(QString id, QString version);
    // One refresh at a time; asked for during one, with `nochmal` another
    // follows before `aktualisiert`. Every change set is invalidated.
    void starteAktualisierung(bool nochmal);
    QCoro::Task<void> aktualisiere();
    // The item of a node; none when the extension failed (the error is then
    // answered) or the drive went away while it waited.
    QCoro::Task<std::optional<Element>> elementOderFehler(fuse_req_t anfrage, QString id);
    QCoro::Task<void> spueleAsync(fuse_req_t anfrage, Offen *offen);
    QCoro::Task<void> gibFreiAsync(Offen *offen);
    QCoro::Task<void> entferneAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name);
    QCoro::Task<void> benenneUmAsync(fuse_req_t anfrage, fuse_ino_t eltern, QByteArray name);

    // The child of a folder by name in the tree held now.
    std::optional<Knoten> kind(const QString &elternId, const QByteArray &name);
    void baueIndex();
    struct stat attributeVon(const Element &element, Inodetabelle::Nummer inode);
    // The size of a file whose item names none: known from its fetch, or
    // read from the inbox; 0 when neither tells.
    qint64 groesseOhneAngabe(const Knoten &knoten);
    struct stat attributeVon(const Entstehend &datei, Inodetabelle::Nummer inode) const;
    fuse_entry_param eintragVon(const Element &element);
    void merke(const Element &element, Inodetabelle::Nummer inode);
    // Opens the cached file for one waiting open and answers it.
    void antworteOffen(fuse_req_t anfrage, fuse_file_info info, const Element &element, const QString &pfad);
    Offen *behalte(std::unique_ptr<Offen> offen);
    void vergiss(Offen *offen);
    void invalidiere(const Aufzaehler::Aenderungen &aenderungen);
    void invalidiereEintrag(fuse_ino_t eltern, const QByteArray &name);
    // Drops the kernel's entry of a number that stands for nothing any more.
    void vergissNummer(Inodetabelle::Nummer nummer);
    // The kernel took an entry of the number.
    void gemeldet(Inodetabelle::Nummer nummer);
    // Writes new inode numbers soon, not for every one.
    void sichereNummernBald();
    // The file beside the filing cache that keeps the inode numbers.
    static std::optional<QString> nummernDatei(const QString &mandant);

    // The extension's identifier of a node (the root has its own).
    static QString kennungFuer(const QString &id);

    bool darfAntworten() const { return !beendet_; }
    void antworteFehler(fuse_req_t anfrage, int fehler);
    void antworteFehler(fuse_req_t anfrage, const std::exception_ptr &fehler);

    FileProviderExtension &erweiterung_;
    Inhaltscache &cache_;
    const QByteArray platzOrdner_;
    FuseSitzung *sitzung_ = nullptr;
    Inodetabelle inodes_;
    QTimer nummernSicherung_;
    bool beendet_ = false;
    bool laeuft_ = false;  // a refresh
    bool nochmal_ = false; // another one asked for meanwhile

    // Children by parent id and name, rebuilt when the tree changes.
    QHash<QString, QHash<QByteArray, QString>> index_;
    qint64 indexStand_ = -1;

    std::unordered_map<Offen *, std::unique_ptr<Offen>> offene_;
    QHash<Inodetabelle::Nummer, Entstehend> entstehend_;
    quint64 naechsteStufe_ = 0;
    QHash<Inodetabelle::Nummer, Gesehen> gesehen_;
    // Sizes of fetched files whose item names none.
    QHash<QString, qint64> groessen_;
    QHash<QString, Abholung> abholungen_; // by id + "\n" + version
    // The content version whose pages the kernel may hold, by number.
    QHash<Inodetabelle::Nummer, QString> seiten_;

    std::unique_ptr<Benachrichtiger> benachrichtiger_;
};

} // namespace quib
