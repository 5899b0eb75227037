// quib-laufwerk: one company's filing as a drive. Mounts the drive at the
// given folder, serves it until "stopp" on the control socket or SIGTERM, and
// unmounts on the way out.
#include "FileProviderExtension.h"
#include "host/Einhaengepunkt.h"
#include "host/FuseSitzung.h"
#include "host/Inhaltscache.h"
#include "host/Laufwerk.h"
#include "host/Laufwerksoptionen.h"
#include "host/Steuerstelle.h"

#include "Deskriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <system_error>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The text goes to stderr in the local 8-bit encoding, prefixed with the program name.
void meldeFehler(const QString &text)
{
    std::fprintf(stderr, "quib-laufwerk: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    // Every thread started from here on inherits the blocked signals; the
    // event loop takes them through a signalfd.
    sigset_t signale;
    sigemptyset(&signale);
    sigaddset(&signale, SIGTERM);
    sigaddset(&signale, SIGINT);
    sigaddset(&signale, SIGHUP);
    // This must come before QCoreApplication and before any thread exists: threads inherit the
    // mask, so these signals reach only the signalfd created below and never interrupt a thread.
    pthread_sigmask(SIG_BLOCK, &signale, nullptr);
    // With SIGPIPE ignored, writing to a socket whose peer has gone fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QStringList argumente = QCoreApplication::arguments();
    // Laufwerksoptionen::lies expects the arguments without the program name.
    argumente.removeFirst();
    const auto gelesen = quib::Laufwerksoptionen::lies(argumente);
    if (const QString *fehler = std::get_if<QString>(&gelesen)) {
        meldeFehler(*fehler);
        // Exit code 2 means a bad command line; every other failure below returns 1.
        return 2;
    }
    const auto &optionen = std::get<quib::Laufwerksoptionen>(gelesen);

    // One drive per company: a second one would share the first's cache.
    const QString socket = quib::Steuerstelle::pfadFuer(optionen.mandant);
    // This check runs before the mount point is touched, so a drive that is already running keeps
    // its mount.
    if (quib::Steuerstelle::belegt(socket)) {
        meldeFehler(QStringLiteral("Für diese Firma läuft schon ein Laufwerk."));
        return 1;
    }
    if (!quib::Einhaengepunkt::raeumeAuf(optionen.ziel)) {
        meldeFehler(QStringLiteral("Die alte Einhängung lässt sich nicht lösen."));
        return 1;
    }
    if (const std::optional<QString> grund = quib::Einhaengepunkt::pruefe(optionen.ziel)) {
        meldeFehler(*grund);
        return 1;
    }

    try {
        quib::Inhaltscache cache(quib::Inhaltscache::ordnerFuer(optionen.mandant));
        quib::FileProviderExtension::Einstellungen einstellungen;
        einstellungen.mandant = optionen.mandant;
        einstellungen.abholordner = cache.abholordner();
        quib::FileProviderExtension erweiterung(std::move(einstellungen));
        quib::Laufwerk laufwerk(erweiterung, cache);
        quib::FuseSitzung sitzung(quib::Laufwerk::anfragen(), &laufwerk, "quib-" + optionen.mandant.toUtf8());
        // The two refer to each other: the session is given &laufwerk when it is built, and the
        // Laufwerk learns the session only afterwards.
        laufwerk.setzeSitzung(&sitzung);
        sitzung.haengeEin(optionen.ziel);
        sitzung.starte();

        // The beendet() guard makes this idempotent, because a signal and "stopp" may both arrive.
        // Quitting is queued with a zero timer so the current handler, such as the one answering
        // "stopp", can finish first.
        auto beende = [&laufwerk] {
            if (laufwerk.beendet())
                return;
            laufwerk.beende();
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        };

        quib::Deskriptor signalfd(::signalfd(-1, &signale, SFD_CLOEXEC | SFD_NONBLOCK));
        QSocketNotifier signalwaechter(signalfd.fd(), QSocketNotifier::Read);
        QObject::connect(&signalwaechter, &QSocketNotifier::activated, &app, [&signalfd, beende] {
            signalfd_siginfo info{};
            // Reads until the non-blocking fd runs dry, so every queued signal is consumed and the
            // notifier does not fire again for the same signals.
            while (::read(signalfd.fd(), &info, sizeof info) == ssize_t(sizeof info)) {
            }
            beende();
        });

        // Commands are compared byte for byte: "Status" or "status " gets "unbekannt".
        quib::Steuerstelle steuerung([&laufwerk, beende](QByteArray befehl) -> QCoro::Task<QByteArray> {
            if (befehl == "status")
                co_return laufwerk.beendet() ? QByteArrayLiteral("wird beendet") : QByteArrayLiteral("bereit");
            if (befehl == "melde")
                co_return co_await laufwerk.melde();
            if (befehl == "stopp") {
                beende();
                co_return QByteArrayLiteral("ok");
            }
            co_return QByteArrayLiteral("unbekannt");
        });
        if (const std::optional<QString> grund = steuerung.lausche(socket)) {
            meldeFehler(*grund);
            // The drive is already mounted and running at this point, so it is ended before the
            // early return.
            laufwerk.beende();
            return 1;
        }

        // What changed while the drive was away, as the system would ask for
        // it after a start.
        QTimer::singleShot(0, &laufwerk, [&laufwerk] { laufwerk.melde(); });

        const int ergebnis = app.exec();
        // When the loop ended through beende this call does nothing. When the loop ended any other
        // way, it still ends the drive before the socket file is removed.
        laufwerk.beende();
        steuerung.schliesse();
        return ergebnis;
    } catch (const std::system_error &f) {
        meldeFehler(QStringLiteral("Das Laufwerk lässt sich nicht einhängen: %1").arg(QString::fromLocal8Bit(f.what())));
        return 1;
    }
}
