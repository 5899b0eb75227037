#include "upload/Uebertragung.h"

#include "EinAusgabe.h"
#include "upload/Pruefsumme.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <memory>

namespace quib {

namespace {

struct SpaeterLoeschen {
    void operator()(QObject *objekt) const { objekt->deleteLater(); }
};

// Errors after which the reply still is the peer's HTTP answer: the status
// codes Qt turns into errors, and a redirect we refused to follow. Qt calls
// a 407 a proxy failure; callers still need its status and its text.
bool istHttpAntwort(QNetworkReply::NetworkError fehler, int status)
{
    const int n = fehler;
    return fehler == QNetworkReply::NoError || fehler == QNetworkReply::InsecureRedirectError
        || fehler == QNetworkReply::ProtocolInvalidOperationError || (n >= 201 && n <= 299)
        || (n >= 401 && n <= 499) || (fehler == QNetworkReply::ProxyAuthenticationRequiredError && status == 407);
}

// The body is whole only when a "Content-Length" the peer sent is a plain
// decimal number equal to the bytes that came. Qt takes a body that ends
// early at a close, or a length it cannot read, for a complete one.
bool laengeStimmt(const QNetworkReply &antwort, qint64 empfangen)
{
    if (!antwort.hasRawHeader("Content-Length"))
        return true;
    // Repeated identical values are one length. After a redirect Qt may also
    // keep the earlier answer's value in front of the final one's.
    const QList<QByteArray> werte = antwort.rawHeader("Content-Length").split(',');
    const bool umgeleitet = antwort.url() != antwort.request().url();
    std::optional<qint64> laenge;
    for (const QByteArray &roh : werte) {
        const QByteArray text = roh.trimmed();
        if (text.isEmpty())
            return false;
        for (const char z : text) {
            if (z < '0' || z > '9')
                return false;
        }
        bool gueltig = false;
        const qint64 wert = text.toLongLong(&gueltig);
        if (!gueltig || (laenge && *laenge != wert && !umgeleitet))
            return false;
        laenge = wert;
    }
    return laenge == empfangen;
}

// How much one read takes from the reply. Every readyRead is drained at once.
constexpr qint64 stueck = 256 * 1024;
// What Qt may hold for us before it stops reading from the socket. Without a
// bound, a chunked body that never ends piles up in Qt's buffer (hundreds of
// megabytes between two readyRead signals) far past our own size limit.
constexpr qint64 puffer = 4 * stueck;
// Bytes handed to the writer and not yet written, beyond which reading
// waits: a disk slower than the network must not fill memory.
constexpr qint64 unterwegsGrenze = 16 * stueck;

// What the writer thread reports back.
struct Schreibstand {
    std::atomic<int> fehlernummer{0};
    std::atomic<qint64> unterwegs{0};
};

} // namespace

QCoro::Task<Uebertragung::Ergebnis> Uebertragung::fuehreAus(QNetworkAccessManager &netz, Auftrag auftrag,
                                                            Zeitgrenzen zeitgrenzen)
{
    QNetworkRequest anfrage = auftrag.anfrage;
    // Same origin only: a redirect elsewhere would take the bearer token along.
    anfrage.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    anfrage.setTransferTimeout(static_cast<int>(zeitgrenzen.anfrage.count()));

    std::unique_ptr<QNetworkReply, SpaeterLoeschen> antwort(
        auftrag.methode == "GET" ? netz.get(anfrage) : netz.sendCustomRequest(anfrage, auftrag.methode, auftrag.inhalt));
    antwort->setReadBufferSize(puffer);

    Ergebnis ergebnis;
    bool beendet = false;       // we stopped the exchange on purpose
    bool gesamtAbgelaufen = false;
    bool inhaltVerworfen = false; // an error body nobody needs
    qint64 verworfen = 0;         // its bytes so far
    qint64 empfangen = 0;         // body bytes taken from the reply

    // Aborting from inside one of the reply's signals would resume this
    // coroutine in the middle of that signal; queue it instead. By then the
    // reply may be ending on its own: Qt reports an error status once the
    // whole answer is in, just before it finishes, and takes an abort after
    // that for a second error.
    auto beende = [&] {
        beendet = true;
        QNetworkReply *r = antwort.get();
        QMetaObject::invokeMethod(
            r,
            [r] {
                if (r->error() == QNetworkReply::NoError && !r->isFinished())
                    r->abort();
            },
            Qt::QueuedConnection);
    };
    auto statusJetzt = [&] {
        return antwort->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // The writer's pieces run one after the other on its single thread, so
    // the last one handed over finishes after all earlier ones.
    const auto schreibstand = std::make_shared<Schreibstand>();
    QFuture<void> letzteSchreibung;
    bool geschrieben = false; // a piece went to the writer
    bool wartetAufSchreiber = false;
    // Everything connected below goes with `kontext`; nothing it is
    // connected to can run while the frame is taken down.
    QObject kontext;
    std::function<void(bool)> lies = [&](bool amEnde) {
        while (!beendet && antwort->bytesAvailable() > 0) {
            const int status = statusJetzt();
            if (!erfolg(status) && !auftrag.fehlerInhaltLesen) {
                // Dropped as it comes, and the reply left to end on its
                // own: stopping it would cross Qt's own report of the
                // error status. Only a body beyond any error text is stopped.
                inhaltVerworfen = true;
                verworfen += antwort->skip(stueck);
                if (verworfen > auftrag.grenze) {
                    beende();
                    return;
                }
                continue;
            }
            if (const int fehlernummer = schreibstand->fehlernummer.load(); fehlernummer != 0) {
                ergebnis.ausgang = Ausgang::schreibfehler;
                ergebnis.fehlernummer = fehlernummer;
                beende();
                return;
            }
            const bool inDatei = auftrag.datei >= 0 && erfolg(status);
            if (inDatei && auftrag.schreiber && !amEnde && schreibstand->unterwegs.load() > unterwegsGrenze) {
                // Qt's bounded buffer holds the rest back meanwhile.
                if (!wartetAufSchreiber) {
                    wartetAufSchreiber = true;
                    letzteSchreibung.then(&kontext, [&] {
                        wartetAufSchreiber = false;
                        lies(false);
                    });
                }
                return;
            }
            const QByteArray teil = antwort->read(stueck);
            empfangen += teil.size();
            if (inDatei && auftrag.schreiber) {
                schreibstand->unterwegs += teil.size();
                letzteSchreibung = QtConcurrent::run(auftrag.schreiber,
                                                     [stand = schreibstand, fd = auftrag.datei,
                                                      pruefsumme = auftrag.pruefsumme, teil] {
                                                         if (stand->fehlernummer.load() == 0) {
                                                             const int f = EinAusgabe::schreibeGanz(fd, teil);
                                                             if (f != 0)
                                                                 stand->fehlernummer = f;
                                                             else if (pruefsumme)
                                                                 pruefsumme->nimm(teil);
                                                         }
                                                         stand->unterwegs -= teil.size();
                                                     });
                geschrieben = true;
            } else if (inDatei) {
                if (const int fehlernummer = EinAusgabe::schreibeGanz(auftrag.datei, teil); fehlernummer != 0) {
                    ergebnis.ausgang = Ausgang::schreibfehler;
                    ergebnis.fehlernummer = fehlernummer;
                    beende();
                    return;
                }
                if (auftrag.pruefsumme)
                    auftrag.pruefsumme->nimm(teil);
            } else if (ergebnis.inhalt.size() + teil.size() > auftrag.grenze) {
                ergebnis.ausgang = Ausgang::zuGross;
                beende();
                return;
            } else {
                ergebnis.inhalt += teil;
            }
        }
    };

    QTimer gesamt;
    QObject::connect(antwort.get(), &QNetworkReply::metaDataChanged, &kontext, [&] {
        if (beendet)
            return;
        const int status = statusJetzt();
        if (!erfolg(status) && !auftrag.fehlerInhaltLesen)
            return; // decided when the body arrives, or at the end
        if (auftrag.datei >= 0 && erfolg(status))
            return;
        bool gueltig = false;
        const qint64 laenge = antwort->header(QNetworkRequest::ContentLengthHeader).toLongLong(&gueltig);
        if (gueltig && laenge > auftrag.grenze) {
            ergebnis.ausgang = Ausgang::zuGross;
            beende();
        }
    });
    QObject::connect(antwort.get(), &QNetworkReply::readyRead, &kontext, [&] { lies(false); });
    gesamt.setSingleShot(true);
    QObject::connect(&gesamt, &QTimer::timeout, &kontext, [&] {
        gesamtAbgelaufen = true;
        beende();
    });
    gesamt.start(zeitgrenzen.gesamt);

    co_await antwort.get();
    lies(true);
    // The file and the digest belong to the caller: every piece must be
    // written before this returns, whatever the outcome.
    if (geschrieben) {
        co_await letzteSchreibung;
        if (const int fehlernummer = schreibstand->fehlernummer.load();
            fehlernummer != 0 && ergebnis.ausgang != Ausgang::zuGross) {
            ergebnis.ausgang = Ausgang::schreibfehler;
            ergebnis.fehlernummer = fehlernummer;
        }
    }

    ergebnis.status = statusJetzt();
    const QNetworkReply::NetworkError fehler = antwort->error();
    if (ergebnis.ausgang == Ausgang::schreibfehler || ergebnis.ausgang == Ausgang::zuGross)
        co_return ergebnis;
    if (inhaltVerworfen && ergebnis.status != 0) {
        ergebnis.ausgang = Ausgang::antwort;
        co_return ergebnis;
    }
    // A success status with an error means the body broke on the way (a
    // compressed body that does not unpack, for one): no answer, or a
    // download would put a damaged file in place of the good one. A body
    // we read must also have come whole.
    const bool gelesen = erfolg(ergebnis.status) || auftrag.fehlerInhaltLesen;
    const bool vollstaendig =
        (erfolg(ergebnis.status) ? fehler == QNetworkReply::NoError : istHttpAntwort(fehler, ergebnis.status))
        && (!gelesen || laengeStimmt(*antwort, empfangen));
    if (!gesamtAbgelaufen && ergebnis.status != 0 && vollstaendig) {
        ergebnis.ausgang = Ausgang::antwort;
        co_return ergebnis;
    }
    ergebnis.ausgang = Ausgang::keineAntwort;
    ergebnis.status = 0;
    ergebnis.inhalt.clear();
    // Qt reports its own transfer time-out as an abort we did not ask for.
    ergebnis.zeitgrenze = gesamtAbgelaufen || fehler == QNetworkReply::TimeoutError
        || (fehler == QNetworkReply::OperationCanceledError && !beendet);
    co_return ergebnis;
}

} // namespace quib
