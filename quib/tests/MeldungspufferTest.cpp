/*
 * Tests Meldungspuffer, where nimm appends a message and leere takes out everything buffered, in
 * order. The single-threaded tests show that leere empties the buffer and that later appends start
 * afresh. The threaded test runs two writer threads against one draining thread and checks that no
 * message is lost, duplicated or reordered within its writer.
 */
#include "Modell/Meldungspuffer.h"

#include <QSet>
#include <QTest>

#include <atomic>
#include <thread>

using namespace quib;

namespace {

Meldung meldung(const QString &text, std::optional<QString> datei = std::nullopt)
{
    // Every test message uses d1001; only its text tells it apart.
    return Meldung{Fehlernummer::d1001, text, std::move(datei)};
}

} // namespace

class MeldungspufferTest : public QObject {
    Q_OBJECT
private slots:
    void leerGibtNichts()
    {
        Meldungspuffer puffer;
        QVERIFY(puffer.leere().isEmpty());
    }

    void leereGibtAllesInReihenfolgeUndLaesstNichtsZurueck()
    {
        Meldungspuffer puffer;
        const QList<Meldung> erwartet{meldung(QStringLiteral("eins"), QStringLiteral("a.pdf")),
                                      meldung(QStringLiteral("zwei")),
                                      Meldung{Fehlernummer::d3002, QStringLiteral("drei"), std::nullopt}};
        for (const Meldung &m : erwartet)
            puffer.nimm(m);
        QCOMPARE(puffer.leere(), erwartet);
        // A second leere right after the first returns nothing, so leere removes what it returns.
        QVERIFY(puffer.leere().isEmpty());
        puffer.nimm(meldung(QStringLiteral("vier")));
        QCOMPARE(puffer.leere(), QList<Meldung>{meldung(QStringLiteral("vier"))});
    }

    // Two writer threads append while the test thread drains: every message
    // arrives exactly once, each writer's messages in its order.
    void zweiSchreiberUndEinLeerer()
    {
        // With 50,000 messages per writer, drains very likely interleave with ongoing appends.
        constexpr int jeSchreiber = 50'000;
        Meldungspuffer puffer;
        std::atomic<int> fertig{0};
        const auto schreibe = [&](const QString &vorne) {
            for (int i = 0; i < jeSchreiber; ++i)
                puffer.nimm(meldung(vorne + QString::number(i)));
            // The counter is raised only after the writer's last append.
            fertig.fetch_add(1);
        };

        QList<Meldung> gesammelt;
        int leerungen = 0;
        {
            // Both jthreads are joined when this block ends, so after it no writer is still
            // running.
            std::jthread a(schreibe, QStringLiteral("a"));
            std::jthread b(schreibe, QStringLiteral("b"));
            while (fertig.load() < 2) {
                gesammelt += puffer.leere();
                ++leerungen;
            }
        }
        // A final drain after the joins catches messages appended after the loop's last leere.
        gesammelt += puffer.leere();
        QVERIFY(puffer.leere().isEmpty());

        QCOMPARE(gesammelt.size(), 2 * jeSchreiber);
        QSet<QString> gesehen;
        int naechstesA = 0;
        int naechstesB = 0;
        for (const Meldung &m : gesammelt) {
            QVERIFY2(!gesehen.contains(m.text), qPrintable(QStringLiteral("doppelt: ") + m.text));
            gesehen.insert(m.text);
            int &naechstes = m.text.startsWith(QLatin1Char('a')) ? naechstesA : naechstesB;
            // The text after the prefix is the writer's index; "a123" must come right after
            // "a122", which proves per-writer order with no gaps.
            QCOMPARE(m.text.mid(1).toInt(), naechstes);
            ++naechstes;
        }
        QCOMPARE(naechstesA, jeSchreiber);
        QCOMPARE(naechstesB, jeSchreiber);
        // At least one drain must have run inside the loop; this fails if both writers finished
        // before the loop first checked.
        QVERIFY(leerungen > 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests under QCoreApplication, without GUI setup.
QTEST_GUILESS_MAIN(MeldungspufferTest)
#include "MeldungspufferTest.moc"
