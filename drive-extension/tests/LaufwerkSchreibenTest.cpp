// The drive on a real FUSE mount, write side: files copied into "Eingang"
// reach the inbox; every other change is refused and loses nothing.
#include "hilfen/Einhaengung.h"
#include "hilfen/KleinesDateisystem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace quib;
using quib::test::Einhaengung;

class LaufwerkSchreibenTest : public QObject, public Einhaengung {
    Q_OBJECT

    QString dokument() const { return ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 Bäcker.pdf"); }

    QString lokaleDatei(const QString &name, const QByteArray &inhalt) const
    {
        const QString pfad = ordner->filePath(name);
        QFile datei(pfad);
        if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
            return {};
        return pfad;
    }

    QStringList inbox() const
    {
        return QDir(eingang()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // A full disk under the drive's cache while it is written to.
    std::unique_ptr<KleinesDateisystem> klein;

    QByteArray lies(const QString &pfad) const
    {
        QFile datei(pfad);
        return datei.open(QIODevice::ReadOnly) ? datei.readAll() : QByteArray("<unlesbar>");
    }

private slots:
    void init()
    {
        QVERIFY(richteEin());
        Testportal::Dokument d;
        d.name = QStringLiteral("scan.pdf");
        d.mime = QStringLiteral("application/pdf");
        d.datum = QStringLiteral("2024-05-02");
        d.partner = QStringLiteral("Bäcker");
        d.status = QStringLiteral("erledigt");
        d.geaendert = QStringLiteral("2024-05-02T10:00:00Z");
        d.inhalt = QByteArray("%PDF-1.4 alt");
        portal->legeAb(firma, d);
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
    }

    void cleanup()
    {
        stoppe();
        klein.reset();
        raeumeAuf();
    }

    void kopieInsEingang()
    {
        const QByteArray inhalt = QByteArray("%PDF-1.4 neu ").repeated(5000);
        const QString quelle = lokaleDatei(QStringLiteral("Rechnung März.pdf"), inhalt);
        const QString dort = ziel() + QStringLiteral("/Eingang/Rechnung März.pdf");
        const Lauf lauf = fuehreAus(QStringLiteral("cp"), {quelle, dort});
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.fehler.isEmpty(), lauf.fehler.constData());

        // The inbox takes the file once the writer has let go of it.
        const QRegularExpression form(QStringLiteral(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}__Rechnung März\\.pdf$"));
        // While it is written the inbox holds a hidden temporary file; at
        // the end only the id file and the inbox file are left.
        QTRY_VERIFY2(inbox().size() == 2 && inbox().at(0) == u".quib" && form.match(inbox().at(1)).hasMatch(),
                     qPrintable(inbox().join(QLatin1Char('|'))));
        const QStringList namen = inbox();
        QCOMPARE(lies(eingang() + QLatin1Char('/') + namen.at(1)), inhalt);
        QCOMPARE(lies(eingang() + QStringLiteral("/.quib")), mandant.toUtf8());

        const Lauf liste = fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Eingang")});
        QCOMPARE(liste.aus, QByteArray("Rechnung M\xc3\xa4rz.pdf\n"));
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {dort}).aus, inhalt);
        // A new drive knows its size from the inbox, before any read.
        QVERIFY(stoppe());
        QVERIFY(starte());
        const Lauf groesse = fuehreAus(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%s|%a"), dort});
        QCOMPARE(groesse.aus.trimmed(), QByteArray::number(inhalt.size()) + "|444");
        // Nothing staged is left in the cache.
        QCOMPARE(QDir(cache()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".schreibt")),
                 QStringList());
    }

    void zeitenUndModusBeimKopierenWerdenHingenommen()
    {
        // File managers set times and modes on the copy before they close it.
        const QString quelle = lokaleDatei(QStringLiteral("alt.pdf"), "%PDF-1.4 alt");
        const Lauf lauf = fuehreAus(QStringLiteral("cp"), {QStringLiteral("--preserve=mode,timestamps"), quelle,
                                                           ziel() + QStringLiteral("/Eingang/alt.pdf")});
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.fehler.isEmpty(), lauf.fehler.constData());
        QTRY_VERIFY2(inbox().size() == 2 && inbox().at(1).endsWith(u"__alt.pdf"),
                     qPrintable(inbox().join(QLatin1Char('|'))));
        // Once taken, the file is like any other: no more changes.
        QVERIFY(stoppe());
        QVERIFY(starte());
        const Lauf spaeter = fuehreAus(QStringLiteral("touch"), {ziel() + QStringLiteral("/Eingang/alt.pdf")});
        QVERIFY(spaeter.fehler.contains("Operation not permitted"));
    }

