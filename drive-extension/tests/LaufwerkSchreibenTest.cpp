// The drive on a real FUSE mount, write side: files copied into "Eingang"
// reach the inbox; every other change is refused and loses nothing.
#include "hilfen/Einhaengung.h"
#include "hilfen/KleinesDateisystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace quib;
using quib::test::Einhaengung;

class LaufwerkSchreibenTest : public QObject, public Einhaengung {
    Q_OBJECT

    QString dokument() const { return ziel() + QStringLiteral("/Belege/2024/05/2024-05-02 Bäcker.pdf"); }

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

    void zugriffWieDieRechte_data()
    {
        QTest::addColumn<QString>("pruefung");
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<int>("code");
        QTest::newRow("Dokument lesbar") << "-r" << "<dok>" << 0;
        QTest::newRow("Dokument nicht beschreibbar") << "-w" << "<dok>" << 1;
        QTest::newRow("Dokument nicht ausführbar") << "-x" << "<dok>" << 1;
        QTest::newRow("Ordner nicht beschreibbar") << "-w" << "<ziel>/Belege" << 1;
        QTest::newRow("Ordner betretbar") << "-x" << "<ziel>/Belege" << 0;
        QTest::newRow("Wurzel nicht beschreibbar") << "-w" << "<ziel>" << 1;
        QTest::newRow("Eingang beschreibbar") << "-w" << "<ziel>/Eingang" << 0;
    }

    void zugriffWieDieRechte()
    {
        // access(2) as editors and file managers ask it before they open;
        // root gets the same answers, as the drive refuses the change anyway.
        QFETCH(QString, pruefung);
        QFETCH(QString, pfad);
        QFETCH(int, code);
        pfad.replace(QStringLiteral("<dok>"), dokument()).replace(QStringLiteral("<ziel>"), ziel());
        const QString befehl = QStringLiteral("test %1 \"$1\"").arg(pruefung);
        const Lauf lauf = fuehreAus(QStringLiteral("sh"), {QStringLiteral("-c"), befehl, QStringLiteral("sh"), pfad});
        QCOMPARE(lauf.code, code);
        QVERIFY2(lauf.fehler.isEmpty(), lauf.fehler.constData());
    }

