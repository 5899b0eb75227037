#include "Modell/Beobachter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using namespace std::chrono_literals;

namespace {

// Short enough to keep the tests quick, long enough to gather a burst.
constexpr std::chrono::milliseconds kurz{100};

// Long enough for an event that would come to have come: the watcher reads
// on the same loop, and the first event of a burst calls back at once.
constexpr int keinRuf = 400;

bool schreibe(const QString &pfad, const QByteArray &inhalt = "x")
{
    QFile datei(pfad);
    return datei.open(QIODevice::WriteOnly) && datei.write(inhalt) == inhalt.size();
}

bool verlinke(const QString &ziel, const QString &link)
{
    return ::symlink(QFile::encodeName(ziel).constData(), QFile::encodeName(link).constData()) == 0;
}

// Lets every pending event arrive and the gathering delay run out.
bool beruhige(const Beobachter &b)
{
    QCoreApplication::processEvents();
    return QTest::qWaitFor([&] { return !b.sammelt(); }, 30000);
}

} // namespace

class BeobachterTest : public QObject {
    Q_OBJECT
private slots:
    void neuerOrdnerBekommtEineBeobachtung_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("schon da") << "da";
        QTest::newRow("neu angelegt, mehrere Ebenen") << "neu";
        QTest::newRow("hineingeschoben") << "geschoben";
    }
    void neuerOrdnerBekommtEineBeobachtung()
    {
        QFETCH(QString, art);
        QTemporaryDir tmp;
        const QString wurzel = tmp.filePath(QStringLiteral("Upload"));
        const QString tief = wurzel + QStringLiteral("/a/b/c");
        QVERIFY(QDir().mkpath(wurzel));
        if (art == u"da")
            QVERIFY(QDir().mkpath(tief));

        int rufe = 0;
        Beobachter b({wurzel}, [&] { ++rufe; }, kurz);
        QVERIFY(b.hatStrom());
        if (art == u"neu") {
            QVERIFY(QDir().mkpath(tief));
            QTRY_VERIFY(rufe > 0);
        } else if (art == u"geschoben") {
            const QString draussen = tmp.filePath(QStringLiteral("a"));
            QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("a/b/c"))));
            QVERIFY(QDir().rename(draussen, wurzel + QStringLiteral("/a")));
            QTRY_VERIFY(rufe > 0);
        }
        QVERIFY(beruhige(b));
        QCOMPARE(b.beobachtet(), QStringList({wurzel, wurzel + QStringLiteral("/a"), wurzel + QStringLiteral("/a/b"), tief}));

        rufe = 0;
        QVERIFY(schreibe(tief + QStringLiteral("/beleg.pdf")));
        QTRY_VERIFY(rufe > 0);
    }

    // A folder moved elsewhere inside the tree is watched under its new
    // name, and folders made in it later get their watch.
    void umbenannterOrdner()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("alt/unter"))));
        int rufe = 0;
        Beobachter b({tmp.path()}, [&] { ++rufe; }, kurz);
        QVERIFY(QDir().rename(tmp.filePath(QStringLiteral("alt")), tmp.filePath(QStringLiteral("neu"))));
        QTRY_VERIFY(rufe > 0);
        QVERIFY(beruhige(b));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("neu/unter/tiefer"))));
        QVERIFY(beruhige(b));
        QCOMPARE(b.beobachtet(), QStringList({tmp.path(), tmp.filePath(QStringLiteral("neu")),
                                              tmp.filePath(QStringLiteral("neu/unter")),
                                              tmp.filePath(QStringLiteral("neu/unter/tiefer"))}));
        rufe = 0;
        QVERIFY(schreibe(tmp.filePath(QStringLiteral("neu/unter/tiefer/x.pdf"))));
        QTRY_VERIFY(rufe > 0);
    }

    // Links inside the watched folders lead nowhere: neither those there at
    // the start nor those that come later, nor links in a folder moved in.
    void keineBeobachtungDurchLinks()
    {
        QTemporaryDir tmp;
        QTemporaryDir fremd;
        const QString wurzel = tmp.filePath(QStringLiteral("Upload"));
        QVERIFY(QDir().mkpath(wurzel + QStringLiteral("/echt")));
        QVERIFY(QDir().mkpath(fremd.filePath(QStringLiteral("innen"))));
        QVERIFY(verlinke(fremd.path(), wurzel + QStringLiteral("/link")));

        int rufe = 0;
        Beobachter b({wurzel}, [&] { ++rufe; }, kurz);
        QVERIFY(verlinke(QStringLiteral("/"), wurzel + QStringLiteral("/wurzel")));
        QVERIFY(verlinke(fremd.path(), wurzel + QStringLiteral("/echt/spaeter")));
        const QString geschoben = tmp.filePath(QStringLiteral("geschoben"));
        QVERIFY(QDir().mkpath(geschoben));
        QVERIFY(verlinke(fremd.path(), geschoben + QStringLiteral("/link")));
        QVERIFY(QDir().rename(geschoben, wurzel + QStringLiteral("/geschoben")));
        QTRY_VERIFY(rufe > 0);
        QVERIFY(beruhige(b));
        QCOMPARE(b.beobachtet(), QStringList({wurzel, wurzel + QStringLiteral("/echt"),
                                              wurzel + QStringLiteral("/geschoben")}));

        rufe = 0;
        QVERIFY(schreibe(fremd.filePath(QStringLiteral("beleg.pdf"))));
        QVERIFY(QDir().mkpath(fremd.filePath(QStringLiteral("innen/neu"))));
        QVERIFY(schreibe(fremd.filePath(QStringLiteral("innen/x.pdf"))));
        QTest::qWait(keinRuf);
        QCOMPARE(rufe, 0);
    }

    // The first change calls back at once; what follows within the delay
    // comes in one further call when the delay ends, and nothing is lost.
    void erstSofortDannGesammelt()
    {
        QTemporaryDir tmp;
        int rufe = 0;
        Beobachter b({tmp.path()}, [&] { ++rufe; }, 2s);
        QVERIFY(schreibe(tmp.filePath(QStringLiteral("a.pdf"))));
        QTRY_COMPARE(rufe, 1);
        QVERIFY(b.sammelt());
        QVERIFY(schreibe(tmp.filePath(QStringLiteral("b.pdf"))));
        QVERIFY(schreibe(tmp.filePath(QStringLiteral("c.pdf"))));
        QCoreApplication::processEvents();
        QCOMPARE(rufe, 1);
        QTRY_COMPARE_WITH_TIMEOUT(rufe, 2, 10000);
        QVERIFY(beruhige(b));
        QCOMPARE(rufe, 2);
    }

    // 10,000 files, the loop turning after each, so every file reaches the
    // watcher on its own: a few calls, not one per file.
    void stossVonZehntausendDateien()
    {
        QTemporaryDir tmp;
        int rufe = 0;
        Beobachter b({tmp.path()}, [&] { ++rufe; });
        for (int i = 0; i < 10'000; ++i) {
            const QByteArray pfad = QFile::encodeName(tmp.filePath(QStringLiteral("beleg-%1.pdf").arg(i)));
            const int fd = ::open(pfad.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "%PDF", 4), ssize_t(4));
            ::close(fd);
            QCoreApplication::processEvents();
        }
        QVERIFY(beruhige(b));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 10'000);
        QVERIFY2(rufe >= 1 && rufe <= 20, qPrintable(QString::number(rufe)));
    }

    // A lost event queue means lost folder events: the trees are walked
    // again, so a folder made while the queue was full gets its watch.
    void ueberlaufRuftUndFindetNeueOrdner()
    {
        QFile grenze(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        QVERIFY(grenze.open(QIODevice::ReadOnly));
        const int maximal = grenze.readAll().trimmed().toInt();
        QVERIFY(maximal > 0);
        if (maximal > 200'000)
            QSKIP("Ereignisschlange zu groß für einen Überlauf im Test");

        QTemporaryDir tmp;
        int rufe = 0;
        Beobachter b({tmp.path()}, [&] { ++rufe; }, kurz);
        // The loop does not run here, so the kernel's queue fills up. Two
        // files in turn, so no event equals the one before it.
        const QByteArray a = QFile::encodeName(tmp.filePath(QStringLiteral("a")));
        const QByteArray c = QFile::encodeName(tmp.filePath(QStringLiteral("c")));
        for (int i = 0; i < maximal; ++i) {
            const int fd = ::open((i % 2 ? a : c).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "x", 1), ssize_t(1));
            ::close(fd);
        }
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("neu/tief"))));
        QTRY_VERIFY(rufe > 0);
        QVERIFY(beruhige(b));
        QVERIFY(b.hatStrom());
        QVERIFY(b.beobachtet().contains(tmp.filePath(QStringLiteral("neu/tief"))));
        rufe = 0;
        QVERIFY(schreibe(tmp.filePath(QStringLiteral("neu/tief/x.pdf"))));
        QTRY_VERIFY(rufe > 0);
    }

    void beobachteterOrdnerGeloeschtOderErsetzt_data()
    {
        QTest::addColumn<bool>("wurzelSelbst");
        QTest::newRow("Unterordner") << false;
        QTest::newRow("beobachteter Ordner selbst") << true;
    }
    void beobachteterOrdnerGeloeschtOderErsetzt()
    {
        QFETCH(bool, wurzelSelbst);
        QTemporaryDir tmp;
        QTemporaryDir fremd;
        const QString wurzel = tmp.filePath(QStringLiteral("Upload"));
        const QString unter = wurzel + QStringLiteral("/unter");
        QVERIFY(QDir().mkpath(unter));
        const QString weg = wurzelSelbst ? wurzel : unter;

        int rufe = 0;
        Beobachter b({wurzel}, [&] { ++rufe; }, kurz);
        QVERIFY(QDir(weg).removeRecursively());
        QTRY_VERIFY(rufe > 0);
        QVERIFY(beruhige(b));
        QVERIFY(!b.beobachtet().contains(weg));
        QCOMPARE(b.beobachtet().contains(wurzel), !wurzelSelbst);

        QVERIFY(verlinke(fremd.path(), weg));
        QVERIFY(beruhige(b));
        QVERIFY(!b.beobachtet().contains(weg));
        rufe = 0;
        QVERIFY(schreibe(fremd.filePath(QStringLiteral("beleg.pdf"))));
        QVERIFY(QDir().mkpath(fremd.filePath(QStringLiteral("neu"))));
        QTest::qWait(keinRuf);
        QCOMPARE(rufe, 0);
        QVERIFY(b.hatStrom());
    }

    // Roots that are missing, a link or a file are passed over; the others
    // are watched.
    void wurzelOhneOrdner_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("fehlt") << "fehlt";
        QTest::newRow("Link auf einen Ordner") << "link";
        QTest::newRow("Datei") << "datei";
    }
    void wurzelOhneOrdner()
    {
        QFETCH(QString, art);
        QTemporaryDir tmp;
        QTemporaryDir fremd;
        const QString gut = tmp.filePath(QStringLiteral("gut"));
        const QString schlecht = tmp.filePath(QStringLiteral("schlecht"));
        QVERIFY(QDir().mkpath(gut));
        if (art == u"link")
            QVERIFY(verlinke(fremd.path(), schlecht));
        else if (art == u"datei")
            QVERIFY(schreibe(schlecht));

        int rufe = 0;
        Beobachter b({schlecht, gut}, [&] { ++rufe; }, kurz);
        QVERIFY(b.hatStrom());
        QCOMPARE(b.beobachtet(), QStringList{gut});
        QVERIFY(schreibe(gut + QStringLiteral("/y.pdf")));
        QTRY_VERIFY(rufe > 0);
    }

    // A folder whose path is too long for a watch: the watcher runs without
    // stream and never calls back.
    void beobachtungScheitert()
    {
        QTemporaryDir tmp;
        const QString wurzel = tmp.filePath(QStringLiteral("Upload"));
        QVERIFY(QDir().mkpath(wurzel));
        // Made step by step through descriptors: the full path is longer
        // than any path call takes.
        const QByteArray glied(200, 'o');
        QString tief = wurzel;
        {
            int fd = ::open(QFile::encodeName(wurzel).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            for (int i = 0; i < 25; ++i) {
                QCOMPARE(::mkdirat(fd, glied.constData(), 0755), 0);
                const int naechster = ::openat(fd, glied.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ::close(fd);
                QVERIFY(naechster >= 0);
                fd = naechster;
                tief += QLatin1Char('/') + QString::fromLatin1(glied);
            }
            ::close(fd);
        }
        QVERIFY(QFile::encodeName(tief).size() > PATH_MAX);

        int rufe = 0;
        {
            Beobachter b({wurzel}, [&] { ++rufe; }, kurz);
            QVERIFY(!b.hatStrom());
            QVERIFY(b.beobachtet().isEmpty());
            QVERIFY(schreibe(wurzel + QStringLiteral("/beleg.pdf")));
            QTest::qWait(keinRuf);
            QCOMPARE(rufe, 0);
        }
        // QTemporaryDir cannot remove a chain that no path reaches; rm walks
        // it through descriptors.
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), wurzel}), 0);
    }
};

QTEST_GUILESS_MAIN(BeobachterTest)
#include "BeobachterTest.moc"
