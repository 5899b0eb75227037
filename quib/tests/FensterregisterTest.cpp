#include "Programm/Fensterregister.h"

#include <QApplication>
#include <QTest>

using namespace quib;

// The program's windows, opened by id through the one registry.
class FensterregisterTest : public QObject {
    Q_OBJECT

private slots:
    void fenster_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("titel");
        QTest::addColumn<QSize>("groesse"); // invalid: as large as its content
        QTest::newRow("warteschlange") << "warteschlange" << "quib" << QSize(620, 420);
        QTest::newRow("einstellungen") << "einstellungen" << "quib Einstellungen" << QSize();
        QTest::newRow("verbinden") << "verbinden" << "Mit quib verbinden" << QSize();
    }

    void fenster()
    {
        QFETCH(QString, id);
        QFETCH(QString, titel);
        QFETCH(QSize, groesse);
        Fensterregister register_;
        QCOMPARE(register_.fenster(id), nullptr);
        QVERIFY(register_.oeffne(id));
        QWidget *fenster = register_.fenster(id);
        QVERIFY(fenster);
        QVERIFY(fenster->isVisible());
        QCOMPARE(fenster->windowTitle(), titel);
        if (groesse.isValid())
            QCOMPARE(fenster->size(), groesse);
        else
            QCOMPARE(fenster->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

        // Closed, it is hidden and comes back as the same window.
        fenster->close();
        QVERIFY(!fenster->isVisible());
        QVERIFY(register_.oeffne(id));
        QCOMPARE(register_.fenster(id), fenster);
        QVERIFY(fenster->isVisible());
    }

    void unbekannteId()
    {
        Fensterregister register_;
        QVERIFY(!register_.oeffne(QStringLiteral("quib")));
        QCOMPARE(register_.fenster(QStringLiteral("quib")), nullptr);
    }

    // Without the task bar the windows keep out of it.
    void taskleiste()
    {
        Fensterregister register_;
        register_.setzeTaskleiste(false);
        QVERIFY(register_.oeffne(QStringLiteral("warteschlange")));
        QVERIFY(register_.fenster(QStringLiteral("warteschlange"))->windowFlags().testFlag(Qt::Tool));
        register_.setzeTaskleiste(true);
        QVERIFY(!register_.fenster(QStringLiteral("warteschlange"))->windowFlags().testFlag(Qt::Tool));
        QVERIFY(register_.fenster(QStringLiteral("warteschlange"))->isVisible());
    }
};

QTEST_MAIN(FensterregisterTest)
#include "FensterregisterTest.moc"
