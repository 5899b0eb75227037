/*
 * Checks the two ways a Dateiart is obtained: aus maps a file extension to a kind and its MIME
 * type, and ausText parses a kind's raw text. Each extension that is accepted must also survive
 * the round trip through rawValue and ausText.
 */
#include "upload/Dateiart.h"

#include <QTest>

using namespace quib;

class DateiartTest : public QObject {
    Q_OBJECT
private slots:
    void ausEndung_data()
    {
        QTest::addColumn<QString>("endung");
        QTest::addColumn<QString>("art"); // empty: none
        QTest::addColumn<QString>("mime");
        QTest::newRow("pdf") << "pdf" << "pdf" << "application/pdf";
        QTest::newRow("PDF") << "PDF" << "pdf" << "application/pdf";
        QTest::newRow("jpg") << "jpg" << "jpg" << "image/jpeg";
        QTest::newRow("JPEG") << "JPEG" << "jpg" << "image/jpeg";
        QTest::newRow("png") << "png" << "png" << "image/png";
        QTest::newRow("xml") << "xml" << "xml" << "text/xml";
        QTest::newRow("heic") << "heic" << "heic" << "image/heic";
        QTest::newRow("Heif") << "Heif" << "heic" << "image/heic";
        QTest::newRow("tif") << "tif" << "" << "";
        QTest::newRow("leer") << "" << "" << "";
        // Only the bare extension is accepted. A leading dot, an empty string and an unknown
        // extension such as "tif" all give no value.
        QTest::newRow("mit Punkt") << ".pdf" << "" << "";
    }
    void ausEndung()
    {
        QFETCH(QString, endung);
        QFETCH(QString, art);
        QFETCH(QString, mime);
        const std::optional<Dateiart> ergebnis = Dateiart::aus(endung);
        QCOMPARE(ergebnis.has_value(), !art.isEmpty());
        if (!ergebnis)
            return;
        QCOMPARE(ergebnis->rawValue(), art);
        QCOMPARE(ergebnis->mime(), mime);
        QCOMPARE(Dateiart::ausText(art), ergebnis);
    }

    void ausText()
    {
        // ausText takes only exact raw values: neither the alias "jpeg" nor the upper-case "PDF",
        // both of which aus accepts, yields a kind.
        QVERIFY(!Dateiart::ausText(QStringLiteral("jpeg")));
        QVERIFY(!Dateiart::ausText(QStringLiteral("PDF")));
        QCOMPARE(Dateiart::ausText(QStringLiteral("heic")), std::optional<Dateiart>(Dateiart::heic));
    }
};

QTEST_GUILESS_MAIN(DateiartTest)
#include "DateiartTest.moc"
