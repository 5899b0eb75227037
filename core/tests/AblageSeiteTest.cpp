/*
 * Tests AblageSeite::ausAntwort, which turns a raw response body into a page of entries, removed
 * keys, a marker and page numbers. Each part of the page is read on its own. A list that fails to
 * decode falls back to another key or to empty, while the other parts keep their values. Only a
 * body that is not a JSON object throws DekodierFehler.
 */
#include "DekodierFehler.h"
#include "ablage/AblageSeite.h"
#include "hilfen/AblageDruck.h"

#include <QJsonDocument>
#include <QtTest/QtTest>

using namespace quib;

class AblageSeiteTest : public QObject {
    Q_OBJECT

private slots:
    // Entries come from "eintraege" when it is an array whose every element decodes. Otherwise
    // that whole list is dropped and "items" is tried the same way. If both fail, the page has no
    // entries.
    void eintraegeUndAlternativen_data()
    {
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("eintraege") << QByteArray(R"({"eintraege":[{"id":1},{"id":2}]})") << QList<qint64>{1, 2};
        QTest::newRow("eintraege vor items")
            << QByteArray(R"({"eintraege":[{"id":1}],"items":[{"id":9}]})") << QList<qint64>{1};
        // One bad element ("2") discards the good {"id":1} as well, so only 9 from items remains.
        QTest::newRow("items wenn eintraege scheitern")
            << QByteArray(R"({"eintraege":[{"id":1},{"id":"2"}],"items":[{"id":9}]})") << QList<qint64>{9};
        QTest::newRow("items wenn eintraege kein array")
            << QByteArray(R"({"eintraege":{"id":1},"items":[{"id":9}]})") << QList<qint64>{9};
        QTest::newRow("beide scheitern")
            << QByteArray(R"({"eintraege":[{"id":"1"}],"items":[7]})") << QList<qint64>{};
        QTest::newRow("keine") << QByteArray(R"({})") << QList<qint64>{};
        // An empty "eintraege" array counts as decoded, so items is not read at all.
        QTest::newRow("leere liste gewinnt")
            << QByteArray(R"({"eintraege":[],"items":[{"id":9}]})") << QList<qint64>{};
    }

    void eintraegeUndAlternativen()
    {
        QFETCH(QByteArray, antwort);
        QFETCH(QList<qint64>, ids);
        QList<qint64> gelesen;
        for (const AblageEintrag &e : AblageSeite::ausAntwort(antwort).eintraege)
            gelesen.append(e.id);
        QCOMPARE(gelesen, ids);
    }

    // An entry with a text id empties the entry list but leaves entfernt, marke, seite and
    // letzteSeite read as usual.
    void kaputterEintragLaesstRestDerSeiteStehen()
    {
        const AblageSeite s = AblageSeite::ausAntwort(
            R"({"eintraege":[{"id":"x"}],"entfernt":["rechnung:5"],"marke":"m2","seite":2,"seiten":3})");
        QVERIFY(s.eintraege.isEmpty());
        QCOMPARE(s.entfernt, QStringList{"rechnung:5"});
        QCOMPARE(s.marke, std::optional<QString>(QStringLiteral("m2")));
        QCOMPARE(s.seite, 2);
        QCOMPARE(s.letzteSeite, 3);
    }

