/*
 * Checks that JsonText writes strings and numbers as JSON text that Qt's own parser reads back to
 * the same values. JsonText::text appends a quoted string to a byte array, zahl appends a double
 * and ganzzahl a 64-bit integer. The tests wrap that output in brackets themselves, because
 * fromJson needs an array or object at the top level.
 */
#include "ablage/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>

using namespace quib;

class JsonTextTest : public QObject {
    Q_OBJECT

private slots:
    void texteLesenSichGleichZurueck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("leer") << "";
        QTest::newRow("ascii") << "Belege/2024/03/a.pdf";
        QTest::newRow("anfuehrung und rueckstrich") << "a\"b\\c";
        // Covers the characters JSON gives short escapes, plus NUL, U+001F (the last control
        // character) and U+007F, which JSON may leave unescaped.
        QTest::newRow("steuerzeichen") << QString("a\nb\rc\td\be\ff") + QChar(0) + QChar(0x1f) + QChar(0x7f);
        QTest::newRow("umlaute") << QStringLiteral("Zu klären Müller");
        // An "u" followed by a combining diaeresis must come back as two characters, with no
        // composition on the way.
        QTest::newRow("zerlegt") << QStringLiteral("Mu\u0308ller");
        QTest::newRow("drei bytes") << QStringLiteral("12,50 \u20ac");
        // A character outside the BMP is a surrogate pair in QString and must come back as one
        // four-byte UTF-8 sequence.
        QTest::newRow("ersatzpaar") << QStringLiteral("\U0001F600.pdf");
    }

    void texteLesenSichGleichZurueck()
    {
        QFETCH(QString, text);
        QByteArray json = "[";
        JsonText::text(json, text);
        json += "]";
        QJsonParseError fehler{};
        const QJsonDocument d = QJsonDocument::fromJson(json, &fehler);
        QCOMPARE(fehler.error, QJsonParseError::NoError);
        QCOMPARE(d.array().at(0).toString(), text);
    }

    void steuerzeichenAlsEscape()
    {
        QByteArray json;
        JsonText::text(json, QString("\x01\n\"") + QChar(0));
        QCOMPARE(json, QByteArray("\"\\u0001\\n\\\"\\u0000\""));
    }

    void einzelnesErsatzzeichen()
    {
        QByteArray json = "[";
        JsonText::text(json, QString(QChar(0xD800)) + "x");
        json += "]";
        // A lone high surrogate has no UTF-8 form, so it must come out as U+FFFD while the
        // following "x" survives.
        QCOMPARE(QJsonDocument::fromJson(json).array().at(0).toString(), QStringLiteral("\uFFFDx"));
    }

    void zahlen_data()
    {
        QTest::addColumn<double>("wert");
        QTest::newRow("bruch") << 0.1 + 0.2;
        QTest::newRow("ganz") << 12.0;
        QTest::newRow("zeit") << 1706659200.123456789;
        // This row and the next are the smallest subnormal and the largest finite double, so the
        // written digits must hold full precision at both ends of the range.
        QTest::newRow("klein") << 5e-324;
        QTest::newRow("gross") << 1.7976931348623157e308;
        QTest::newRow("negativ") << -1234.5;
    }

    void zahlen()
    {
        QFETCH(double, wert);
        QByteArray json = "[";
        JsonText::zahl(json, wert);
        json += ",";
        // The lowest qint64 is written next to each double and must come back through toInteger
        // unchanged.
        JsonText::ganzzahl(json, std::numeric_limits<qint64>::min());
        json += "]";
        const QJsonArray a = QJsonDocument::fromJson(json).array();
        QCOMPARE(a.at(0).toDouble(), wert);
        QCOMPARE(a.at(1).toInteger(), std::numeric_limits<qint64>::min());
    }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "JsonTextTest.moc"
