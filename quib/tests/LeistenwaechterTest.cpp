#include "Programm/Leistenwaechter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace quib;

// The tray watcher: which events make it ask Qt again, that it asks once for
// a burst of them, and that it reports only a real change.
class LeistenwaechterTest : public QObject {
    Q_OBJECT

private:
    // An event as the xcb platform hands it to the filter: 32 bytes, the
    // first one the event code.
    static QByteArray xEreignis(int code)
    {
        QByteArray ereignis(32, '\0');
        ereignis[0] = char(code);
        return ereignis;
    }

private slots:
    void xEreignisse_data()
    {
        QTest::addColumn<QByteArray>("art");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("fragt");
        QTest::newRow("neue Leiste") << QByteArray("xcb_generic_event_t") << 33 << true;
        QTest::newRow("neue Leiste, gesendet") << QByteArray("xcb_generic_event_t") << (33 | 0x80) << true;
        QTest::newRow("Leiste beendet") << QByteArray("xcb_generic_event_t") << 17 << true;
        QTest::newRow("Zeichnen") << QByteArray("xcb_generic_event_t") << 12 << false;
        QTest::newRow("Eigenschaft") << QByteArray("xcb_generic_event_t") << 28 << false;
        QTest::newRow("andere Plattform") << QByteArray("windows_generic_MSG") << 33 << false;
    }

    void xEreignisse()
    {
        QFETCH(QByteArray, art);
        QFETCH(int, code);
        QFETCH(bool, fragt);
        int gefragt = 0;
        Leistenwaechter waechter([&gefragt] {
            ++gefragt;
            return false;
        });
        QCOMPARE(gefragt, 1);
        gefragt = 0;
        QByteArray ereignis = xEreignis(code);
        // Never swallows the event: Qt needs it as well.
        QVERIFY(!waechter.nativeEventFilter(art, ereignis.data(), nullptr));
        QVERIFY(!waechter.nativeEventFilter(art, ereignis.data(), nullptr));
        // Asked only once the event loop turns, and once for both.
        QCOMPARE(gefragt, 0);
        QCoreApplication::processEvents();
        QCOMPARE(gefragt, fragt ? 1 : 0);
    }

    // Gone, back, and an event without a change.
    void meldetWechsel()
    {
        bool da = true;
        Leistenwaechter waechter([&da] { return da; });
        QVERIFY(waechter.da());
        QSignalSpy wechsel(&waechter, &Leistenwaechter::geaendert);
        QByteArray beendet = xEreignis(17);
        QByteArray neu = xEreignis(33);

        da = false;
        waechter.nativeEventFilter("xcb_generic_event_t", beendet.data(), nullptr);
        QTRY_COMPARE(wechsel.size(), 1);
        QCOMPARE(wechsel.at(0).at(0).toBool(), false);
        QVERIFY(!waechter.da());

        waechter.nativeEventFilter("xcb_generic_event_t", beendet.data(), nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(wechsel.size(), 1);

        da = true;
        waechter.nativeEventFilter("xcb_generic_event_t", neu.data(), nullptr);
        QTRY_COMPARE(wechsel.size(), 2);
        QCOMPARE(wechsel.at(1).at(0).toBool(), true);
        QVERIFY(waechter.da());
    }

    // The tray on the session bus: its watcher service appears and goes.
    void dbusLeiste()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("keine Sitzung auf dem D-Bus");
        if (bus.interface()->isServiceRegistered(QString::fromLatin1(Leistenwaechter::dbusleiste)))
            QSKIP("auf diesem Bus läuft schon eine Leiste");
        bool da = false;
        Leistenwaechter waechter([&da] { return da; }, bus);
        QSignalSpy wechsel(&waechter, &Leistenwaechter::geaendert);

        // The tray registers from a connection of its own.
        QDBusConnection leiste = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("leiste"));
        QVERIFY(leiste.isConnected());
        da = true;
        QVERIFY(leiste.registerService(QString::fromLatin1(Leistenwaechter::dbusleiste)));
        QTRY_COMPARE(wechsel.size(), 1);
        QCOMPARE(wechsel.at(0).at(0).toBool(), true);

        da = false;
        QVERIFY(leiste.unregisterService(QString::fromLatin1(Leistenwaechter::dbusleiste)));
        QTRY_COMPARE(wechsel.size(), 2);
        QCOMPARE(wechsel.at(1).at(0).toBool(), false);
        QDBusConnection::disconnectFromBus(QStringLiteral("leiste"));
    }
};

QTEST_MAIN(LeistenwaechterTest)
#include "LeistenwaechterTest.moc"
