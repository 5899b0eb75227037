// quib-testportal: the local test portal as a program, for the demo, the
// benchmarks and manual tests. Prints the API base as its first line.
#include "Startoptionen.h"
#include "Testportal.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    QStringList argumente;
    for (int i = 1; i < argc; ++i)
        argumente.append(QString::fromLocal8Bit(argv[i]));
    const auto gelesen = quib::testportal::Startoptionen::lies(argumente);
    if (const QString *fehler = std::get_if<QString>(&gelesen)) {
        std::fprintf(stderr, "quib-testportal: %s\n", fehler->toLocal8Bit().constData());
        return 2;
    }
    const auto &optionen = std::get<quib::testportal::Startoptionen>(gelesen);
    if (optionen.hilfe) {
        std::fputs(quib::testportal::Startoptionen::hilfetext().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // The server threads inherit the blocked signals; the main thread takes
    // them with sigwait and shuts down in order.
    sigset_t signale;
    sigemptyset(&signale);
    sigaddset(&signale, SIGTERM);
    sigaddset(&signale, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signale, nullptr);

    quib::Testportal portal;
    try {
        optionen.richteEin(portal);
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "quib-testportal: %s\n", e.what());
        return 1;
    }
    if (!portal.starte(optionen.port)) {
        std::fprintf(stderr, "quib-testportal: Port %u auf 127.0.0.1 ist nicht frei.\n", unsigned(optionen.port));
        return 1;
    }
    std::printf("%s\n", portal.apiBasis().toUtf8().constData());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signale, &signal);
    portal.stoppe();
    return 0;
}
