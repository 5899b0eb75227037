/*
 * Tests how AblageEintrag is decoded, encoded and compared. The data-driven slots give raw JSON
 * objects to AblageEintrag::ausJson and compare the result with entries built by hand. They pin
 * which value forms are accepted and which quietly become absent, while a separate set of inputs
 * must throw DekodierFehler. Round trips go through the compact text form and through
 * schreibeJson. The equality slots show that texts compare by canonical equivalence, while absent
 * and empty values stay distinct.
 */
#include "DekodierFehler.h"
#include "ablage/AblageEintrag.h"
#include "hilfen/AblageDruck.h"

#include <QJsonDocument>
#include <QtTest/QtTest>

using namespace quib;

namespace {

QJsonValue json(const char *text)
{
    // Wrapped in an array so scalars and objects parse alike.
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    // An unparsable fragment leaves the array empty, so at(0) gives an undefined value instead of
    // failing here.
    return d.array().at(0);
}

// Builds the entry that ausJson must yield for an object holding only this id. The decoder is
// expected to fill the name as "Beleg " plus the id, for example "Beleg 7", and to leave every
// other field at its default.
AblageEintrag nurId(qint64 id)
{
    AblageEintrag e;
    e.id = id;
    e.name = QStringLiteral("Beleg ") + QString::number(id);
    return e;
}

} // namespace

