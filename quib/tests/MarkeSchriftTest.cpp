/*
 * Checks that Marke::registriereSchrift adds the bundled DM Sans faces to the application font
 * database, and that repeated calls add nothing more. initTestCase first requires that neither the
 * family nor any application font is present, then registers once. All later tests depend on that
 * state, and the whole class is skipped when the family is installed system-wide. The table-driven
 * test checks how Marke::schrift maps each QFont weight onto one of the four registered faces.
 */
#include "Marke/Marke.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtTest>

using namespace quib;

namespace {

// Fonts the process has added, counted over the ids the database hands out.
int registrierteDateien()
{
    int zahl = 0;
    // Ids 0 to 63 are probed; an id with no families returns an empty list and is not counted.
    for (int id = 0; id < 64; ++id) {
        if (!QFontDatabase::applicationFontFamilies(id).isEmpty())
            ++zahl;
    }
    return zahl;
}

} // namespace

// With the DM Sans files that come with the program.
class MarkeSchriftTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips every test of the class.
        if (QFontDatabase::hasFamily(QString::fromLatin1(Marke::familie)))
            QSKIP("DM Sans is installed on this system; registration cannot be told apart");
        QCOMPARE(registrierteDateien(), 0);
        Marke::registriereSchrift();
        QVERIFY(QFontDatabase::hasFamily(QString::fromLatin1(Marke::familie)));
    }

    void schnitt_data()
    {
        QTest::addColumn<int>("gewicht");
        QTest::addColumn<int>("schnitt");
        // Weights lighter than Normal fall to the regular face, Medium and DemiBold keep their
        // own, and ExtraBold and Black fall to Bold.
        QTest::newRow("thin") << int(QFont::Thin) << int(QFont::Normal);
        QTest::newRow("extra light") << int(QFont::ExtraLight) << int(QFont::Normal);
        QTest::newRow("light") << int(QFont::Light) << int(QFont::Normal);
        QTest::newRow("regular") << int(QFont::Normal) << int(QFont::Normal);
        QTest::newRow("medium") << int(QFont::Medium) << int(QFont::Medium);
        QTest::newRow("semibold") << int(QFont::DemiBold) << int(QFont::DemiBold);
        QTest::newRow("bold") << int(QFont::Bold) << int(QFont::Bold);
        QTest::newRow("heavy") << int(QFont::ExtraBold) << int(QFont::Bold);
        QTest::newRow("black") << int(QFont::Black) << int(QFont::Bold);
    }

    void schnitt()
    {
        QFETCH(int, gewicht);
        QFETCH(int, schnitt);
        const QFont f = Marke::schrift(13, static_cast<QFont::Weight>(gewicht));
        // Requesting 13 must give a pixel-sized font, not a point-sized one.
        QCOMPARE(f.pixelSize(), 13);
        const QFontInfo info(f);
        QCOMPARE(info.family(), QStringLiteral("DM Sans"));
        QCOMPARE(info.weight(), schnitt);
        // An upright request must not resolve to an italic face.
        QVERIFY(!info.italic());
        QCOMPARE(info.pixelSize(), 13);
    }

    // The faces are really different files, not one face made bolder.
    void schnitteSindVerschieden()
    {
        const QString probe = QStringLiteral("Belege hochladen");
        // At 40 px the per-glyph width gaps add up to whole pixels over the sample; a failure
        // message prints the three widths.
        const int normal = QFontMetrics(Marke::schrift(40, QFont::Normal)).horizontalAdvance(probe);
        const int mittel = QFontMetrics(Marke::schrift(40, QFont::Medium)).horizontalAdvance(probe);
        const int fett = QFontMetrics(Marke::schrift(40, QFont::Bold)).horizontalAdvance(probe);
        QVERIFY2(normal < mittel && mittel < fett,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(normal).arg(mittel).arg(fett)));
    }

    // Registering again (as the start task does) adds nothing.
    void einmal()
    {
        // After the single registration in initTestCase, four application fonts are counted, one
        // per face.
        QCOMPARE(registrierteDateien(), 4);
        Marke::registriereSchrift();
        Marke::registriereSchrift();
        QCOMPARE(registrierteDateien(), 4);
        // Exactly four style names in the family show that no face was added twice.
        QCOMPARE(QFontDatabase::styles(QString::fromLatin1(Marke::familie)).size(), 4);
    }
};

QTEST_MAIN(MarkeSchriftTest)
#include "MarkeSchriftTest.moc"
