#include "hilfen/Modellumgebung.h"
#include "hilfen/Programmlauf.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using namespace quib::test;

namespace {

// Locks a file as the mirror does: read-only and immutable. False where the
// file system keeps no such flag.
bool sperre(const QString &pfad)
{
    const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0444);
    int flaggen = 0;
    const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flaggen) == 0
        && ::ioctl(fd, FS_IOC_SETFLAGS, &(flaggen |= FS_IMMUTABLE_FL)) == 0;
    ::close(fd);
    return ok;
}

// A mirrored file below `ordner`, locked, in a locked folder; the folder's path.
QString legeGesperrtAn(const QString &ordner)
{
    const QString monat = ordner + QStringLiteral("/Belege/2024/01");
    QDir().mkpath(monat);
    QFile datei(monat + QStringLiteral("/2024-01-31.pdf"));
    if (!datei.open(QIODevice::WriteOnly) || datei.write("%PDF") != 4)
        return {};
    datei.close();
    if (!sperre(datei.fileName()))
        return {};
    ::chmod(QFile::encodeName(monat).constData(), 0555);
    return monat;
}

} // namespace

// The shared fixtures remove what they made, mirrored files included, so a
// test run leaves nothing in the temporary folder.
class TestaufraeumenTest : public QObject {
    Q_OBJECT

private slots:
    void modellumgebungRaeumtGesperrtesAuf()
    {
        QString home;
        {
            Modellumgebung u;
            QVERIFY(u.gueltig());
            home = u.home();
            if (legeGesperrtAn(home + QStringLiteral("/quib Belege/Muster GmbH")).isEmpty())
                QSKIP("the file system keeps no immutable flag");
        }
        QVERIFY(!QFileInfo::exists(home));
    }

    void programmlaufRaeumtGesperrtesAuf()
    {
        QString ordner;
        {
            Programmlauf lauf;
            QVERIFY(lauf.gueltig());
            ordner = lauf.firma.ordner;
            if (legeGesperrtAn(ordner).isEmpty())
                QSKIP("the file system keeps no immutable flag");
        }
        QVERIFY(!QFileInfo::exists(ordner));
    }
};

QTEST_GUILESS_MAIN(TestaufraeumenTest)
#include "TestaufraeumenTest.moc"
