#include "upload/Schluesselschema.h"

#include "Modell/Schluesselbund.h"

#include "upload/Gemeinsam.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>


namespace quib::Schluesselbund {

namespace {

// The bound of Gemeinsam::liesToken: a keyring that waits for an unlock
// prompt or a bus that does not answer must not hang the event loop.
constexpr std::chrono::seconds frist{5};
constexpr std::chrono::seconds abbruchFrist{1};

const std::string &dienst()
{
    static const std::string text = Gemeinsam::dienst().toStdString();
    return text;
}

// State shared between the caller and the keyring thread; the thread may
// outlive the caller when the keyring does not answer in time.
struct Auftrag {
    std::mutex sperre;
    std::condition_variable fertigGemeldet;
    bool fertig = false;
    bool erfolg = false;
    GCancellable *abbruch = g_cancellable_new();
    ~Auftrag() { g_object_unref(abbruch); }
};

void loescheSync(const std::string &mandant, GCancellable *abbruch)
{
    GError *fehler = nullptr;
    secret_password_clear_sync(&Schluesselschema::schema(), abbruch, &fehler, "service", dienst().c_str(), "account",
                               mandant.c_str(), nullptr);
    if (fehler)
        g_error_free(fehler); // a missing item or keyring is not reported
}

// Runs the keyring work on its own thread and waits at most the bound; a
// cancelled or late call counts as failed.
bool mitFrist(std::function<bool(GCancellable *)> arbeit)
{
    if (!Schluesselschema::sitzungsbusDa())
        return false;
    auto auftrag = std::make_shared<Auftrag>();
    std::thread([auftrag, arbeit = std::move(arbeit)] {
        const bool erfolg = arbeit(auftrag->abbruch);
        const std::lock_guard halte(auftrag->sperre);
        auftrag->erfolg = erfolg;
        auftrag->fertig = true;
        auftrag->fertigGemeldet.notify_all();
    }).detach();

    std::unique_lock halte(auftrag->sperre);
    if (!auftrag->fertigGemeldet.wait_for(halte, frist, [&] { return auftrag->fertig; })) {
        g_cancellable_cancel(auftrag->abbruch);
        auftrag->fertigGemeldet.wait_for(halte, abbruchFrist, [&] { return auftrag->fertig; });
        return false;
    }
    return auftrag->erfolg;
}

} // namespace

bool schreibe(const QString &token, const QString &mandant)
{
    if (mandant.contains(QChar(0)) || token.contains(QChar(0)))
        return false; // would be cut short at the C boundary
    const std::string konto = mandant.toStdString();
    const std::string geheim = token.toStdString();
    const std::string bezeichnung = dienst() + " " + konto;
    return mitFrist([konto, geheim, bezeichnung](GCancellable *abbruch) {
        // Never two items for one company: the old one goes first.
        loescheSync(konto, abbruch);
        GError *fehler = nullptr;
        const gboolean gespeichert = secret_password_store_sync(
            &Schluesselschema::schema(), SECRET_COLLECTION_DEFAULT, bezeichnung.c_str(), geheim.c_str(), abbruch,
            &fehler, "service", dienst().c_str(), "account", konto.c_str(), nullptr);
        if (fehler)
            g_error_free(fehler);
        return gespeichert == TRUE;
    });
}

void loesche(const QString &mandant)
{
    if (mandant.contains(QChar(0)))
        return;
    const std::string konto = mandant.toStdString();
    mitFrist([konto](GCancellable *abbruch) {
        loescheSync(konto, abbruch);
        return true;
    });
}

void erweitereZugriff(const QStringList & /*mandanten: no access list to extend*/, const QString &version,
                      const Markenablage &ablage)
{
    const QString marke = QStringLiteral("zugriff-") + version;
    if (ablage.lies() == marke)
        return;
    ablage.schreibe(marke);
}

} // namespace quib::Schluesselbund
