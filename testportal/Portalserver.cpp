#include "Portalserver.h"

#include "Formular.h"
#include "Mehrteil.h"
#include "Schnittstelle.h"
#include "Steuerung.h"

#include <httplib.h>

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <set>

namespace quib::testportal {

namespace {

using Art = Testportal::Stoerung::Art;

// What the pre-routing step saw of the request being handled on this thread:
// cpp-httplib hands the handlers a request whose headers we changed (see
// vorbereite), so the headers as sent are kept here.
struct Laufend {
    Testportal::Kopfzeilen kopf;
    bool vorbereitet = false;
    bool beantwortet = false;  // our handler wrote the answer
    bool schliessen = false;   // close the connection once the answer is out
};
thread_local Laufend laufend;

constexpr size_t hoechstensPfad = 2048;

void ignoriereSigpipe()
{
    // cpp-httplib writes without MSG_NOSIGNAL; a peer that hangs up must not
    // end the process.
    struct sigaction alt {};
    if (sigaction(SIGPIPE, nullptr, &alt) == 0 && alt.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
}

// Shuts down (`wie` as for shutdown(2)) the accepted connections of the
// server on `lokal`; with `fern` only the one from that peer port.
// cpp-httplib gives handlers no access to their socket, so the socket is
// found by its addresses.
void trenne(int lokal, int fern = -1, int wie = SHUT_RDWR)
{
    const QStringList eintraege = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &e : eintraege) {
        bool ok = false;
        const int fd = e.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_in hier {}, dort {};
        socklen_t l1 = sizeof hier, l2 = sizeof dort;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&hier), &l1) != 0 || hier.sin_family != AF_INET
            || ntohs(hier.sin_port) != lokal)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&dort), &l2) != 0 || dort.sin_family != AF_INET)
            continue;
        if (fern >= 0 && ntohs(dort.sin_port) != fern)
            continue;
        shutdown(fd, wie);
    }
}

// The headers as sent: cpp-httplib adds the connection's addresses as
// headers of its own, which are left out.
Testportal::Kopfzeilen kopfzeilen(const httplib::Headers &h)
{
    static const std::set<std::string> eingefuegt{"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"};
    Testportal::Kopfzeilen k;
    for (const auto &[name, wert] : h)
        if (!eingefuegt.contains(name))
            k.append({QByteArray::fromStdString(name), QByteArray::fromStdString(wert)});
    return k;
}

void setze(httplib::Response &res, const Schnittstelle::Antwort &a)
{
    res.status = a.status;
    for (const auto &[name, wert] : a.kopfzeilen)
        res.set_header(name.toStdString(), wert.toStdString());
    res.set_content(a.inhalt.toStdString(), a.inhaltstyp.toStdString());
}

Testportal::Anfrage lies(const httplib::Request &req)
{
    Testportal::Anfrage a;
    a.methode = QByteArray::fromStdString(req.method);
    a.ziel = QByteArray::fromStdString(req.target);
    a.pfad = QString::fromUtf8(QByteArray::fromStdString(req.path));
    if (a.pfad.startsWith(QLatin1String("/api/v1/")))
        a.endpunkt = a.pfad.mid(8);
    const qsizetype frage = a.ziel.indexOf('?');
    if (frage >= 0)
        a.abfrage = Formular::ausAbfrage(a.ziel.mid(frage + 1));
    a.kopfzeilen = laufend.vorbereitet ? laufend.kopf : kopfzeilen(req.headers);
    a.inhalt = QByteArray::fromStdString(req.body);
    const QByteArray typ = a.kopf("Content-Type").value_or(QByteArray());
    if (typ.trimmed().toLower().startsWith("application/x-www-form-urlencoded"))
        a.formular = Formular::ausKoerper(a.inhalt);
    if (const auto grenze = Mehrteil::grenze(typ))
        a.teile = Mehrteil::zerlege(a.inhalt, *grenze).value_or(QList<Testportal::Teil>());
    return a;
}

} // namespace

Portalserver::Portalserver(Portaldaten &daten) : daten(daten) {}

Portalserver::~Portalserver()
{
    stoppe();
}

