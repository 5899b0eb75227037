#include "Programm/Fensterregister.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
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

        // Closed, it ends; the next one is a new window with a new content.
        QPointer<QWidget> alt = fenster;
        fenster->close();
        QCOMPARE(register_.fenster(id), nullptr);
        QTRY_VERIFY(!alt);
        QVERIFY(register_.oeffne(id));
        QVERIFY(register_.fenster(id));
        QVERIFY(register_.fenster(id)->isVisible());
    }

    // The content comes from the id's builder, made anew for each window.
    void inhalt()
    {
        Fensterregister register_;
        int gebaut = 0;
        register_.setzeBau(QStringLiteral("einstellungen"), [&gebaut] {
            auto inhalt = std::make_unique<QLabel>(QStringLiteral("Inhalt"));
            inhalt->setObjectName(QStringLiteral("inhalt"));
            inhalt->setFixedSize(300, 200);
            ++gebaut;
            return inhalt;
        });
        QVERIFY(register_.oeffne(QStringLiteral("einstellungen")));
        QWidget *fenster = register_.fenster(QStringLiteral("einstellungen"));
        QVERIFY(fenster->findChild<QLabel *>(QStringLiteral("inhalt")));
        // Sized by its content.
        QCOMPARE(fenster->size(), QSize(300, 200));
        // Opening an open window only brings it forward.
        QVERIFY(register_.oeffne(QStringLiteral("einstellungen")));
        QCOMPARE(gebaut, 1);
        fenster->close();
        QVERIFY(register_.oeffne(QStringLiteral("einstellungen")));
        QCOMPARE(gebaut, 2);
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
