/*
 * Checks Ordnung's NFC composition and code-point order against the reference functions in Text.
 * komponiert must give exactly what Text::nfc gives, and istKomponiert must say whether NFC leaves
 * a text unchanged. vergleicheKomponiert, the Schluessel sort key and Text::kleiner must all agree
 * on one order by Unicode code point.
 */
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
        // Two conjoining Hangul jamo, which NFC joins into one syllable by the Hangul rules, not
        // by a decomposition table.
        QTest::newRow("hangul") << QStringLiteral("\u1100\u1161");
        QTest::newRow("emoji") << QStringLiteral("\U0001F600.pdf");
        // Composed already above U+0300, and the characters that join the
        // one before them or decompose although no combining class says so.
        QTest::newRow("zeichen") << QStringLiteral("2024 \u20AC \u2013 \u03A9\u03BC\u03AD\u03B3\u03B1 \u4E2D.pdf");
        QTest::newRow("silbe") << QStringLiteral("\uAC00.pdf");
        // A precomposed syllable followed by a final jamo composes further into a single syllable.
        QTest::newRow("silbe und jamo") << QStringLiteral("\uAC00\u11A8.pdf");
        QTest::newRow("vokalzeichen") << QStringLiteral("\u0B47\u0B3E.pdf");
        QTest::newRow("kana und dakuten") << QStringLiteral("\u304B\u3099.pdf");
        // This row and the next have singleton decompositions, so NFC replaces the character with
        // another one although nothing combines.
        QTest::newRow("angstroem") << QStringLiteral("\u212B.pdf");
        QTest::newRow("cjk-kompatibel") << QStringLiteral("\uF900.pdf");
    }

    void komponiert()
    {
        QFETCH(QString, text);
        QCOMPARE(Ordnung::komponiert(text), Text::nfc(text));
        // The same reference is used, so a text already in NFC must report true and any other text
        // false.
        QCOMPARE(Ordnung::istKomponiert(text), Text::nfc(text) == text);
    }

    void codepunktOrdnung_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // U+FF01 sorts before U+1F600 by code point, though its UTF-16
        // unit is greater than the surrogate's.
        QTest::newRow("ersatzpaar") << QStringLiteral("x\uFF01") << QStringLiteral("x\U0001F600");
        QTest::newRow("praefix") << QStringLiteral("Belege") << QStringLiteral("Belege/");
        // Code-point order, not a language's collation: u (U+0075) comes before ä (U+00E4).
        QTest::newRow("umlaut nach z") << QStringLiteral("Zu") << QStringLiteral("Zä");
        // Digits compare one by one, so "01" sorts before "10" as plain text.
        QTest::newRow("ziffern") << QStringLiteral("2024-01") << QStringLiteral("2024-10");
    }

    void codepunktOrdnung()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QVERIFY(Ordnung::vergleicheKomponiert(a, b) < 0);
        QVERIFY(Ordnung::vergleicheKomponiert(b, a) > 0);
        QCOMPARE(Ordnung::vergleicheKomponiert(a, a), 0);
        // Schluessel must give the same strict order: a before b, and not b before a.
        QVERIFY(Ordnung::Schluessel(a) < Ordnung::Schluessel(b));
        QVERIFY(!(Ordnung::Schluessel(b) < Ordnung::Schluessel(a)));
        // Text::kleiner is the reference for the same order.
        QCOMPARE(Ordnung::vergleicheKomponiert(a, b) < 0, Text::kleiner(a, b));
    }
};

QTEST_GUILESS_MAIN(OrdnungTest)
#include "OrdnungTest.moc"