bool Portalserver::starte(quint16 port)
{
    if (server)
        return false;
    ignoriereSigpipe();
    server = std::make_unique<httplib::Server>();

    // Before the body is read: keep the headers as sent, turn off answer
    // compression (answers stay byte-exact) and keep cpp-httplib from
    // parsing form and multipart bodies itself, so every body arrives raw.
    server->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        laufend = Laufend{kopfzeilen(req.headers), true, false};
        auto &veraenderbar = const_cast<httplib::Request &>(req);
        veraenderbar.headers.erase("Accept-Encoding");
        const auto typ = veraenderbar.headers.find("Content-Type");
        if (typ != veraenderbar.headers.end())
            typ->second = "application/octet-stream";
        if (req.path.size() > hoechstensPfad) {
            setze(res, Schnittstelle::fehler(414, QStringLiteral("Die Adresse ist zu lang."),
                                             QStringLiteral("adresse_zu_lang")));
            laufend.beantwortet = true;
            return httplib::Server::HandlerResponse::Handled;
        }
        // cpp-httplib would read and discard a body above the limit before
        // it answers; refuse at once and close the connection after the answer.
        bool zahl = false;
        const qulonglong laenge =
            QByteArray::fromStdString(req.get_header_value("Content-Length")).toULongLong(&zahl);
        if (zahl && laenge > hoechstensInhalt) {
            setze(res, Schnittstelle::fehler(413, QStringLiteral("Die Anfrage ist zu groß."),
                                             QStringLiteral("zu_gross")));
            laufend.beantwortet = true;
            laufend.schliessen = true;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto behandle = [this](const httplib::Request &req, httplib::Response &res) { bearbeite(req, res); };
    server->Get(".*", behandle);
    server->Post(".*", behandle);
    server->Put(".*", behandle);
    server->Patch(".*", behandle);
    server->Delete(".*", behandle);
    server->Options(".*", behandle);
    // Failures cpp-httplib answers itself (too large, malformed) get the
    // portal's error body too and are logged.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request &req, httplib::Response &res) {
        if (laufend.beantwortet)
            return httplib::Server::HandlerResponse::Unhandled;
        const int status = res.status;
        const QString meldung = status == 413 ? QStringLiteral("Die Anfrage ist zu groß.")
                                              : QStringLiteral("Die Anfrage ließ sich nicht lesen.");
        setze(res, Schnittstelle::fehler(status, meldung, QStringLiteral("anfrage")));
        Testportal::Anfrage a;
        a.methode = QByteArray::fromStdString(req.method);
        a.ziel = QByteArray::fromStdString(req.target);
        a.pfad = QString::fromUtf8(QByteArray::fromStdString(req.path));
        a.kopfzeilen = laufend.vorbereitet ? laufend.kopf : kopfzeilen(req.headers);
        a.status = status;
        std::lock_guard sperre(daten.sperre);
        daten.protokolliere(std::move(a));
        return httplib::Server::HandlerResponse::Handled;
    }));
    server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        laufend.beantwortet = true;
        setze(res, Schnittstelle::fehler(500, QStringLiteral("Interner Fehler im Testportal."),
                                         QStringLiteral("intern")));
    });
    // Every answer written: the next request on this thread starts afresh.
    server->set_logger([](const httplib::Request &req, const httplib::Response &) {
        if (laufend.schliessen)
            trenne(req.local_port, req.remote_port);
        laufend = Laufend{};
    });
    server->set_payload_max_length(hoechstensInhalt);
    // Headers and body leave in separate writes; under Nagle the body's last
    // segment waits for the client's delayed ACK (about 40 ms), which stalled
    // one download in a few dozen and made timings over loopback erratic.
    server->set_tcp_nodelay(true);

    int gebunden = -1;
    if (port == 0)
        gebunden = server->bind_to_any_port("127.0.0.1");
    else if (server->bind_to_port("127.0.0.1", port))
        gebunden = port;
    if (gebunden <= 0 || gebunden > 65535) {
        server.reset();
        return false;
    }
    {
        std::lock_guard sperre(haltSperre);
        halt = false;
    }
    port_ = static_cast<quint16>(gebunden);
    auto fertig = std::make_shared<std::atomic<bool>>(false);
    faden = std::thread([s = server.get(), fertig] {
        s->listen_after_bind();
        *fertig = true;
    });
    // stop() only takes effect once the accept loop runs.
    while (!server->is_running() && !*fertig)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*fertig) {
        faden.join();
        server.reset();
        port_ = 0;
        return false;
    }
    return true;
}

