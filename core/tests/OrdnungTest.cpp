#include "Text.h"
#include "ablage/Ordnung.h"

#include <QtTest/QtTest>

using namespace quib;

class OrdnungTest : public QObject {
    Q_OBJECT

private slots:
    void komponiert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "Belege/2024/03/a.pdf";
        QTest::newRow("latin1") << QStringLiteral("Zu klären");
        QTest::newRow("zerlegt") << QStringLiteral("Zu kla\u0308ren");
        QTest::newRow("hangul") << QStringLiteral("\u1100\u1161");
        QTest::newRow("emoji") << QStringLiteral("\U0001F600.pdf");
    }

    void komponiert()
    {
        QFETCH(QString, text);
        QCOMPARE(Ordnung::komponiert(text), Text::nfc(text));
    }

    void codepunktOrdnung_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // U+FF01 sorts before U+1F600 by code point, though its UTF-16
        // unit is greater than the surrogate's.
        QTest::newRow("ersatzpaar") << QStringLiteral("x\uFF01") << QStringLiteral("x\U0001F600");
        QTest::newRow("praefix") << QStringLiteral("Belege") << QStringLiteral("Belege/");
        QTest::newRow("umlaut nach z") << QStringLiteral("Zu") << QStringLiteral("Zä");
        QTest::newRow("ziffern") << QStringLiteral("2024-01") << QStringLiteral("2024-10");
    }

    void codepunktOrdnung()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QVERIFY(Ordnung::vergleicheKomponiert(a, b) < 0);
        QVERIFY(Ordnung::vergleicheKomponiert(b, a) > 0);
        QCOMPARE(Ordnung::vergleicheKomponiert(a, a), 0);
        QVERIFY(Ordnung::Schluessel(a) < Ordnung::Schluessel(b));
        QVERIFY(!(Ordnung::Schluessel(b) < Ordnung::Schluessel(a)));
        QCOMPARE(Ordnung::vergleicheKomponiert(a, b) < 0, Text::kleiner(a, b));
    }
};

QTEST_GUILESS_MAIN(OrdnungTest)
#include "OrdnungTest.moc"
