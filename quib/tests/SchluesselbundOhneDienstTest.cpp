#include "Modell/Schluesselbund.h"

#include "upload/Gemeinsam.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;

// Writing without a Secret Service. Its own program: GLib keeps the first
// session bus connection for the life of the process, so these cases must
// come before any keyring call reaches a real bus.
class SchluesselbundOhneDienstTest : public QObject {
    Q_OBJECT
private slots:
    void ohneSitzungsbus()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ordner.path()));
        QVERIFY(!Schluesselbund::schreibe(QStringLiteral("tok"), QStringLiteral("m-1")));
        Schluesselbund::loesche(QStringLiteral("m-1"));
        QCOMPARE(Gemeinsam::liesToken(QStringLiteral("m-1")), std::nullopt);
    }

    // A session bus on which no one offers the Secret Service (and nothing
    // can be started): the write is refused, not hung.
    void busOhneSecretService()
    {
        const QString konfiguration = ordner.filePath(QStringLiteral("bus.conf"));
        QFile datei(konfiguration);
        QVERIFY(datei.open(QIODevice::WriteOnly));
        datei.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(ordner.path())
                    + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                      "<allow own=\"*\"/></policy></busconfig>\n");
        datei.close();

        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--config-file=") + konfiguration});
        if (!bus.waitForStarted(5000))
            QSKIP("dbus-daemon fehlt");
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray adresse = bus.readLine().trimmed();
        QVERIFY(!adresse.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", adresse);

        QVERIFY(!Schluesselbund::schreibe(QStringLiteral("tok"), QStringLiteral("m-1")));
        Schluesselbund::loesche(QStringLiteral("m-1"));
        QCOMPARE(Gemeinsam::liesToken(QStringLiteral("m-1")), std::nullopt);
    }

    void cleanupTestCase()
    {
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir ordner;
    QProcess bus;
};

QTEST_GUILESS_MAIN(SchluesselbundOhneDienstTest)
#include "SchluesselbundOhneDienstTest.moc"
