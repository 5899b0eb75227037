/*
 * Checks that Laufwerksoptionen::lies turns a well-formed argument list into options and rejects
 * malformed ones with a non-empty message. The valid case expects a relative target to come back
 * absolute and normalized against the current directory. The invalid case is data-driven: twelve
 * argument lists, each breaking one rule, go through the same check.
 */
#include "host/Laufwerksoptionen.h"

#include <QDir>
#include <QTest>

using namespace quib;

class LaufwerksoptionenTest : public QObject {
    Q_OBJECT

private slots:
    void gueltig()
    {
        // "ab/.." cancels out and the trailing slash is dropped, so the target must equal <current
        // dir>/laufwerk.
        const auto gelesen = Laufwerksoptionen::lies(
            {QStringLiteral("--mandant"), QStringLiteral("42"), QStringLiteral("--ziel"), QStringLiteral("ab/../laufwerk/")});
        QVERIFY(std::holds_alternative<Laufwerksoptionen>(gelesen));
        const auto &optionen = std::get<Laufwerksoptionen>(gelesen);
        QCOMPARE(optionen.mandant, QStringLiteral("42"));
        QCOMPARE(optionen.ziel, QDir::current().absoluteFilePath(QStringLiteral("laufwerk")));
    }

    void ungueltig_data()
    {
        QTest::addColumn<QStringList>("argumente");
        const QString m = QStringLiteral("--mandant");
        const QString z = QStringLiteral("--ziel");
        QTest::newRow("leer") << QStringList{};
        QTest::newRow("ohne Mandant") << QStringList{z, QStringLiteral("/x")};
        // The last flag has nothing after it to take as its value.
        QTest::newRow("ohne Wert") << QStringList{m, QStringLiteral("a"), z};
        QTest::newRow("doppelt") << QStringList{m, QStringLiteral("a"), m, QStringLiteral("b"), z, QStringLiteral("/x")};
        QTest::newRow("unbekannt") << QStringList{m, QStringLiteral("a"), z, QStringLiteral("/x"), QStringLiteral("-v")};
        QTest::newRow("Mandant leer") << QStringList{m, QString(), z, QStringLiteral("/x")};
        QTest::newRow("Mandant .") << QStringList{m, QStringLiteral("."), z, QStringLiteral("/x")};
        QTest::newRow("Mandant ..") << QStringList{m, QStringLiteral(".."), z, QStringLiteral("/x")};
        // "../a" is neither "." nor "..", so the separator alone must be enough to reject it.
        QTest::newRow("Mandant mit /") << QStringList{m, QStringLiteral("../a"), z, QStringLiteral("/x")};
        QTest::newRow("Mandant mit NUL") << QStringList{m, QStringLiteral("a") + QChar(0), z, QStringLiteral("/x")};
        // A mandant of 256 characters must be rejected.
        QTest::newRow("Mandant zu lang") << QStringList{m, QString(256, QLatin1Char('a')), z, QStringLiteral("/x")};
        QTest::newRow("Ziel leer") << QStringList{m, QStringLiteral("a"), z, QString()};
    }

    void ungueltig()
    {
        QFETCH(QStringList, argumente);
        const auto gelesen = Laufwerksoptionen::lies(argumente);
        QVERIFY(std::holds_alternative<QString>(gelesen));
        // A rejection must carry a message, not just the empty string alternative.
        QVERIFY(!std::get<QString>(gelesen).isEmpty());
    }
};

QTEST_GUILESS_MAIN(LaufwerksoptionenTest)
#include "LaufwerksoptionenTest.moc"