void Portalserver::stoppe()
{
    if (!server)
        return;
    {
        std::lock_guard sperre(haltSperre);
        halt = true;
    }
    haltSignal.notify_all();
    server->stop();
    // Idle keep-alive connections would hold their worker until they time out.
    trenne(port_);
    faden.join();
    server.reset();
    port_ = 0;
}

bool Portalserver::warte(int ms)
{
    std::unique_lock sperre(haltSperre);
    return !haltSignal.wait_for(sperre, std::chrono::milliseconds(ms), [this] { return halt; });
}

bool Portalserver::haltAngefordert()
{
    std::lock_guard sperre(haltSperre);
    return halt;
}

void Portalserver::bearbeite(const httplib::Request &req, httplib::Response &res)
{
    laufend.beantwortet = true;
    Testportal::Anfrage anfrage = lies(req);
    if (anfrage.pfad.startsWith(QLatin1String("/_steuerung/"))) {
        std::lock_guard sperre(daten.sperre);
        if (daten.steuerung) {
            setze(res, Steuerung::bearbeite(daten, anfrage));
            return;
        }
    }
    qint64 nummer = 0;
    Testportal::Stoerung s;
    {
        std::lock_guard sperre(daten.sperre);
        nummer = daten.protokolliere(anfrage);
        if (!anfrage.endpunkt.isEmpty())
            s = daten.stoerplan.naechste(anfrage.endpunkt).value_or(Testportal::Stoerung{});
    }
    const auto ende = [&](int status) {
        std::lock_guard sperre(daten.sperre);
        daten.setzeStatus(nummer, status);
    };
    if (s.verzoegerungMs > 0 && !warte(s.verzoegerungMs))
        s.art = Art::abbruch;  // stopping: do not answer

    switch (s.art) {
    case Art::abbruch:
        ende(0);
        trenne(req.local_port, req.remote_port);
        res.status = 500;
        return;
    case Art::antwort:
        setze(res, Schnittstelle::Antwort{s.status, s.inhalt, s.inhaltstyp, s.kopfzeilen});
        break;
    case Art::kaputtesJson:
        setze(res, Schnittstelle::Antwort{200, R"({"results": [{"name": "a.pdf", "sha256": )",
                                          "application/json", {}});
        break;
    case Art::endlos:
        res.status = 200;
        res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
            static const std::string stueck(64 * 1024, ' ');
            return !haltAngefordert() && sink.write(stueck.data(), stueck.size());
        });
        break;
    case Art::riesigeLaenge:
        res.status = 200;
        res.set_content_provider(size_t(2) * 1024 * 1024 * 1024, "application/json",
                                 [this](size_t, size_t laenge, httplib::DataSink &sink) {
                                     static const std::string stueck(64 * 1024, ' ');
                                     return !haltAngefordert()
                                            && sink.write(stueck.data(), std::min(laenge, stueck.size()));
                                 });
        break;
    case Art::mitErgebnissen:
        if (anfrage.endpunkt != QLatin1String("belege")) {
            setze(res, Schnittstelle::Antwort{422, R"({"message":"Ungültig.","results":[]})",
                                              "application/json", {}});
            break;
        }
        [[fallthrough]];
    case Art::normal:
    case Art::alteForm: {
        Schnittstelle::Antwort a;
        try {
            std::lock_guard sperre(daten.sperre);
            a = Schnittstelle::bearbeite(daten, anfrage, s.art);
        } catch (const std::exception &) {
            // The random generator failed: nothing was handed out.
            a = Schnittstelle::fehler(500, QStringLiteral("Interner Fehler im Testportal."),
                                      QStringLiteral("intern"));
        }
        setze(res, a);
        break;
    }
    }
    ende(res.status);
}

} // namespace quib::testportal
