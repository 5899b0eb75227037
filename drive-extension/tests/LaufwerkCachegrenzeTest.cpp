// The drive on a real FUSE mount with a content cache beyond its size limit:
// files held open fill the cache, and a document fetched now must still reach
// the program that opened it.
#include "hilfen/Einhaengung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace quib;
using quib::test::Einhaengung;

class LaufwerkCachegrenzeTest : public QObject, public Einhaengung {
    Q_OBJECT

    // A receipt of 2 May 2024 from that partner.
    void legeAb(const QString &partner, const QByteArray &inhalt)
    {
        Testportal::Dokument d;
        d.name = QStringLiteral("scan.pdf");
        d.datum = QStringLiteral("2024-05-02");
        d.partner = partner;
        d.inhalt = inhalt;
        portal->legeAb(firma, d);
    }

    QString dokument(const QString &partner) const
    {
        return ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 ") + partner + QStringLiteral(".pdf");
    }

    // The fetched versions in the content cache (not the staging or fetch folders).
    QStringList cachedateien() const
    {
        QStringList pfade;
        for (const QFileInfo &info : QDir(cache()).entryInfoList(QDir::Files))
            pfade.append(info.absoluteFilePath());
        return pfade;
    }

private slots:
    void init()
    {
        QVERIFY(richteEin());
        legeAb(QStringLiteral("Bäcker"), QByteArray(3000, 'a'));
        legeAb(QStringLiteral("Metzger"), QByteArray(10, 'b'));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
    }

    void cleanup() { raeumeAuf(); }

    void neueHolungErreichtIhrOeffnenAuchUeberDerGrenze()
    {
        // One fetched document, grown (sparse, no disk used) past the
        // cache's 2 GiB limit while the drive is stopped: the restarted
        // drive counts it at that size.
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {dokument(QStringLiteral("Bäcker"))}).aus, QByteArray(3000, 'a'));
        QVERIFY(stoppe());
        const QStringList vorher = cachedateien();
        QCOMPARE(vorher.size(), 1);
        QVERIFY(QFile::resize(vorher.first(), qint64(3) << 30));
        QVERIFY(starte());

        // With that file held open, the next document is fetched into a
        // cache that is full of open files; its open must still succeed.
        const Lauf lauf = fuehreAus(QStringLiteral("sh"),
                                    {QStringLiteral("-c"), QStringLiteral("exec 3< \"$1\" && cat \"$2\""),
                                     QStringLiteral("sh"), dokument(QStringLiteral("Bäcker")),
                                     dokument(QStringLiteral("Metzger"))});
        QVERIFY2(lauf.code == 0, lauf.fehler.constData());
        QCOMPARE(lauf.aus, QByteArray(10, 'b'));

        // Once it is closed, the limit holds again.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(vorher.first()), 20000);
    }
};

QTEST_GUILESS_MAIN(LaufwerkCachegrenzeTest)
#include "LaufwerkCachegrenzeTest.moc"