class AblageEintragTest : public QObject {
    Q_OBJECT

private slots:
    void dekodiertNachsichtig_data()
    {
        QTest::addColumn<QByteArray>("eingabe");
        QTest::addColumn<AblageEintrag>("erwartet");

        QTest::newRow("nur id") << QByteArray(R"({"id":7})") << nurId(7);

        // The following rows reuse r; QTest stores a copy with each row, so changing r afterwards
        // affects only later rows.
        AblageEintrag r;
        r.art = QStringLiteral("rechnung");
        r.id = 12;
        r.name = QStringLiteral("Beleg 12");
        r.partner = QStringLiteral("L");
        // Partner precedence: "partner" when it is a string, otherwise "lieferant", otherwise
        // "kunde". Here lieferant "L" beats kunde "K", and a null partner counts as missing.
        QTest::newRow("lieferant vor kunde")
            << QByteArray(R"({"art":"rechnung","id":12,"kunde":"K","lieferant":"L"})") << r;
        QTest::newRow("partner null zaehlt nicht")
            << QByteArray(R"({"art":"rechnung","id":12,"kunde":"K","lieferant":"L","partner":null})") << r;
        r.partner = QStringLiteral("P");
        QTest::newRow("partner gewinnt")
            << QByteArray(R"({"art":"rechnung","id":12,"kunde":"K","lieferant":"L","partner":"P"})") << r;
        // lieferant 5 is not a string and so counts as missing, which leaves kunde "K".
        r.partner = QStringLiteral("K");
        QTest::newRow("kunde zuletzt")
            << QByteArray(R"({"art":"rechnung","id":12,"kunde":"K","lieferant":5})") << r;

        AblageEintrag b = nurId(3);
        b.brutto = 12.5;
        // brutto is accepted as a JSON number or as strict numeric text with an optional leading
        // sign and an exponent, so "+12.5" gives 12.5 and "1e3" gives 1000.
        QTest::newRow("brutto als zahl") << QByteArray(R"({"id":3,"brutto":12.5})") << b;
        QTest::newRow("brutto als text") << QByteArray(R"({"id":3,"brutto":"12.5"})") << b;
        QTest::newRow("brutto mit plus") << QByteArray(R"({"id":3,"brutto":"+12.5"})") << b;
        b.brutto = -12.5;
        QTest::newRow("brutto negativ als text") << QByteArray(R"({"id":3,"brutto":"-12.5"})") << b;
        b.brutto = 1000;
        QTest::newRow("brutto mit exponent") << QByteArray(R"({"id":3,"brutto":"1e3"})") << b;
        b.brutto = 42;
        QTest::newRow("brutto ganzzahl") << QByteArray(R"({"id":3,"brutto":42})") << b;
        // Each of the following forms leaves brutto absent without failing the entry: a decimal
        // comma, grouping commas, empty text, a lone or doubled sign, a leading space, "inf" and a
        // boolean.
        const AblageEintrag ohne = nurId(3);
        QTest::newRow("brutto dezimalkomma") << QByteArray(R"({"id":3,"brutto":"12,5"})") << ohne;
        QTest::newRow("brutto gruppiert") << QByteArray(R"({"id":3,"brutto":"1,234.5"})") << ohne;
        QTest::newRow("brutto leer") << QByteArray(R"({"id":3,"brutto":""})") << ohne;
        QTest::newRow("brutto nur plus") << QByteArray(R"({"id":3,"brutto":"+"})") << ohne;
        QTest::newRow("brutto plus minus") << QByteArray(R"({"id":3,"brutto":"+-12.5"})") << ohne;
        QTest::newRow("brutto mit leerzeichen") << QByteArray(R"({"id":3,"brutto":" 12.5"})") << ohne;
        QTest::newRow("brutto unendlich") << QByteArray(R"({"id":3,"brutto":"inf"})") << ohne;
        QTest::newRow("brutto boolesch") << QByteArray(R"({"id":3,"brutto":true})") << ohne;

        AblageEintrag g = nurId(4);
        // groesse only takes integral JSON numbers. Text and 1.5 leave it absent, while 5000000000
        // shows that it is not limited to 32 bits.
        QTest::newRow("groesse als text") << QByteArray(R"({"id":4,"groesse":"100"})") << g;
        QTest::newRow("groesse gebrochen") << QByteArray(R"({"id":4,"groesse":1.5})") << g;
        g.groesse = Q_INT64_C(5000000000);
        QTest::newRow("groesse gross") << QByteArray(R"({"id":4,"groesse":5000000000})") << g;

        // Above 2^53 a double would lose the last digit.
        QTest::newRow("id ueber 2^53") << QByteArray(R"({"id":9007199254740993})")
                                       << nurId(Q_INT64_C(9007199254740993));
        // The largest qint64 must decode exactly; the value one past it is in the throwing set
        // below.
        QTest::newRow("id groesste") << QByteArray(R"({"id":9223372036854775807})")
                                     << nurId(std::numeric_limits<qint64>::max());
        QTest::newRow("id negativ") << QByteArray(R"({"id":-2})") << nurId(-2);

        AblageEintrag v;
        v.art = QStringLiteral("gutschrift");
        v.id = 9;
        v.name = QStringLiteral("scan.pdf");
        v.datum = QStringLiteral("2024-03-15");
        v.partner = QStringLiteral("Müller");
        v.brutto = 12.5;
        v.waehrung = QStringLiteral("EUR");
        v.status = QStringLiteral("frage");
        v.groesse = 1234;
        v.sha256 = QString(64, QLatin1Char('a'));
        v.mime = QStringLiteral("application/pdf");
        v.geaendert = QStringLiteral("2024-05-02T10:00:00Z");
        // The unknown key "fremd" is ignored rather than rejected.
        QTest::newRow("alle felder")
            << QByteArray(R"({"art":"gutschrift","id":9,"name":"scan.pdf","datum":"2024-03-15",)"
                          R"("partner":"Müller","brutto":12.5,"waehrung":"EUR","status":"frage",)"
                          R"("groesse":1234,"sha256":")" + QByteArray(64, 'a') + R"(",)"
                          R"("mime":"application/pdf","geaendert":"2024-05-02T10:00:00Z","fremd":[1]})")
            << v;

        // Mistyped optional fields become absent, and a null name falls back to "Beleg 8", just as
        // in nurId.
        QTest::newRow("falsche typen werden none")
            << QByteArray(R"({"id":8,"art":1,"name":null,"datum":20240315,"status":[],"mime":{},)"
                          R"("sha256":false,"waehrung":1,"geaendert":null})")
            << nurId(8);
    }