    void zugriffAufEntstehendeDatei()
    {
        // A file being written into "Eingang" may be written, and the
        // folder can be entered.
        const QString neu = ziel() + QStringLiteral("/Eingang/neu.pdf");
        const Lauf lauf = fuehreAus(QStringLiteral("sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("exec 3>\"$1\"; printf x >&3; test -w \"$1\" && cd \"$2\""),
                                     QStringLiteral("sh"), neu, ziel() + QStringLiteral("/Eingang")});
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.fehler.isEmpty(), lauf.fehler.constData());
        QTRY_VERIFY2(inbox().size() == 2 && inbox().at(1).endsWith(u"__neu.pdf"),
                     qPrintable(inbox().join(QLatin1Char('|'))));
    }

    void lesenUndSchreibenZeigtDasDokument()
    {
        // An editor opens read-write and reads what it opened; closing
        // without a change is no change.
        const Lauf lauf = fuehreAus(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat 0<>\"$1\""),
                                                          QStringLiteral("sh"), dokument()});
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.fehler.isEmpty(), lauf.fehler.constData());
        QCOMPARE(lauf.aus, QByteArray("%PDF-1.4 alt"));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList());
        QCOMPARE(portal->anfragen(QStringLiteral("belege/*/original")).size(), 1);
    }

    void schreibenOhneKuerzen_data()
    {
        QTest::addColumn<QStringList>("argumente");
        QTest::addColumn<bool>("ohneGroesse");
        QTest::addColumn<QByteArray>("kopie");
        const QStringList anhaengen{QStringLiteral("oflag=append"), QStringLiteral("conv=notrunc")};
        QTest::newRow("mitten hinein")
            << QStringList{QStringLiteral("bs=3"), QStringLiteral("seek=1"), QStringLiteral("conv=notrunc")} << false
            << QByteArray("%PDXYZ.4 alt");
        QTest::newRow("angehängt") << anhaengen << false << QByteArray("%PDF-1.4 altXYZ");
        // The kernel would place the append at the size it knows, here none.
        QTest::newRow("angehängt ohne Größe") << anhaengen << true << QByteArray("%PDF-1.4 altXYZ");
    }

    void schreibenOhneKuerzen()
    {
        // The change is refused at close and kept as a conflict copy: the
        // document's bytes with the change, not a file of zeros.
        QFETCH(QStringList, argumente);
        QFETCH(bool, ohneGroesse);
        QFETCH(QByteArray, kopie);
        if (ohneGroesse) {
            Testportal::Dokument d = portal->ablage(firma).value(0);
            d.groesse = -1;
            QVERIFY(portal->aendere(firma, d));
            QCOMPARE(sende("melde"), QByteArray("ok"));
        }
        const QString quelle = lokaleDatei(QStringLiteral("xyz"), "XYZ");
        argumente << QStringLiteral("if=") + quelle << QStringLiteral("of=") + dokument()
                  << QStringLiteral("status=none");
        const Lauf lauf = fuehreAus(QStringLiteral("dd"), argumente);
        QCOMPARE(lauf.code, 1);
        QVERIFY2(lauf.fehler.contains("Operation not permitted"), lauf.fehler.constData());
        const QStringList kopien = QDir(downloads()).entryList(QDir::Files);
        QCOMPARE(kopien.size(), 1);
        QCOMPARE(lies(downloads() + QLatin1Char('/') + kopien.first()), kopie);
        QCOMPARE(fuehreAus(QStringLiteral("cat"), {dokument()}).aus, QByteArray("%PDF-1.4 alt"));
    }

    void schliessenEinesDuplikatsBeendetNichts()
    {
        // Every close of a duplicate descriptor reaches the drive: the
        // shell closes one after each "printf >&3". The file arrives whole.
        const QString dort = ziel() + QStringLiteral("/Eingang/stueckweise.txt");
        const Lauf lauf = fuehreAus(QStringLiteral("sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("exec 3>\"$1\"; printf eins >&3; printf zwei >&3; "
                                                    "(printf drei) >&3; exec 3>&-"),
                                     QStringLiteral("sh"), dort});
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.fehler.isEmpty(), lauf.fehler.constData());
        QTRY_VERIFY2(inbox().size() == 2 && inbox().at(1).endsWith(u"__stueckweise.txt"),
                     qPrintable(inbox().join(QLatin1Char('|'))));
        QCOMPARE(lies(eingang() + QLatin1Char('/') + inbox().at(1)), QByteArray("einszweidrei"));
    }

    void fehlerBeimAblegenMeldetDasSchliessen()
    {
        // The inbox cannot take the file (its folder is a file here): the
        // writer's close says so, and nothing of it stays.
        QVERIFY(QDir().mkpath(QFileInfo(eingang()).path()));
        QFile versperrt(eingang());
        QVERIFY(versperrt.open(QIODevice::WriteOnly));
        versperrt.close();
        const QString quelle = lokaleDatei(QStringLiteral("verloren.pdf"), "%PDF-1.4 verloren");
        const QString dort = ziel() + QStringLiteral("/Eingang/verloren.pdf");
        const Lauf lauf = fuehreAus(QStringLiteral("cp"), {quelle, dort});
        QCOMPARE(lauf.code, 1);
        QVERIFY2(lauf.fehler.contains("close"), lauf.fehler.constData());
        QTRY_COMPARE(fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Eingang")}).aus, QByteArray());
        QTRY_COMPARE(QDir(cache()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(QFileInfo(eingang()).isFile());

        // Once the inbox is usable again, the same copy goes through.
        QVERIFY(QFile::remove(eingang()));
        QCOMPARE(fuehreAus(QStringLiteral("cp"), {quelle, dort}).code, 0);
        QTRY_VERIFY2(inbox().size() == 2 && inbox().at(1).endsWith(u"__verloren.pdf"),
                     qPrintable(inbox().join(QLatin1Char('|'))));
    }

    void resteEinesAbgebrochenenAblegensGehen()
    {
        // A drive that ended between a writer's close and the release left
        // its readied copy in the inbox under a hidden name.
        QVERIFY(stoppe());
        QVERIFY(QDir().mkpath(eingang()));
        const QString rest = eingang() + QStringLiteral("/.quib-schreiben-AbC123");
        QCOMPARE(lokaleDatei(QStringLiteral("rest"), "halb"), ordner->filePath(QStringLiteral("rest")));
        QVERIFY(QFile::copy(ordner->filePath(QStringLiteral("rest")), rest));
        QVERIFY(starte());
        QVERIFY(!QFileInfo::exists(rest));
        QCOMPARE(inbox(), QStringList());
    }

    void zerlegteNamenBleibenWieGegeben_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("abgelegt");
        const QString zerlegt = QStringLiteral("u\u0308");
        QTest::newRow("kurz") << QStringLiteral("Mu\u0308ller.pdf") << QStringLiteral("Mu\u0308ller.pdf");
        // Cut so the whole name (36 + 2 + name) keeps to 255 bytes.
        QTest::newRow("lang") << zerlegt.repeated(100) + QStringLiteral(".pdf")
                              << zerlegt.repeated(71) + QStringLiteral(".pdf");
    }

    void zerlegteNamenBleibenWieGegeben()
    {
        // The name a file is dropped under is the name it is uploaded under,
        // byte for byte.
        QFETCH(QString, name);
        QFETCH(QString, abgelegt);
        const QString quelle = lokaleDatei(QStringLiteral("quelle.pdf"), "%PDF-1.4 quelle");
        const Lauf lauf = fuehreAus(QStringLiteral("cp"), {quelle, ziel() + QStringLiteral("/Eingang/") + name});
        QCOMPARE(lauf.code, 0);
        // Until the release the inbox holds a hidden copy instead.
        QTRY_VERIFY2(inbox().size() == 2 && !inbox().at(1).startsWith(QLatin1Char('.')),
                     qPrintable(inbox().join(QLatin1Char('|'))));
        const QByteArray datei = QFile::encodeName(inbox().at(1));
        QVERIFY(datei.size() <= 255);
        QCOMPARE(datei.mid(36), "__" + abgelegt.toUtf8());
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