    void volleFestplatteBeimSchreiben()
    {
        // The drive stages into its cache folder; here that is 64 KiB.
        QVERIFY(stoppe());
        QVERIFY(QDir().mkpath(cache()));
        klein = std::make_unique<KleinesDateisystem>(cache(), 64 * 1024);
        if (!klein->da())
            QSKIP("no tmpfs without root");
        QVERIFY(starte());
        const QString gross = lokaleDatei(QStringLiteral("gross.pdf"), QByteArray(1024 * 1024, 'g'));
        const Lauf voll = fuehreAus(QStringLiteral("cp"), {gross, ziel() + QStringLiteral("/Eingang/gross.pdf")});
        QCOMPARE(voll.code, 1);
        QVERIFY2(voll.fehler.contains("No space left on device"), voll.fehler.constData());

        // A small file after it gets through; by then the drive has let the
        // large one go, and nothing of it reached the inbox.
        const QString klein_ = lokaleDatei(QStringLiteral("klein.pdf"), "%PDF-1.4 klein");
        QCOMPARE(fuehreAus(QStringLiteral("cp"), {klein_, ziel() + QStringLiteral("/Eingang/klein.pdf")}).code, 0);
        QTRY_VERIFY2(inbox().size() == 2 && inbox().at(0) == u".quib" && inbox().at(1).endsWith(u"__klein.pdf"),
                     qPrintable(inbox().join(QLatin1Char('|'))));
        QCOMPARE(fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Eingang")}).aus, QByteArray("klein.pdf\n"));
        QVERIFY(stoppe());
        QCOMPARE(QDir(cache()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void freierPlatzIstDerDesCaches()
    {
        const Lauf laufwerk = fuehreAus(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("%S %b"), ziel()});
        const Lauf darunter = fuehreAus(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("%S %b"), cache()});
        QCOMPARE(laufwerk.code, 0);
        QCOMPARE(laufwerk.aus, darunter.aus);
        QVERIFY(!laufwerk.aus.startsWith("0 ") && !laufwerk.aus.endsWith(" 0\n"));
    }

    void aenderungenAbgelehnt_data()
    {
        QTest::addColumn<QString>("programm");
        QTest::addColumn<QStringList>("argumente");
        const QString d = QStringLiteral("<dok>");
        const QString z = QStringLiteral("<ziel>");
        const QString q = QStringLiteral("<quelle>");
        QTest::newRow("cp nach Belege") << "cp" << QStringList{q, z + QStringLiteral("/Belege/neu.pdf")};
        QTest::newRow("cp in die Wurzel") << "cp" << QStringList{q, z + QStringLiteral("/neu.pdf")};
        QTest::newRow("rm") << "rm" << QStringList{QStringLiteral("-f"), d};
        QTest::newRow("mv") << "mv" << QStringList{d, z + QStringLiteral("/Belege/2024/05/anders.pdf")};
        QTest::newRow("mv ins Eingang") << "mv" << QStringList{d, z + QStringLiteral("/Eingang/anders.pdf")};
        QTest::newRow("mkdir") << "mkdir" << QStringList{z + QStringLiteral("/Eingang/Ordner")};
        QTest::newRow("rmdir") << "rmdir" << QStringList{z + QStringLiteral("/Rechnungen")};
        QTest::newRow("rm -rf") << "rm" << QStringList{QStringLiteral("-rf"), z + QStringLiteral("/Belege")};
        QTest::newRow("chmod") << "chmod" << QStringList{QStringLiteral("644"), d};
        QTest::newRow("touch") << "touch" << QStringList{d};
        QTest::newRow("ln -s") << "ln" << QStringList{QStringLiteral("-s"), d, z + QStringLiteral("/Eingang/verweis")};
    }

    void aenderungenAbgelehnt()
    {
        QFETCH(QString, programm);
        QFETCH(QStringList, argumente);
        const QString quelle = lokaleDatei(QStringLiteral("neu.pdf"), "%PDF-1.4 x");
        for (QString &a : argumente)
            a.replace(QStringLiteral("<dok>"), dokument())
                .replace(QStringLiteral("<ziel>"), ziel())
                .replace(QStringLiteral("<quelle>"), quelle);
        const Lauf lauf = fuehreAus(programm, argumente);
        QVERIFY(!lauf.abgebrochen);
        QVERIFY(lauf.code != 0);
        QVERIFY2(lauf.fehler.contains("Operation not permitted"), lauf.fehler.constData());
        // Nothing lost, nothing added.
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {dokument()}).aus, QByteArray("%PDF-1.4 alt"));
        const Lauf alles = fuehreAus(QStringLiteral("find"), {ziel()});
        QCOMPARE(QString::fromUtf8(alles.aus).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 8);
        QCOMPARE(inbox(), QStringList());
    }

    void schreibenInsDokument()
    {
        const QString quelle = lokaleDatei(QStringLiteral("geaendert.pdf"), "%PDF-1.4 geaendert");
        const Lauf lauf = fuehreAus(QStringLiteral("cp"), {quelle, dokument()});
        QCOMPARE(lauf.code, 1);
        QVERIFY2(lauf.fehler.contains("Operation not permitted"), lauf.fehler.constData());
        const QStringList kopien = QDir(downloads()).entryList(QDir::Files);
        QCOMPARE(kopien.size(), 1);
        const QRegularExpression form(QStringLiteral("^quib Konfliktkopie .{6} 2024-05-02 Bäcker\\.pdf$"));
        QVERIFY2(form.match(kopien.first()).hasMatch(), qPrintable(kopien.first()));
        QCOMPARE(lies(downloads() + QLatin1Char('/') + kopien.first()), QByteArray("%PDF-1.4 geaendert"));
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {dokument()}).aus, QByteArray("%PDF-1.4 alt"));
    }
};

QTEST_GUILESS_MAIN(LaufwerkSchreibenTest)
#include "LaufwerkSchreibenTest.moc"