    void dekodiertNachsichtig()
    {
        QFETCH(QByteArray, eingabe);
        QFETCH(AblageEintrag, erwartet);
        const QJsonDocument d = QJsonDocument::fromJson(eingabe);
        QVERIFY(d.isObject());
        QCOMPARE(AblageEintrag::ausJson(d.object()), erwartet);
    }

    // Without an art the key uses "beleg", so id 7 gives "beleg:7"; art "rechnung" with id 12
    // gives "rechnung:12".
    void schluesselAusArtUndId()
    {
        QCOMPARE(AblageEintrag::ausJson(json(R"({"id":7})")).schluessel(), QStringLiteral("beleg:7"));
        QCOMPARE(AblageEintrag::ausJson(json(R"({"art":"rechnung","id":12})")).schluessel(),
                 QStringLiteral("rechnung:12"));
    }

    // The id is the one strict field. Any id that is not an integral number within qint64, and any
    // value that is not an object, must throw instead of yielding a partial entry; 1e300 and
    // 9223372036854775808 both lie above the qint64 range.
    void ohneGanzzahligeIdScheitert_data()
    {
        QTest::addColumn<QByteArray>("eingabe");
        QTest::newRow("id als text") << QByteArray(R"({"id":"7"})");
        QTest::newRow("id fehlt") << QByteArray(R"({"name":"a.pdf"})");
        QTest::newRow("id null") << QByteArray(R"({"id":null})");
        QTest::newRow("id gebrochen") << QByteArray(R"({"id":7.5})");
        QTest::newRow("id zu gross") << QByteArray(R"({"id":1e300})");
        QTest::newRow("id 2^63") << QByteArray(R"({"id":9223372036854775808})");
        QTest::newRow("kein objekt") << QByteArray(R"(7)");
        QTest::newRow("liste") << QByteArray(R"([{"id":7}])");
    }

    void ohneGanzzahligeIdScheitert()
    {
        QFETCH(QByteArray, eingabe);
        QVERIFY_THROWS_EXCEPTION(DekodierFehler, AblageEintrag::ausJson(json(eingabe.constData())));
    }

    // Only set fields are written: an entry with art, id and name gives exactly those three keys
    // and no nulls for the rest.
    void kodiertNurVorhandeneFelder()
    {
        AblageEintrag e;
        e.art = QStringLiteral("rechnung");
        e.id = 12;
        e.name = QStringLiteral("r.pdf");
        QStringList schluessel = e.alsJson().keys();
        schluessel.sort();
        QCOMPARE(schluessel, (QStringList{"art", "id", "name"}));
    }

    // A partner read from "lieferant" is written back only under "partner", so neither source key
    // survives a round trip.
    void lieferantWirdAlsPartnerGeschrieben()
    {
        const AblageEintrag e = AblageEintrag::ausJson(json(R"({"id":1,"lieferant":"Müller"})"));
        const QJsonObject o = e.alsJson();
        QCOMPARE(o.value("partner").toString(), QStringLiteral("Müller"));
        QVERIFY(!o.contains("lieferant"));
        QVERIFY(!o.contains("kunde"));
    }

    void kodiertesDekodiertGleich_data()
    {
        QTest::addColumn<AblageEintrag>("eintrag");
        QTest::newRow("minimal") << nurId(1);
        AblageEintrag v;
        v.art = QStringLiteral("rechnung");
        // An id above 2^53 must come back exactly through the text form.
        v.id = Q_INT64_C(9007199254740993);
        v.name = QStringLiteral("Zu klären/ä.pdf");
        v.datum = QStringLiteral("2024-01-31");
        // Surrounding spaces in the partner are kept, not trimmed.
        v.partner = QStringLiteral("  K  ");
        v.brutto = 0.1 + 0.2; // needs all 17 digits to survive the text form
        v.waehrung = QStringLiteral("CHF");
        v.status = QStringLiteral("fehler");
        v.groesse = std::numeric_limits<qint64>::max();
        v.sha256 = QStringLiteral("ab");
        v.mime = QStringLiteral("image/png");
        v.geaendert = QStringLiteral("2024-05-02T10:00:00Z");
        QTest::newRow("alle felder") << v;
        // brutto 0 and an empty partner must come back as present values, not as absent ones.
        AblageEintrag leer = nurId(-5);
        leer.brutto = 0;
        leer.partner = QString();
        QTest::newRow("leere werte") << leer;
    }

