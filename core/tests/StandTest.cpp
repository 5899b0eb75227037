/*
 * Checks Stand::von, which takes a snapshot of a path's size and modification time. A regular file
 * yields both values, with the nanoseconds kept as a fraction of a second. Each special path from
 * test::sonderpfadTabelle yields no snapshot at all.
 */
#include "hilfen/Sonderpfad.h"
#include "upload/Stand.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quib;

class StandTest : public QObject {
    Q_OBJECT
private slots:
    void regulaereDateiMitNanosekunden()
    {
        QTemporaryDir tmp;
        const QString pfad = tmp.filePath(QStringLiteral("a.pdf"));
        QFile datei(pfad);
        QVERIFY(datei.open(QIODevice::WriteOnly));
        datei.write(QByteArray(1234, 'x'));
        datei.close();
        // The first entry is the access time and the second the modification time; 1700000000 s
        // plus 250000000 ns must come back as 1700000000.25.
        const struct timespec zeiten[2] = {{1700000000, 0}, {1700000000, 250000000}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(pfad).constData(), zeiten, 0), 0);

        const std::optional<Stand> stand = Stand::von(pfad);
        QVERIFY(stand);
        QCOMPARE(stand->groesse, qint64(1234));
        QCOMPARE(stand->geaendert, 1700000000.25);

        // A write that keeps the size still changes the snapshot.
        const struct timespec spaeter[2] = {{1700000000, 0}, {1700000000, 251000000}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(pfad).constData(), spaeter, 0), 0);
        // The two modification times differ by only 1 ms, so the comparison must take the
        // sub-second part into account.
        QVERIFY(!(*Stand::von(pfad) == *stand));
    }

    void keineRegulaereDatei_data() { test::sonderpfadTabelle(); }
    void keineRegulaereDatei()
    {
        QFETCH(QString, art);
        QTemporaryDir tmp;
        const std::optional<QString> pfad = test::sonderpfad(tmp, art);
        QVERIFY(pfad);
        QVERIFY(!Stand::von(*pfad));
    }
};

QTEST_GUILESS_MAIN(StandTest)
#include "StandTest.moc"
