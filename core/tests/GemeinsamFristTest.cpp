#include "Deskriptor.h"
#include "upload/Gemeinsam.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

using namespace quib;

// Its own program: GLib keeps the first session bus connection for the life
// of the process, so the silent bus below must be the first one it sees.
class GemeinsamFristTest : public QObject {
    Q_OBJECT
private slots:
    void stummerBusGibtKeinToken()
    {
        // A socket that takes connections and never answers: the lookup must
        // still come back, with none.
        QTemporaryDir tmp;
        const QByteArray pfad = QFile::encodeName(tmp.filePath(QStringLiteral("bus")));
        Deskriptor horcher(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QVERIFY(horcher);
        sockaddr_un adresse{};
        adresse.sun_family = AF_UNIX;
        QVERIFY(size_t(pfad.size()) < sizeof(adresse.sun_path));
        std::memcpy(adresse.sun_path, pfad.constData(), size_t(pfad.size()));
        QCOMPARE(::bind(horcher.fd(), reinterpret_cast<const sockaddr *>(&adresse), sizeof(adresse)), 0);
        QCOMPARE(::listen(horcher.fd(), 16), 0);

        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + pfad);
        QVERIFY(!Gemeinsam::liesToken(QStringLiteral("m-1")));
    }
};

QTEST_GUILESS_MAIN(GemeinsamFristTest)
#include "GemeinsamFristTest.moc"