    void kodiertesDekodiertGleich()
    {
        QFETCH(AblageEintrag, eintrag);
        // Through the text form, as the state file and the drive cache store it.
        const QByteArray text = QJsonDocument(eintrag.alsJson()).toJson(QJsonDocument::Compact);
        const QJsonDocument zurueck = QJsonDocument::fromJson(text);
        QCOMPARE(AblageEintrag::ausJson(zurueck.object()), eintrag);

        // The text form written directly is the same object.
        QByteArray direkt;
        // schreibeJson appends text to the byte array directly; parsed, it must equal the object
        // that alsJson builds.
        eintrag.schreibeJson(direkt);
        const QJsonDocument gelesen = QJsonDocument::fromJson(direkt);
        QVERIFY(gelesen.isObject());
        QCOMPARE(gelesen.object(), eintrag.alsJson());
    }

    // Texts compare by canonical equivalence: the same entry with one text
    // field decomposed is equal; another text in that field is not.
    void gleichheitKanonisch_data()
    {
        QTest::addColumn<QString>("feld");
        for (const char *feld : {"art", "name", "datum", "partner", "waehrung", "status", "sha256", "mime", "geaendert"})
            QTest::newRow(feld) << QString::fromLatin1(feld);
    }
    // voll sets every optional text to "x", so the field under test is present in all compared
    // entries. setze changes a copy of voll and returns it.
    void gleichheitKanonisch()
    {
        QFETCH(QString, feld);
        AblageEintrag voll = nurId(7);
        voll.datum = voll.partner = voll.waehrung = voll.status = voll.sha256 = voll.mime = voll.geaendert =
            QStringLiteral("x");
        voll.brutto = 1.5;
        voll.groesse = 3;
        const auto setze = [&feld](AblageEintrag e, const QString &text) {
            if (feld == "art") e.art = text;
            else if (feld == "name") e.name = text;
            else if (feld == "datum") e.datum = text;
            else if (feld == "partner") e.partner = text;
            else if (feld == "waehrung") e.waehrung = text;
            else if (feld == "status") e.status = text;
            else if (feld == "sha256") e.sha256 = text;
            else if (feld == "mime") e.mime = text;
            else e.geaendert = text;
            return e;
        };
        // A precomposed ü and u followed by a combining diaeresis must compare equal, while
        // "Muller" with a plain u must not.
        const AblageEintrag nfc = setze(voll, QStringLiteral("M\u00fcller"));
        const AblageEintrag nfd = setze(voll, QStringLiteral("Mu\u0308ller"));
        const AblageEintrag anders = setze(voll, QStringLiteral("Muller"));
        QVERIFY(nfc == nfd);
        QVERIFY(!(nfc == anders));
        QVERIFY(!(nfd == anders));
    }

    // Each altered copy starts again from a, so each check differs from a in one field only.
    void gleichheitUnterscheidet()
    {
        AblageEintrag a = nurId(7);
        a.brutto = 1.5;
        a.groesse = 3;
        AblageEintrag b = a;
        QVERIFY(a == b);
        b.id = 8;
        QVERIFY(!(a == b));
        b = a;
        b.brutto = 1.25;
        QVERIFY(!(a == b));
        // An absent brutto differs from 1.5, and not only a different number does.
        b.brutto.reset();
        QVERIFY(!(a == b));
        b = a;
        b.groesse.reset();
        QVERIFY(!(a == b));
        // An absent text equals only an absent one, not the empty text.
        b = a;
        b.datum = QString();
        QVERIFY(!(a == b));
        // Both directions are checked, so the comparison must not depend on which side holds the
        // absent value.
        QVERIFY(!(b == a));
    }
};

QTEST_GUILESS_MAIN(AblageEintragTest)
#include "AblageEintragTest.moc"
