/*
 * Tests Inhaltscache, a disk cache of fetched files keyed by an id and a version, against a cache
 * folder inside one temporary directory that lives as long as the test object. Each test writes
 * bytes to a fetched file with holung and hands it to uebernimm, which moves it into the cache and
 * returns the cached path. The test then checks lookups with datei, the files left in the cache
 * folder and the byte total from belegt. The geoeffnet and geschlossen calls hold a file while it
 * is open. init deletes the cache folder before each test, so no test sees another's entries.
 */
#include "host/Inhaltscache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <system_error>

#include <unistd.h>

using namespace quib;

class InhaltscacheTest : public QObject {
    Q_OBJECT

    QTemporaryDir ordner;

    QString holung(const QByteArray &inhalt)
    {
        // The counter is static and the temporary directory is never emptied between tests, so
        // every fetched file gets a name that no earlier test used.
        static int nummer = 0;
        const QString pfad = ordner.filePath(QStringLiteral("geholt-%1").arg(++nummer));
        QFile datei(pfad);
        // On a failed open or a short write the path comes back empty, and that empty path is what
        // uebernimm then receives.
        if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
            return {};
        return pfad;
    }

    QString cacheordner() const { return ordner.filePath(QStringLiteral("cache")); }

    // Hidden files are listed too, so the counts below would also catch any dot files the cache
    // left in its folder.
    QStringList dateien() const { return QDir(cacheordner()).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void init()
    {
        QVERIFY(ordner.isValid());
        // Only the cache folder goes; the fetched files beside it stay until the whole temporary
        // directory is removed.
        QDir(cacheordner()).removeRecursively();
    }

    void versionWirdGefundenUndAlteGeht()
    {
        Inhaltscache cache(cacheordner());
        QVERIFY(!cache.datei(QStringLiteral("beleg:1"), QStringLiteral("v1")));
        const QString eins = cache.uebernimm(holung("eins"), QStringLiteral("beleg:1"), QStringLiteral("v1"));
        QCOMPARE(cache.datei(QStringLiteral("beleg:1"), QStringLiteral("v1")), eins);
        QVERIFY(!cache.datei(QStringLiteral("beleg:1"), QStringLiteral("v2")));
        const QString zwei = cache.uebernimm(holung("zwei!"), QStringLiteral("beleg:1"), QStringLiteral("v2"));
        // Storing v2 under the same id drops v1, both from lookups and from the disk.
        QVERIFY(!cache.datei(QStringLiteral("beleg:1"), QStringLiteral("v1")));
        QVERIFY(!QFile::exists(eins));
        QCOMPARE(dateien().size(), 1);
        // 5 is the length of "zwei!" alone, so the bytes of the replaced version are no longer
        // counted.
        QCOMPARE(cache.belegt(), 5);
        QVERIFY(zwei.startsWith(cacheordner() + QLatin1Char('/')));
    }

    void offeneAlteVersionBleibtBisZumSchliessen()
    {
        Inhaltscache cache(cacheordner());
        const QString eins = cache.uebernimm(holung("eins"), QStringLiteral("beleg:1"), QStringLiteral("v1"));
        // While eins is marked open, the later replacement must leave it on disk, and it goes only
        // when it is closed.
        cache.geoeffnet(eins);
        cache.uebernimm(holung("zwei"), QStringLiteral("beleg:1"), QStringLiteral("v2"));
        QVERIFY(QFile::exists(eins));
        cache.geschlossen(eins);
        QVERIFY(!QFile::exists(eins));
        QCOMPARE(dateien().size(), 1);
    }

    void grenzeRaeumtAeltesteNutzungZuerst()
    {
        // The limit is 10 bytes and each entry is 4, so the third entry brings the total to 12 and
        // one entry must be cleared.
        Inhaltscache cache(cacheordner(), 10);
        const QString a = cache.uebernimm(holung("aaaa"), QStringLiteral("a"), QStringLiteral("1"));
        const QString b = cache.uebernimm(holung("bbbb"), QStringLiteral("b"), QStringLiteral("1"));
        // a is used again, so b is the oldest use when c comes.
        QVERIFY(cache.datei(QStringLiteral("a"), QStringLiteral("1")));
        const QString c = cache.uebernimm(holung("cccc"), QStringLiteral("c"), QStringLiteral("1"));
        QVERIFY(QFile::exists(a));
        QVERIFY(!QFile::exists(b));
        QVERIFY(QFile::exists(c));
        // 8 is a plus c, 4 bytes each.
        QCOMPARE(cache.belegt(), 8);
    }

    void offeneDateienBleibenUeberDerGrenze()
    {
        // a is 4 bytes and open, which fills the 4-byte limit, so the new entry b is removed at
        // once while the open a stays.
        Inhaltscache cache(cacheordner(), 4);
        const QString a = cache.uebernimm(holung("aaaa"), QStringLiteral("a"), QStringLiteral("1"));
        cache.geoeffnet(a);
        const QString b = cache.uebernimm(holung("bbbb"), QStringLiteral("b"), QStringLiteral("1"));
        QVERIFY(QFile::exists(a));
        QVERIFY(!QFile::exists(b));
        cache.geschlossen(a);
        QVERIFY(QFile::exists(a));
        // After a is closed it still fits the limit, so it stays and the total remains 4.
        QCOMPARE(cache.belegt(), 4);
    }

    void wartendeOeffnungenHaltenDieNeueDatei()
    {
        Inhaltscache cache(cacheordner(), 4);
        const QString a = cache.uebernimm(holung("aaaa"), QStringLiteral("a"), QStringLiteral("1"));
        cache.geoeffnet(a);
        // Two opens wait for b: it stays until both are done with it.
        const QString b = cache.uebernimm(holung("bbbb"), QStringLiteral("b"), QStringLiteral("1"), 2);
        QVERIFY(QFile::exists(a));
        QVERIFY(QFile::exists(b));
        cache.geschlossen(b);
        QVERIFY(QFile::exists(b));
        cache.geschlossen(b);
        QVERIFY(!QFile::exists(b));
        QVERIFY(QFile::exists(a));
    }

    void neuerStartKenntDieDateienUndRaeumtReste()
    {
        QString a;
        {
            // The inner scope ends this cache before a second one opens the same folder, as a
            // restart would.
            Inhaltscache cache(cacheordner());
            a = cache.uebernimm(holung("aaaa"), QStringLiteral("a"), QStringLiteral("1"));
            // The file made by legeAn is never handed to uebernimm, so the next start must treat
            // it as a leftover.
            auto [pfad, fd] = cache.legeAn();
            QVERIFY(QFile::exists(pfad));
            // A half-written file in the pickup folder stands for a fetch cut off by a crash.
            QFile rest(cache.abholordner() + QStringLiteral("/halb"));
            QVERIFY(rest.open(QIODevice::WriteOnly));
        }
        // The new cache finds a again with its path and size, and it removes the legeAn file and
        // the half file.
        Inhaltscache cache(cacheordner());
        QCOMPARE(cache.datei(QStringLiteral("a"), QStringLiteral("1")), a);
        QCOMPARE(dateien(), QStringList{QFileInfo(a).fileName()});
        QCOMPARE(QDir(cache.abholordner()).entryList(QDir::Files), QStringList());
        QCOMPARE(cache.belegt(), 4);
    }

    void kopieZumAendern()
    {
        Inhaltscache cache(cacheordner());
        const QString eins = cache.uebernimm(holung("eins"), QStringLiteral("beleg:1"), QStringLiteral("v1"));
        auto [pfad, fd] = cache.legeKopieAn(eins);
        QVERIFY(pfad != eins);
        char puffer[8] = {};
        QCOMPARE(::pread(fd.fd(), puffer, sizeof puffer, 0), ssize_t(4));
        QCOMPARE(QByteArray(puffer, 4), QByteArray("eins"));
        // The write goes to the copy; the lines below show that the cached file and its entry are
        // unchanged.
        QCOMPARE(::pwrite(fd.fd(), "X", 1, 0), ssize_t(1));
        QCOMPARE(cache.datei(QStringLiteral("beleg:1"), QStringLiteral("v1")), eins);
        QFile gecacht(eins);
        QVERIFY(gecacht.open(QIODevice::ReadOnly));
        QCOMPARE(gecacht.readAll(), QByteArray("eins"));
        // The copy counts for nothing in the cache's size.
        QCOMPARE(cache.belegt(), 4);
        QVERIFY_THROWS_EXCEPTION(std::system_error, cache.legeKopieAn(ordner.filePath(QStringLiteral("fehlt"))));
        // Two files remain, the cached one and the copy, and the failed copy attempt added
        // nothing.
        QCOMPARE(dateien().size(), 2);
    }

    void fehlendeHolungWirft()
    {
        Inhaltscache cache(cacheordner());
        // A missing fetched file makes uebernimm throw before anything lands in the cache folder.
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 cache.uebernimm(ordner.filePath(QStringLiteral("fehlt")), QStringLiteral("a"),
                                                 QStringLiteral("1")));
        QCOMPARE(dateien(), QStringList());
    }
};

QTEST_GUILESS_MAIN(InhaltscacheTest)
#include "InhaltscacheTest.moc"