    // Objects give "art:id", using "beleg" when art is missing or null. Texts are taken as they
    // are, and integers give "beleg:" plus the number, exact beyond 2^53. One failing element (art
    // 3, id "5"), a list mixing numbers and texts, or a value that is not an array empties the
    // whole list.
    void entferntFormen_data()
    {
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<QStringList>("entfernt");
        QTest::newRow("objekt nur id") << QByteArray(R"({"entfernt":[{"id":5}]})") << QStringList{"beleg:5"};
        QTest::newRow("objekt mit art")
            << QByteArray(R"({"entfernt":[{"art":"rechnung","id":5}]})") << QStringList{"rechnung:5"};
        QTest::newRow("objekt art null") << QByteArray(R"({"entfernt":[{"art":null,"id":5}]})") << QStringList{"beleg:5"};
        QTest::newRow("objekt art falsch")
            << QByteArray(R"({"entfernt":[{"id":4},{"art":3,"id":5}]})") << QStringList{};
        QTest::newRow("objekt id text") << QByteArray(R"({"entfernt":[{"id":"5"}]})") << QStringList{};
        QTest::newRow("texte") << QByteArray(R"({"entfernt":["rechnung:5","beleg:1"]})")
                               << QStringList{"rechnung:5", "beleg:1"};
        QTest::newRow("zahlen") << QByteArray(R"({"entfernt":[5,9007199254740993]})")
                                << QStringList{"beleg:5", "beleg:9007199254740993"};
        QTest::newRow("gemischt") << QByteArray(R"({"entfernt":[5,"rechnung:6"]})") << QStringList{};
        QTest::newRow("kein array") << QByteArray(R"({"entfernt":"beleg:5"})") << QStringList{};
        QTest::newRow("null") << QByteArray(R"({"entfernt":null})") << QStringList{};
        QTest::newRow("fehlt") << QByteArray(R"({})") << QStringList{};
    }

    void entferntFormen()
    {
        QFETCH(QByteArray, antwort);
        QFETCH(QStringList, entfernt);
        QCOMPARE(AblageSeite::ausAntwort(antwort).entfernt, entfernt);
    }

    // Both numbers default to 1. "seiten" counts only as a positive number; 0, -3 or text fall
    // back to "letzte_seite" if present, and to 1 otherwise. A text seite gives 1, but a numeric
    // seite is not bounded, so -7 stays.
    void seitenzahlen_data()
    {
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<qint64>("seite");
        QTest::addColumn<qint64>("letzte");
        QTest::newRow("ohne seitenschluessel") << QByteArray(R"({})") << qint64(1) << qint64(1);
        QTest::newRow("seiten 0") << QByteArray(R"({"seiten":0})") << qint64(1) << qint64(1);
        QTest::newRow("seiten -3") << QByteArray(R"({"seiten":-3})") << qint64(1) << qint64(1);
        QTest::newRow("seiten text, letzte_seite 4")
            << QByteArray(R"({"seiten":"2","letzte_seite":4})") << qint64(1) << qint64(4);
        QTest::newRow("seiten vor letzte_seite")
            << QByteArray(R"({"seite":2,"seiten":3,"letzte_seite":9})") << qint64(2) << qint64(3);
        QTest::newRow("seite text") << QByteArray(R"({"seite":"2","seiten":3})") << qint64(1) << qint64(3);
        QTest::newRow("seite ohne grenze") << QByteArray(R"({"seite":-7})") << qint64(-7) << qint64(1);
    }

    void seitenzahlen()
    {
        QFETCH(QByteArray, antwort);
        QFETCH(qint64, seite);
        QFETCH(qint64, letzte);
        const AblageSeite s = AblageSeite::ausAntwort(antwort);
        QCOMPARE(s.seite, seite);
        QCOMPARE(s.letzteSeite, letzte);
    }

    // marke is set only from a string; a number or null leaves it empty.
    void markeNurAlsText()
    {
        QCOMPARE(AblageSeite::ausAntwort(R"({"marke":"abc"})").marke, std::optional<QString>(QStringLiteral("abc")));
        QVERIFY(!AblageSeite::ausAntwort(R"({"marke":12})").marke);
        QVERIFY(!AblageSeite::ausAntwort(R"({"marke":null})").marke);
    }

    // Bodies that do not parse into a JSON object, including empty input and a truncated object,
    // throw instead of yielding an empty page.
    void keinObjektScheitert_data()
    {
        QTest::addColumn<QByteArray>("antwort");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("zahl") << QByteArray("7");
        QTest::newRow("leer") << QByteArray("");
        QTest::newRow("kein json") << QByteArray("<html>");
        QTest::newRow("abgeschnitten") << QByteArray(R"({"eintraege":[{"id":1})");
    }

    void keinObjektScheitert()
    {
        QFETCH(QByteArray, antwort);
        QVERIFY_THROWS_EXCEPTION(DekodierFehler, AblageSeite::ausAntwort(antwort));
    }
};

QTEST_GUILESS_MAIN(AblageSeiteTest)
#include "AblageSeiteTest.moc"
