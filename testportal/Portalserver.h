#pragma once

// The HTTP side of the test portal: a cpp-httplib server on 127.0.0.1 with
// threads of its own. It turns each request into a logged Anfrage, applies
// a scripted answer when one is queued, and otherwise lets Schnittstelle
// answer.

#include "Portaldaten.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace quib::testportal {

class Portalserver {
public:
    explicit Portalserver(Portaldaten &daten);
    ~Portalserver();
    Portalserver(const Portalserver &) = delete;
    Portalserver &operator=(const Portalserver &) = delete;

    bool starte(quint16 port);
    void stoppe();
    quint16 port() const { return port_; }

    // Requests with bodies larger than this are refused with 413.
    static constexpr size_t hoechstensInhalt = size_t(100) * 1024 * 1024;

private:
    void bearbeite(const httplib::Request &req, httplib::Response &res);
    // Waits up to ms milliseconds; false when the server stops meanwhile.
    bool warte(int ms);
    bool haltAngefordert();

    Portaldaten &daten;
    std::unique_ptr<httplib::Server> server;
    std::thread faden;
    std::atomic<quint16> port_{0};
    std::mutex haltSperre;
    std::condition_variable haltSignal;
    bool halt = false;
};

} // namespace quib::testportal
