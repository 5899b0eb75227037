/*
 * Checks Konto::aus, which decodes account JSON, and Konto::mandant, which names the tenant. A
 * tenant id becomes the mandant as a decimal string. Without an id, the mandant is "vorlaeufig-"
 * followed by 16 hex digits from a SHA-256 of the lowercased email. Malformed input ends in a
 * DekodierFehler, while an out-of-range or mistyped tenant field only counts as missing.
 */
#include "DekodierFehler.h"
#include "upload/Konto.h"

#include <QtTest>

using namespace quib;

class KontoTest : public QObject {
    Q_OBJECT

private slots:
    void mandantIstDieTenantIdDezimal()
    {
        const Konto konto = Konto::aus(QByteArray(R"({"user":{"name":"A","email":"a@b.de"},"tenant":{"id":7}})"));
        QCOMPARE(konto.mandant(), QStringLiteral("7"));
    }

    void vorlaeufigerMandantAusDerEmail()
    {
        // An empty tenant object and an id of null both leave the tenant without an id.
        const Konto klein = Konto::aus(QByteArray(R"({"user":{"name":"A","email":"anna@firma.de"},"tenant":{}})"));
        const Konto gross = Konto::aus(QByteArray(R"({"user":{"name":"A","email":"Anna@FIRMA.de"},"tenant":{"id":null}})"));
        // SHA-256("anna@firma.de"), first eight bytes.
        const QByteArray erwartet = QCryptographicHash::hash("anna@firma.de", QCryptographicHash::Sha256).left(8).toHex();
        QCOMPARE(klein.mandant(), QStringLiteral("vorlaeufig-") + QString::fromLatin1(erwartet));
        // "vorlaeufig-" has 11 characters and eight digest bytes give 16 hex digits, 27 in all.
        QCOMPARE(klein.mandant().size(), 11 + 16);
        // The email is lowercased before hashing, so the mixed-case address gives the same
        // provisional mandant.
        QCOMPARE(gross.mandant(), klein.mandant());
    }

    void dekodiert_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("gelingt");
        QTest::addColumn<bool>("mitSpeicher");
        // A valid user and tenant shared by all rows that add a speicher, so each of those rows
        // differs only in that part.
        const QByteArray kopf = R"("user":{"name":"A","email":"a@b.de"},"tenant":{"id":3,"name":"F"})";
        QTest::newRow("ohne speicher") << QByteArray("{" + kopf + "}") << true << false;
        // An explicit null speicher counts as absent, not as an error.
        QTest::newRow("speicher null") << QByteArray("{" + kopf + R"(,"speicher":null})") << true << false;
        QTest::newRow("speicher") << QByteArray("{" + kopf + R"(,"speicher":{"belegt_bytes":5,"grenze_bytes":10,"stufe":"knapp","text":"t"}})") << true << true;
        // Once speicher is present, belegt_bytes is required. In the next row, 1e300 is a number
        // but out of range for that field, and it fails too.
        QTest::newRow("speicher ohne belegt") << QByteArray("{" + kopf + R"(,"speicher":{"grenze_bytes":10}})") << false << false;
        QTest::newRow("belegt zu gross") << QByteArray("{" + kopf + R"(,"speicher":{"belegt_bytes":1e300}})") << false << false;
        QTest::newRow("ohne user") << QByteArray(R"({"tenant":{"id":3}})") << false << false;
        QTest::newRow("ohne tenant") << QByteArray(R"({"user":{"name":"A","email":"a@b.de"}})") << false << false;
        // The email must be a string; a number fails the whole decode.
        QTest::newRow("email keine zeichenkette") << QByteArray(R"({"user":{"name":"A","email":5},"tenant":{}})") << false << false;
        QTest::newRow("kein objekt") << QByteArray("[1]") << false << false;
        // The name holds bytes that are not valid UTF-8, which fails the decode as a whole.
        QTest::newRow("ungueltiges utf8") << QByteArray("{\"user\":{\"name\":\"\xff\xfe\",\"email\":\"a@b.de\"},\"tenant\":{}}") << false << false;
    }

    void dekodiert()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, gelingt);
        QFETCH(bool, mitSpeicher);
        try {
            const Konto konto = Konto::aus(json);
            QVERIFY(gelingt);
            QCOMPARE(konto.speicher.has_value(), mitSpeicher);
            if (mitSpeicher)
                QCOMPARE(*konto.speicher, (Konto::Speicher{5, 10, QStringLiteral("knapp"), QStringLiteral("t")}));
        } catch (const DekodierFehler &) {
            // Only DekodierFehler is caught, so any other exception fails the test outright.
            QVERIFY(!gelingt);
        }
    }

    void tenantIdAusserhalbDesBereichsGiltAlsFehlend()
    {
        // 1e30 is too large for the id and 4 is no string for the name, yet neither fails the
        // decode; both fields are simply dropped.
        const Konto konto = Konto::aus(QByteArray(R"({"user":{"name":"A","email":"a@b.de"},"tenant":{"id":1e30,"name":4}})"));
        QVERIFY(!konto.tenant.id);
        QVERIFY(!konto.tenant.name);
        QVERIFY(konto.mandant().startsWith(QLatin1String("vorlaeufig-")));
    }
};

QTEST_GUILESS_MAIN(KontoTest)
#include "KontoTest.moc"
