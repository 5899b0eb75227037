#include "hilfen/Programmlauf.h"

#include <QTest>

#include <csignal>

using namespace quib;
using namespace quib::test;

// The session manager's stop (SIGTERM), Ctrl+C (SIGINT) and a closed
// terminal (SIGHUP) end the real program as "Beenden" does: in the middle of
// a mirror round that waits for a download, after the bounded wait, with
// exit code 0 instead of death by the signal.
class ProgrammEndeTest : public QObject {
    Q_OBJECT

private slots:
    void endetSauberMittenInDerRunde_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endetSauberMittenInDerRunde()
    {
        QFETCH(int, signal);
        Programmlauf lauf;
        QVERIFY(lauf.gueltig());
        lauf.legeBelege(4);
        // The first download comes at once, the second one hangs: the round
        // is under way when the signal comes.
        lauf.portal.stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung{});
        for (int i = 0; i < 4; ++i)
            lauf.portal.stoere(QStringLiteral("belege/*/original"), Testportal::Stoerung::verzoegerung(600000));

        QProcess &quib = lauf.starte();
        QVERIFY2(quib.state() == QProcess::Running, lauf.ausgabe().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(lauf.portal.anfragen(QStringLiteral("belege/*/original")).size() >= 2
                                      && lauf.gespiegelt().size() == 1,
                                  lauf.ausgabe().constData(), 120000);
        QVERIFY(lauf.sende(signal));
        QVERIFY2(quib.waitForFinished(120000), lauf.ausgabe().constData());
        QCOMPARE(quib.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quib.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ProgrammEndeTest)
#include "ProgrammEndeTest.moc"
