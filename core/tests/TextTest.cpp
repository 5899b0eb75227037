/*
 * Checks that the Text helpers treat canonically equivalent spellings as one text, such as a
 * precomposed umlaut and a base letter with a combining mark, while staying case-sensitive.
 * Equality, comparison, hash, map key, prefix test and ordering are run on the same inputs, so
 * they must agree with each other as well as with the expected result.
 */
#include "Text.h"

#include <QHash>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <map>

using namespace quib;

namespace {
// "Zu klären" precomposed and with a combining diaeresis.
const QString zusammen = QStringLiteral("Zu kl\u00e4ren");
const QString zerlegt = QStringLiteral("Zu kla\u0308ren");
} // namespace

class TextTest : public QObject {
    Q_OBJECT
private slots:
    void gleichheit_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("gleich");
        QTest::newRow("zusammengesetzt gegen zerlegt") << zusammen << zerlegt << true;
        QTest::newRow("identisch") << zerlegt << zerlegt << true;
        QTest::newRow("anderer Buchstabe") << zusammen << QStringLiteral("Zu klaren") << false;
        QTest::newRow("Groß und klein") << QStringLiteral("Belege") << QStringLiteral("belege") << false;
        // A Hangul syllable and its two conjoining jamo are equivalent, so the equality covers
        // composition beyond Latin combining marks.
        QTest::newRow("Hangul") << QStringLiteral("\uAC00") << QStringLiteral("\u1100\u1161") << true;
    }
    void gleichheit()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, gleich);
        QCOMPARE(Text::gleich(a, b), gleich);
        // Both argument orders are checked, so a one-sided comparison fails here.
        QCOMPARE(Text::gleich(b, a), gleich);
        QCOMPARE(Text::vergleiche(a, b) == 0, gleich);
        // Equal hash and key are required only for equal pairs, because unequal texts may still
        // collide.
        if (gleich) {
            QCOMPARE(Text::hash(a), Text::hash(b));
            QCOMPARE(Text::schluessel(a), Text::schluessel(b));
        }
    }

    void schluesselInContainern()
    {
        QHash<QString, int> nachSchluessel;
        nachSchluessel.insert(Text::schluessel(zerlegt), 1);
        QCOMPARE(nachSchluessel.value(Text::schluessel(zusammen)), 1);

        std::map<QString, int, Text::Kleiner> geordnet;
        geordnet[zusammen] = 1;
        // Under Kleiner the decomposed spelling finds the existing entry, so the map keeps one
        // node and this assignment overwrites its value with 2.
        geordnet[zerlegt] = 2;
        QCOMPARE(geordnet.size(), size_t(1));
        QCOMPARE(geordnet.begin()->second, 2);
    }

    void praefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("anfang");
        QTest::addColumn<bool>("erwartet");
        QTest::newRow("zerlegter Text, zusammengesetzter Anfang") << zerlegt + QStringLiteral("/2024") << zusammen << true;
        QTest::newRow("zusammengesetzter Text, zerlegter Anfang") << zusammen + QStringLiteral("/x") << zerlegt << true;
        // In the decomposed form "a" is the first code point of the umlaut, but beginntMit must
        // reject a prefix that ends inside a character.
        QTest::newRow("Basisbuchstabe ist kein Anfang des Umlauts") << zusammen << QStringLiteral("Zu kla") << false;
        QTest::newRow("leerer Anfang") << zusammen << QString() << true;
        QTest::newRow("länger als der Text") << QStringLiteral("Zu") << zusammen << false;
    }
    void praefix()
    {
        QFETCH(QString, text);
        QFETCH(QString, anfang);
        QFETCH(bool, erwartet);
        QCOMPARE(Text::beginntMit(text, anfang), erwartet);
    }

    void ordnungNachCodepunkt()
    {
        // U+1F4C4 (beyond the BMP, a surrogate pair in UTF-16) sorts after
        // U+FF21; plain UTF-16 order would put it first.
        QStringList namen = {QStringLiteral("\U0001F4C4"), QStringLiteral("\uFF21"), zerlegt,
                             QStringLiteral("Zu klb"), QStringLiteral("Belege"), QStringLiteral("Zu")};
        std::sort(namen.begin(), namen.end(), Text::Kleiner());
        // zerlegt follows "Zu klb" because it is ordered as its composed form: U+00E4 is above b
        // (U+0062), while its decomposed "a" would sort first.
        const QStringList erwartet = {QStringLiteral("Belege"), QStringLiteral("Zu"), QStringLiteral("Zu klb"),
                                      zerlegt, QStringLiteral("\uFF21"), QStringLiteral("\U0001F4C4")};
        QCOMPARE(namen, erwartet);
        QVERIFY(Text::vergleiche(QStringLiteral("\U0001F4C4"), QStringLiteral("\uFF21")) > 0);
    }
};

QTEST_GUILESS_MAIN(TextTest)
#include "TextTest.moc"
