/*
 * Checks that Signalwaechter turns SIGTERM, SIGINT and SIGHUP into the endeVerlangt Qt signal
 * carrying the signal number, delivered only once the event loop runs and in the order raised.
 * When the watcher ends, whatever handler was installed before it applies again. While one watcher
 * is active, a second one stays inactive.
 */
#include "Programm/Signalwaechter.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <csignal>

using namespace quib;

namespace {

// Atomic because a signal handler writes it and the test reads it.
std::atomic<int> vorherGesehen{0};

// C linkage, since sigaction expects a plain C function as its handler.
extern "C" void merkeVorher(int signal)
{
    vorherGesehen.store(signal);
}

} // namespace

// The signals that end a session reach the event loop as a Qt signal, and
// nothing else of the process changes.
class SignalwaechterTest : public QObject {
    Q_OBJECT

private slots:
    void signalKommtAufDerEreignisschleifeAn_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalKommtAufDerEreignisschleifeAn()
    {
        QFETCH(int, signal);
        Signalwaechter waechter;
        QVERIFY(waechter.aktiv());
        QSignalSpy ende(&waechter, &Signalwaechter::endeVerlangt);
        // Without the watcher this would end the test program.
        QCOMPARE(::raise(signal), 0);
        // Not inside the handler: only once the event loop turns.
        QCOMPARE(ende.count(), 0);
        // QTRY polls and runs the event loop for up to 30 seconds until the queued signal is
        // delivered.
        QTRY_COMPARE_WITH_TIMEOUT(ende.count(), 1, 30000);
        QCOMPARE(ende.first().first().toInt(), signal);
    }

    void mehrereSignaleKommenAlleAn()
    {
        Signalwaechter waechter;
        QSignalSpy ende(&waechter, &Signalwaechter::endeVerlangt);
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(::raise(SIGHUP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ende.count(), 2, 30000);
        // Both signals arrive, in the order they were raised.
        QCOMPARE(ende.at(0).first().toInt(), int(SIGTERM));
        QCOMPARE(ende.at(1).first().toInt(), int(SIGHUP));
    }

    void danachGiltDerAlteHandler()
    {
        struct sigaction eigen {};
        eigen.sa_handler = merkeVorher;
        sigemptyset(&eigen.sa_mask);
        struct sigaction vorher {};
        // Installs a handler of its own before the watcher exists and keeps the previous one to
        // put back at the end.
        QCOMPARE(::sigaction(SIGHUP, &eigen, &vorher), 0);
        {
            Signalwaechter waechter;
            QVERIFY(waechter.aktiv());
        }
        // Reset after the watcher is gone, so only a call that reaches the restored handler can
        // set it.
        vorherGesehen = 0;
        QCOMPARE(::raise(SIGHUP), 0);
        QCOMPARE(vorherGesehen.load(), int(SIGHUP));
        ::sigaction(SIGHUP, &vorher, nullptr);
    }

    void nurEinerZurZeit()
    {
        Signalwaechter erster;
        Signalwaechter zweiter;
        QVERIFY(erster.aktiv());
        // The second watcher reports itself inactive while the first is active.
        QVERIFY(!zweiter.aktiv());
        QSignalSpy ende(&erster, &Signalwaechter::endeVerlangt);
        QCOMPARE(::raise(SIGINT), 0);
        // The signal still reaches the first watcher.
        QTRY_COMPARE_WITH_TIMEOUT(ende.count(), 1, 30000);
    }
};

QTEST_GUILESS_MAIN(SignalwaechterTest)
#include "SignalwaechterTest.moc"
