#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>

#include <chrono>

class QNetworkAccessManager;
class QThreadPool;

namespace quib {

class Pruefsumme;

// One HTTP exchange of the portal client. It enforces both time-outs, never
// carries a request (and so its bearer token) to another origin, and reads
// the answer into memory up to a limit or streams it into a file, so a
// hostile peer can exhaust neither memory nor patience.
class Uebertragung {
public:
    struct Zeitgrenzen {
        // No data moved for this long: the request gives up.
        std::chrono::milliseconds anfrage{60'000};
        // The whole exchange, however busy, ends after this long.
        std::chrono::milliseconds gesamt{600'000};
    };

    enum class Ausgang {
        antwort,      // an HTTP answer came and was read as asked
        keineAntwort, // the exchange broke off before a complete answer
        zuGross,      // an answer came, but its body is beyond the limit
        schreibfehler // the body could not be written into the file
    };

    struct Ergebnis {
        Ausgang ausgang = Ausgang::keineAntwort;
        // The HTTP status (0 when none came).
        int status = 0;
        // For keineAntwort: a time-out ended the exchange.
        bool zeitgrenze = false;
        // The body when it was read into memory.
        QByteArray inhalt;
        // For schreibfehler: the errno of the failed write.
        int fehlernummer = 0;
    };

    struct Auftrag {
        QNetworkRequest anfrage;
        QByteArray methode = "GET";
        QByteArray inhalt; // the request body (POST only)
        // Where a 2xx body goes: this open file descriptor when set, else memory.
        int datei = -1;
        // When set, every piece written into `datei` is added to it as well.
        Pruefsumme *pruefsumme = nullptr;
        // When set (a pool of one thread), the writes into `datei` and the
        // digest run there, in order, and the event loop only hands the
        // pieces over; all of them are done when the exchange returns.
        QThreadPool *schreiber = nullptr;
        // Whether a body outside 2xx is needed at all (error texts).
        bool fehlerInhaltLesen = true;
        // Bodies read into memory beyond this many bytes are refused.
        qint64 grenze = 16 * 1024 * 1024;
    };

    // Never throws for network trouble; the outcome says what happened.
    static QCoro::Task<Ergebnis> fuehreAus(QNetworkAccessManager &netz, Auftrag auftrag, Zeitgrenzen zeitgrenzen);

    static bool erfolg(int status) { return status >= 200 && status <= 299; }
};

} // namespace quib
