// quib-testportal: the local test portal as a program (demo, benchmarks,
// manual tests). Options are completed in a later step.
#include "Testportal.h"

#include <csignal>
#include <cstdio>

int main()
{
    sigset_t signale;
    sigemptyset(&signale);
    sigaddset(&signale, SIGTERM);
    sigaddset(&signale, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signale, nullptr);

    quib::Testportal portal;
    portal.neueFirma({});
    if (!portal.starte(0))
        return 1;
    std::printf("%s\n", portal.apiBasis().toUtf8().constData());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signale, &signal);
    portal.stoppe();
    return 0;
}
