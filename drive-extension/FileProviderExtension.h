#pragma once

#include "Ablagestand.h"
#include "Aufzaehler.h"
#include "Element.h"

#include "upload/PortalClient.h"

#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace quib {

// The drive of one company (mandant): looks items up, hands out enumerators,
// downloads a document when it is opened, takes files dropped into "Eingang"
// into the company's inbox in the shared container, and refuses every other
// change. Failures are LaufwerkFehler, or the file operation's own
// std::system_error; LaufwerkFehler::fehlernummer maps both.
// Lives on the event-loop thread and must outlive the operations it runs.
class FileProviderExtension {
public:
    struct Einstellungen {
        // The company; a safe path component (it names the inbox and cache).
        QString mandant;
        // Where fetched contents go (an existing folder); the temporary
        // folder when empty. The caller takes the file over.
        QString abholordner;
        // Where conflict copies go; the user's Downloads folder when none.
        std::optional<QString> downloads;
        // Gemeinsam::liesToken when empty.
        Ablagestand::Tokenquelle tokenquelle;
        // Time limits of the portal client's requests.
        PortalClient::Sitzung sitzung;
    };

    // The item a file manager asks to create.
    struct Vorlage {
        QString parentItemIdentifier;
        QString filename;
        // A MIME type name; none counts as a file.
        std::optional<QString> contentType;
    };

    // Fetched contents: a file of its own, handed over to the caller.
    struct Inhalt {
        QString pfad;
        Element element;
    };

    // The portal's address is PortalClient::standardBasis(): QUIB_API when it
    // names an acceptable one, else the built-in address. Loads the filing
    // cache and builds the first tree; never fails.
    explicit FileProviderExtension(Einstellungen einstellungen);
    ~FileProviderExtension();
    FileProviderExtension(const FileProviderExtension &) = delete;
    FileProviderExtension &operator=(const FileProviderExtension &) = delete;

    const QString &mandant() const { return einstellungen_.mandant; }
    Ablagestand &stand() const { return *stand_; }
    const std::shared_ptr<Ablagestand> &geteilterStand() const { return stand_; }

    void invalidate() {}

    // The item with that identifier (wurzelbehaelter for the root) from the
    // tree held; no refresh. keinElement for the trash and unknown ids.
    QCoro::Task<Element> item(QString kennung);

    // The item's contents as a new file in the fetch folder: a document from
    // the portal (a receipt checked against its digest), an inbox item from
    // the inbox. keinElement for folders and unknown ids. A failed fetch
    // leaves no file behind.
    QCoro::Task<Inhalt> fetchContents(QString kennung);

    // Takes the file at `inhalt` into the inbox as UUID + "__" + name, with
    // the id file beside it, both written under a hidden temporary name and
    // renamed when complete; refused (nichtUnterstuetzt) unless the parent is
    // "eingang", the item is no folder, contents are given and the shared
    // container exists. A failed copy leaves no temporary file.
    QCoro::Task<Element> createItem(Vorlage vorlage, std::optional<QString> inhalt);

    // createItem in two steps, for a file whose writer is to hear of a
    // failure while the file may still change: bereiteAblageVor checks and
    // copies as createItem does, but leaves the copy under its hidden name;
    // legeAb puts it in place and gives the new item; verwirf removes a copy
    // that is not wanted. Either failure leaves nothing in the inbox but the
    // id file.
    struct Ablage {
        QString ordner;
        QString uuid;
        QString dateiname;
        QString vorlaeufig; // the hidden copy
    };
    QCoro::Task<Ablage> bereiteAblageVor(Vorlage vorlage, std::optional<QString> inhalt);
    QCoro::Task<Element> legeAb(Ablage ablage);
    static void verwirf(const Ablage &ablage);

    // Always refused with nichtUnterstuetzt. With new contents it first
    // leaves a conflict copy "quib Konfliktkopie XXXXXX name" in the
    // downloads folder, never replacing a file there; that copy is best
    // effort.
    QCoro::Task<void> modifyItem(Element element, std::optional<QString> inhalt);

    // Always refused with nichtUnterstuetzt.
    [[noreturn]] void deleteItem(QString kennung);

    // arbeitsmenge: every item; wurzelbehaelter: "wurzel"; papierkorb: an
    // enumerator that lists nothing; any other id: its children.
    Aufzaehler enumerator(QString behaelter) const;

private:
    Einstellungen einstellungen_;
    std::shared_ptr<Ablagestand> stand_;
    // Copies and digests away from the event loop.
    std::unique_ptr<QThreadPool> arbeiter_;
};

} // namespace quib
