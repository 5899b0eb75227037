/*
 * Feeds command-line argument lists to Startoptionen::lies, which returns either the parsed
 * options or an error text. Each data row names the exact error text expected, or leaves it empty
 * when the list must parse.
 */
#include "Startoptionen.h"

#include <QTest>

using namespace quib::testportal;

class StartoptionenTest : public QObject {
    Q_OBJECT
private slots:
    void zahlen_data()
    {
        QTest::addColumn<QStringList>("argumente");
        QTest::addColumn<QString>("fehler"); // empty: accepted
        QTest::newRow("Speicher in Zahlen") << QStringList{"--belegt", "1000", "--grenze", "5000"} << QString();
        QTest::newRow("belegt ohne Zahl") << QStringList{"--belegt", "viel"} << QStringLiteral("--belegt braucht eine Zahl.");
        QTest::newRow("grenze ohne Zahl") << QStringList{"--grenze", "5 GB"} << QStringLiteral("--grenze braucht eine Zahl.");
        QTest::newRow("firma-id ohne Zahl") << QStringList{"--firma-id", "eins"} << QStringLiteral("--firma-id braucht eine Zahl.");
        // 70000 is a valid number but lies above 65535, so the range check must reject it with its
        // own message.
        QTest::newRow("port zu groß") << QStringList{"--port", "70000"} << QStringLiteral("--port braucht eine Zahl von 0 bis 65535.");
    }
    void zahlen()
    {
        QFETCH(QStringList, argumente);
        QFETCH(QString, fehler);
        const auto ergebnis = Startoptionen::lies(argumente);
        if (!fehler.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(ergebnis));
            QCOMPARE(std::get<QString>(ergebnis), fehler);
            return;
        }
        QVERIFY(std::holds_alternative<Startoptionen>(ergebnis));
        const Startoptionen &s = std::get<Startoptionen>(ergebnis);
        // A valid list gives exactly one company, whose storage figures come from --belegt and
        // --grenze; the optional limit is present here.
        QCOMPARE(s.firmen.size(), 1);
        QCOMPARE(s.firmen.first().speicher.belegtBytes, qint64(1000));
        QCOMPARE(s.firmen.first().speicher.grenzeBytes, std::optional<qint64>(5000));
    }
};

QTEST_GUILESS_MAIN(StartoptionenTest)
#include "StartoptionenTest.moc"
