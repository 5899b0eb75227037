#include "Marke/Marke.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace quib;

// Without the DM Sans files, or with some of them: the system font stands in
// for every face that is missing. The functions run in this order, each one
// registering a little more than the one before.
class MarkeOhneSchriftTest : public QObject {
    Q_OBJECT

private:
    static void pruefeSystemschrift(QFont::Weight gewicht)
    {
        const QFont f = Marke::schrift(13, gewicht);
        const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QCOMPARE(f.family(), system.family());
        QCOMPARE(f.weight(), gewicht);
        QCOMPARE(f.pixelSize(), 13);
        QVERIFY(QFontInfo(f).family() != QLatin1String(Marke::familie));
    }

private slots:
    void initTestCase()
    {
        if (QFontDatabase::hasFamily(QString::fromLatin1(Marke::familie)))
            QSKIP("DM Sans is installed on this system");
    }

    void ohneDateien_data()
    {
        QTest::addColumn<int>("gewicht");
        QTest::newRow("regular") << int(QFont::Normal);
        QTest::newRow("medium") << int(QFont::Medium);
        QTest::newRow("semibold") << int(QFont::DemiBold);
        QTest::newRow("black") << int(QFont::Black);
    }

    void ohneDateien()
    {
        QFETCH(int, gewicht);
        QTemporaryDir leer;
        Marke::registriereSchrift(leer.path());
        Marke::registriereSchrift(leer.filePath(QStringLiteral("gibt-es-nicht")));
        pruefeSystemschrift(static_cast<QFont::Weight>(gewicht));
    }

    // Only the regular face, and a bold file that is no font at all.
    void teilweise()
    {
        QTemporaryDir ordner;
        QVERIFY(QFile::copy(QStringLiteral(":/quib/schrift/DMSans-Regular.ttf"),
                            ordner.filePath(QStringLiteral("DMSans-Regular.ttf"))));
        QFile kaputt(ordner.filePath(QStringLiteral("DMSans-Bold.ttf")));
        QVERIFY(kaputt.open(QIODevice::WriteOnly));
        kaputt.write("keine Schrift");
        kaputt.close();

        Marke::registriereSchrift(ordner.path());
        QCOMPARE(QFontInfo(Marke::schrift(13, QFont::Normal)).family(), QStringLiteral("DM Sans"));
        QCOMPARE(QFontInfo(Marke::schrift(13, QFont::Light)).family(), QStringLiteral("DM Sans"));
        pruefeSystemschrift(QFont::DemiBold);
        pruefeSystemschrift(QFont::Bold);
    }
};

QTEST_MAIN(MarkeOhneSchriftTest)
#include "MarkeOhneSchriftTest.moc"
