// The pipeline's intake: which files are candidates, the scan, the checks,
// the working copy, the back-off while a file is not ready, local refusals
// and local duplicates. Real folders, a real queue file, an injected clock.
#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Dateiinhalt.h"
#include "hilfen/KleinesDateisystem.h"

#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace quib;
using quib::test::lies;

namespace {

const QString uuid = QStringLiteral("0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B");

// Holds an exclusive lock on a file, as a program still writing it does.
struct Schreibsperre {
    explicit Schreibsperre(const QString &pfad)
        : fd(::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            qFatal("cannot lock %s", qPrintable(pfad));
    }
    ~Schreibsperre() { ::close(fd); }
    int fd;
};

// A file sorted after every other ("zz.pdf") whose row waits and is not due:
// the scan reads its clock for it once it has sampled the files before it,
// and leaves it alone. Tests act at that moment through `beimUhrLesen`.
void spaeteZeile(AblaufUmgebung &u)
{
    const QString pfad = u.lege("zz.pdf", AblaufUmgebung::pdf("zz"));
    const std::optional<qint64> id = u.schlange->neu("7", pfad, "zz.pdf", *Stand::von(pfad), u.zeit);
    QVERIFY(id);
    u.schlange->setze(*id, Zustand::wartetAufFertig, std::nullopt, u.zeit + 100'000, 0, std::nullopt, u.zeit);
}

// `tat` on the `n`-th reading of the clock only.
std::function<void()> beimLesen(int n, std::function<void()> tat)
{
    auto gelesen = std::make_shared<int>(0);
    return [n, tat = std::move(tat), gelesen] {
        if (++*gelesen == n)
            tat();
    };
}

void setzeZeit(const QString &pfad, qint64 sekunden)
{
    const struct timeval zeiten[2] = {{sekunden, 0}, {sekunden, 0}};
    QCOMPARE(::utimes(QFile::encodeName(pfad).constData(), zeiten), 0);
}

} // namespace

class AblaufSichtenTest : public QObject {
    Q_OBJECT

private slots:
    void kandidaten_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("genommen");

        QTest::newRow("PDF") << "Rechnung.pdf" << "datei" << true;
        QTest::newRow("tief") << "Unter/Tiefer/Beleg.jpg" << "datei" << true;
        QTest::newRow("unbekannte Endung") << "Bericht.docx" << "datei" << true;
        QTest::newRow("versteckt") << ".DS_Store" << "datei" << false;
        QTest::newRow("Kennung") << ".quib" << "datei" << false;
        QTest::newRow("versteckter Ordner") << ".cache/a.pdf" << "datei" << false;
        QTest::newRow("Office-Sperre") << "~$Angebot.pdf" << "datei" << false;
        QTest::newRow("Thumbs.db") << "Thumbs.db" << "datei" << false;
        QTest::newRow("desktop.ini") << "Unter/DESKTOP.INI" << "datei" << false;
        QTest::newRow("Download") << "Rechnung.pdf.crdownload" << "datei" << false;
        QTest::newRow("part groß") << "Rechnung.PART" << "datei" << false;
        QTest::newRow("tmp") << "x.tmp" << "datei" << false;
        QTest::newRow("Hochgeladen") << "Hochgeladen/2024-05/a.pdf" << "datei" << false;
        QTest::newRow("Schon vorhanden") << "Schon vorhanden/b.pdf" << "datei" << false;
        QTest::newRow("Nicht angenommen") << "Nicht angenommen/c.pdf" << "datei" << false;
        QTest::newRow("Hochgeladen tiefer") << "Unter/Hochgeladen/d.pdf" << "datei" << true;
        QTest::newRow("hochgeladen klein") << "hochgeladen/e.pdf" << "datei" << true;
        QTest::newRow("Link auf Datei") << "Link.pdf" << "link" << false;
        QTest::newRow("Link auf Ordner") << "Verweis/f.pdf" << "linkOrdner" << false;
        QTest::newRow("FIFO") << "Rohr.pdf" << "fifo" << false;
        QTest::newRow("Socket") << "Dose.pdf" << "socket" << false;
    }

    void kandidaten()
    {
        QFETCH(QString, pfad);
        QFETCH(QString, art);
        QFETCH(bool, genommen);

        AblaufUmgebung u;
        const QString ziel = u.upload + u'/' + pfad;
        const QString draussen = u.lege("../draussen/f.pdf", AblaufUmgebung::pdf("f"));
        QDir().mkpath(QFileInfo(ziel).path());
        std::unique_ptr<QLocalServer> dose;
        if (art == "datei") {
            u.lege(pfad, AblaufUmgebung::pdf("x"));
        } else if (art == "link") {
            QVERIFY(QFile::link(draussen, ziel));
        } else if (art == "linkOrdner") {
            QVERIFY(QDir().rmdir(QFileInfo(ziel).path()));
            QVERIFY(QFile::link(QFileInfo(draussen).path(), QFileInfo(ziel).path()));
        } else if (art == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(ziel).constData(), 0600), 0);
        } else if (art == "socket") {
            dose = std::make_unique<QLocalServer>();
            dose->setSocketOptions(QLocalServer::UserAccessOption);
            QVERIFY(dose->listen(ziel));
        }

        QCOMPARE(u.ablauf->kandidaten(u.firma), genommen ? QStringList{ziel} : QStringList{});

        // Nor does a scan take it (and it does not hang on a FIFO).
        u.sichte();
        QCOMPARE(u.alleZeilen().size(), genommen ? 1 : 0);
    }

    // Walking the source and sampling its files is file work for the
    // pipeline's pool: the scan asks the clock there, not on the event loop.
    void sichteWandertAufDemPool()
    {
        AblaufUmgebung u;
        QByteArray halb = AblaufUmgebung::pdf("halb");
        halb.chop(7); // incomplete: its row waits
        const QString pfad = u.lege("Halb.pdf", halb);
        u.sichte();
        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::wartetAufFertig);

        QList<QThread *> faeden;
        u.ablauf = std::make_unique<Ablauf>(
            u.schlange, u.portal, u.arbeit, qint64(20 * 1024 * 1024),
            [&] {
                faeden.append(QThread::currentThread());
                return u.zeit; // before the row is due: the walk is all the scan does
            },
            [](const QString &) { return std::optional<QString>(); }, [](const Meldung &) {});
        test::warte(u.ablauf->sichte(u.firma, 0));

        QVERIFY(!faeden.isEmpty());
        for (QThread *faden : faeden)
            QVERIFY(faden != QThread::currentThread());
        QCOMPARE(u.zeileFuer(pfad)->versuche, 1);
    }

    void kandidatenSortiert()
    {
        AblaufUmgebung u;
        for (const QString name : {"b.pdf", "A/z.pdf", "a.pdf", "B.pdf", "A.pdf"})
            u.lege(name, AblaufUmgebung::pdf(name.toUtf8()));
        QCOMPARE(u.ablauf->kandidaten(u.firma),
                 (QStringList{u.upload + "/A.pdf", u.upload + "/A/z.pdf", u.upload + "/B.pdf", u.upload + "/a.pdf",
                              u.upload + "/b.pdf"}));
    }

    void anzeigename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("anzeige");

        QTest::newRow("Eingang") << uuid + "__Scan.pdf" << "Scan.pdf";
        QTest::newRow("klein geschrieben") << uuid.toLower() + "__Scan.pdf" << "Scan.pdf";
        QTest::newRow("weitere Trenner") << uuid + "__a__b.pdf" << "a__b.pdf";
        QTest::newRow("kein UUID") << "Rechnung__Mai.pdf" << "Rechnung__Mai.pdf";
        QTest::newRow("geschweift") << "{" + uuid + "}__Scan.pdf" << "{" + uuid + "}__Scan.pdf";
        QTest::newRow("nur UUID") << uuid + ".pdf" << uuid + ".pdf";
        QTest::newRow("UUID ohne Bindestriche") << QString(uuid).remove(u'-') + "__x.pdf"
                                                << QString(uuid).remove(u'-') + "__x.pdf";
        QTest::newRow("gewöhnlich") << "Rechnung.pdf" << "Rechnung.pdf";
    }

    void anzeigename()
    {
        QFETCH(QString, name);
        QFETCH(QString, anzeige);
        QCOMPARE(Ablauf::anzeigename(name), anzeige);
    }

    // The whole intake of one PDF: row, private copy, hash, within one scan.
    void pdfWirdBereit()
    {
        AblaufUmgebung u;
        const QByteArray inhalt = AblaufUmgebung::pdf("Mai");
        const QString pfad = u.lege("Rechnung Mai.pdf", inhalt);

        u.sichte();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QVERIFY(zeile);
        QCOMPARE(zeile->zustand, Zustand::bereit);
        QCOMPARE(zeile->mandant, u.firma.mandant);
        QCOMPARE(zeile->name, QStringLiteral("Rechnung Mai.pdf"));
        QCOMPARE(zeile->hash, AblaufUmgebung::sha256(inhalt));
        QCOMPARE(zeile->groesse, inhalt.size());
        QCOMPARE(zeile->gesehen, u.zeit);
        QCOMPARE(zeile->versuche, 0);
        QVERIFY(!zeile->fehler);
        QVERIFY(zeile->kopie);
        const QFileInfo kopie(*zeile->kopie);
        QCOMPARE(kopie.path(), u.arbeit + "/7");
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(kopie.fileName())
                    .hasMatch());
        QCOMPARE(lies(*zeile->kopie), inhalt);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(*zeile->kopie).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0400u);
        QCOMPARE(lies(pfad), inhalt); // the original is not touched before the upload
        QVERIFY(u.meldungen.isEmpty());

        // A second scan leaves the row alone.
        u.sichte();
        QCOMPARE(u.alleZeilen().size(), 1);
        QCOMPARE(u.arbeitskopien().size(), 1);
    }

    // The scan's wait is shared and other calls are answered meanwhile.
    void kandidatenWaehrendSichteWartet()
    {
        AblaufUmgebung u;
        const QString a = u.lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = u.lege("b.pdf", AblaufUmgebung::pdf("b"));

        QCoro::Task<void> scan = u.ablauf->sichte(u.firma, 0.001);
        QCOMPARE(u.ablauf->kandidaten(u.firma), (QStringList{a, b}));
        QCOMPARE(u.alleZeilen().size(), 0); // still waiting: nothing taken yet

        test::warte(std::move(scan));
        QCOMPARE(u.zeileFuer(a)->zustand, Zustand::bereit);
        QCOMPARE(u.zeileFuer(b)->zustand, Zustand::bereit);
    }

    void veraendertWaehrendDesWartens()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Scan.pdf", AblaufUmgebung::pdf("1"));
        spaeteZeile(u);
        // The scanner still writes once the scan has sampled the file.
        u.beimUhrLesen = beimLesen(1, [&] { u.lege("Scan.pdf", AblaufUmgebung::pdf("1", 5000)); });
        u.sichte();
        u.beimUhrLesen = nullptr;

        std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::wartetAufFertig);
        QCOMPARE(zeile->versuche, 1);
        QCOMPARE(zeile->naechsterVersuch, u.zeit + 5);
        QVERIFY(!zeile->kopie);

        // Not due yet: nothing happens.
        u.zeit += 4;
        u.sichte();
        QCOMPARE(u.zeileFuer(pfad)->versuche, 1);

        u.zeit += 1;
        u.sichte();
        zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::bereit);
        QCOMPARE(zeile->groesse, 5000);
        QCOMPARE(zeile->versuche, 0);
        QCOMPARE(u.alleZeilen().size(), 2); // with the one of zz.pdf
    }

    // A writer holding the file: waits of 5, 15, 60, then 300 s; after more
    // than a day since first seen the file is given up.
    void gesperrtBisZumAufgeben()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Scan.pdf", AblaufUmgebung::pdf("scan"));
        Schreibsperre sperre(pfad);

        u.sichte();
        const double gesehen = u.zeit;
        double vorher = u.zeit;
        int versuche = 1;
        for (const double warte : {5.0, 15.0, 60.0, 300.0, 300.0}) {
            const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
            QCOMPARE(zeile->zustand, Zustand::wartetAufFertig);
            QCOMPARE(zeile->versuche, versuche);
            QCOMPARE(zeile->naechsterVersuch, vorher + warte);
            QCOMPARE(zeile->gesehen, gesehen);
            u.zeit = zeile->naechsterVersuch;
            vorher = u.zeit;
            u.sichte();
            ++versuche;
        }

        // Exactly one day is not enough.
        u.zeit = gesehen + 86400;
        u.sichte();
        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::wartetAufFertig);
        QVERIFY(u.meldungen.isEmpty());

        u.zeit = u.zeileFuer(pfad)->naechsterVersuch;
        QVERIFY(u.zeit > gesehen + 86400);
        u.sichte();
        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::abgelehnt);
        QCOMPARE(zeile->fehler, QStringLiteral("D-1003"));
        QVERIFY(!QFileInfo::exists(pfad));
        QCOMPARE(u.dateienIn("Nicht angenommen"), QStringList{"Scan.pdf"});
        QCOMPARE(u.meldungen.size(), 1);
        QCOMPARE(u.meldungen.first().nummer, Fehlernummer::d1003);
        QCOMPARE(u.meldungen.first().datei, QStringLiteral("Scan.pdf"));
        QCOMPARE(u.meldungen.first().text, Fehlernummer(Fehlernummer::d1003).text("Scan.pdf"));
        QVERIFY(u.arbeitskopien().isEmpty());
    }

    // The kind is judged only once the file is ready: a document a program
    // still holds waits like any other, and is refused when it is free.
    void falscheArtWartetAufDieSperre()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Bericht.docx", QByteArray(2000, 'w'));
        {
            Schreibsperre sperre(pfad);
            u.sichte();
            const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
            QCOMPARE(zeile->zustand, Zustand::wartetAufFertig);
            QCOMPARE(zeile->naechsterVersuch, u.zeit + 5);
            QVERIFY(!zeile->fehler);
            QVERIFY(QFileInfo::exists(pfad));
            QVERIFY(u.meldungen.isEmpty());
        }
        u.zeit += 5;
        u.sichte();
        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::abgelehnt);
        QCOMPARE(zeile->fehler, QStringLiteral("D-2001"));
        QCOMPARE(u.dateienIn("Nicht angenommen"), QStringList{"Bericht.docx"});
    }

    void unvollstaendigWartet()
    {
        AblaufUmgebung u;
        QByteArray halb = AblaufUmgebung::pdf("halb");
        halb.chop(7); // no end marker yet
        const QString pfad = u.lege("Halb.pdf", halb);

        u.sichte();

        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::wartetAufFertig);
        QCOMPARE(u.zeileFuer(pfad)->naechsterVersuch, u.zeit + 5);
        QVERIFY(u.arbeitskopien().isEmpty());
        QVERIFY(u.meldungen.isEmpty());
    }

    void abgelehntVorOrt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("groesse");
        QTest::addColumn<QString>("code");

        const qint64 grenze = 20 * 1024 * 1024;
        QTest::newRow("genau 20 MiB") << "Gross.pdf" << grenze << "";
        QTest::newRow("ein Byte mehr") << "Gross.pdf" << grenze + 1 << "D-2002";
        QTest::newRow("Word") << "Bericht.docx" << qint64(2000) << "D-2001";
        QTest::newRow("ohne Endung") << "Scan" << qint64(2000) << "D-2001";
        QTest::newRow("Eingang, falsche Art") << uuid + "__Bericht.docx" << qint64(2000) << "D-2001";
    }

    void abgelehntVorOrt()
    {
        QFETCH(QString, name);
        QFETCH(qint64, groesse);
        QFETCH(QString, code);

        AblaufUmgebung u;
        const QString pfad = u.lege("Unter/" + name, AblaufUmgebung::pdf("gross", groesse));

        u.sichte();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QVERIFY(zeile);
        if (code.isEmpty()) {
            QCOMPARE(zeile->zustand, Zustand::bereit);
            QVERIFY(u.meldungen.isEmpty());
            return;
        }
        QCOMPARE(zeile->zustand, Zustand::abgelehnt);
        QCOMPARE(zeile->fehler, code);
        QVERIFY(!zeile->kopie);
        QVERIFY(u.arbeitskopien().isEmpty());
        QCOMPARE(u.dateienIn("Nicht angenommen"), QStringList{name});
        QCOMPARE(u.meldungen.size(), 1);
        const Meldung &m = u.meldungen.first();
        QCOMPARE(m.nummer.rawValue(), code);
        // These messages name the file as it lies in the folder.
        QCOMPARE(m.datei, name);
        QCOMPARE(m.text, m.nummer.text(name));

        // The refused file is not taken again.
        u.sichte();
        QCOMPARE(u.alleZeilen().size(), 1);
    }

    void eingangsnameOhneUuid()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege(uuid + "__Scan.pdf", AblaufUmgebung::pdf("scan"));
        u.sichte();
        QCOMPARE(u.zeileFuer(pfad)->name, QStringLiteral("Scan.pdf"));
        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::bereit);
    }

    // Same content under a second name once the first was delivered: a
    // duplicate without asking the portal (this pipeline has none).
    void lokaleDublette()
    {
        AblaufUmgebung u;
        const QByteArray inhalt = AblaufUmgebung::pdf("einmal");
        const QString erste = u.lege("Rechnung.pdf", inhalt);
        u.sichte();
        u.schlange->merkeHash(u.firma.mandant, AblaufUmgebung::sha256(inhalt));

        const QString zweite = u.lege("Rechnung Kopie.pdf", inhalt);
        u.sichte();

        const std::optional<Eintrag> zeile = u.zeileFuer(zweite);
        QCOMPARE(zeile->zustand, Zustand::dublette);
        QVERIFY(!zeile->fehler);
        QVERIFY(!zeile->kopie);
        QVERIFY(!zeile->belegID);
        QCOMPARE(u.dateienIn("Schon vorhanden"), QStringList{"Rechnung Kopie.pdf"});
        QVERIFY(QFileInfo::exists(erste));
        QCOMPARE(u.arbeitskopien().size(), 1); // only the first row's
        QVERIFY(u.meldungen.isEmpty());
    }

    void quelleFalsch_data()
    {
        QTest::addColumn<QString>("kennung");
        QTest::newRow("fehlt") << "";
        QTest::newRow("fremd") << "8";
    }

    void quelleFalsch()
    {
        QFETCH(QString, kennung);
        AblaufUmgebung u;
        u.lege("Rechnung.pdf", AblaufUmgebung::pdf("r"));
        QVERIFY(QFile::remove(u.upload + "/.quib"));
        if (!kennung.isEmpty())
            u.lege(".quib", kennung.toUtf8());

        u.sichte();
        u.sichte();

        QVERIFY(u.alleZeilen().isEmpty());
        QCOMPARE(u.meldungen.size(), 2); // one per scan
        for (const Meldung &m : u.meldungen) {
            QCOMPARE(m.nummer, Fehlernummer::d4005);
            QCOMPARE(m.text, Fehlernummer(Fehlernummer::d4005).text({}, "Muster GmbH"));
            QVERIFY(!m.datei);
        }
    }

    void quelleFehlt()
    {
        AblaufUmgebung u;
        QVERIFY(QDir(u.upload).removeRecursively());
        u.sichte();
        QCOMPARE(u.meldungen.size(), 1);
        QCOMPARE(u.meldungen.first().nummer, Fehlernummer::d1004);
        QCOMPARE(u.meldungen.first().text, Fehlernummer(Fehlernummer::d1004).text());
        QVERIFY(!u.meldungen.first().datei);
    }

    void verschwindetVorDerAufnahme()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Weg.pdf", AblaufUmgebung::pdf("weg"));
        spaeteZeile(u);
        u.beimUhrLesen = beimLesen(1, [&] { QFile::remove(pfad); });
        u.sichte();
        QVERIFY(!QFileInfo::exists(pfad));
        QVERIFY(!u.zeileFuer(pfad));
        QCOMPARE(u.alleZeilen().size(), 1);
    }

    // The file goes while its row waits: no candidate, the row untouched; it
    // goes between the scan and the intake: the row goes too.
    void verschwindetMitZeile()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Weg.pdf", AblaufUmgebung::pdf("weg"));
        {
            Schreibsperre sperre(pfad);
            u.sichte();
        }
        const Eintrag wartend = *u.zeileFuer(pfad);
        const QByteArray inhalt = lies(pfad);

        QVERIFY(QFile::remove(pfad));
        u.zeit += 10;
        u.sichte();
        QCOMPARE(u.zeileFuer(pfad), wartend);

        u.lege("Weg.pdf", inhalt);
        // The clock is read for Weg.pdf's row, then for zz.pdf's after
        // Weg.pdf was sampled: the file goes just then.
        spaeteZeile(u);
        u.beimUhrLesen = beimLesen(2, [&] { QFile::remove(pfad); });
        u.sichte();
        u.beimUhrLesen = nullptr;
        QVERIFY(!QFileInfo::exists(pfad));
        QVERIFY(!u.zeileFuer(pfad));
    }

    // The model may delete a waiting row while the scan waits: the intake
    // then leaves no working copy behind.
    void zeileWaehrendDerAufnahmeGeloescht()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Scan.pdf", AblaufUmgebung::pdf("scan"));
        {
            Schreibsperre sperre(pfad);
            u.sichte();
        }
        u.zeit += 5;
        spaeteZeile(u);
        const qint64 id = u.zeileFuer(pfad)->id;
        u.beimUhrLesen = beimLesen(2, [&] { u.schlange->entferne(id); });
        u.sichte();

        QVERIFY(!u.zeileFuer(pfad));
        QCOMPARE(u.alleZeilen().size(), 1);
        QVERIFY(u.arbeitskopien().isEmpty());
        QVERIFY(QFileInfo::exists(pfad));
    }

    // A file replaced by a link or a FIFO between the scan and the intake is
    // neither followed nor read.
    void ersetztVorDerAufnahme_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("Link") << false;
        QTest::newRow("FIFO") << true;
    }

    void ersetztVorDerAufnahme()
    {
        QFETCH(bool, fifo);
        AblaufUmgebung u;
        const QString pfad = u.lege("Beleg.pdf", AblaufUmgebung::pdf("echt"));
        const QString fremd = u.lege("../fremd.pdf", AblaufUmgebung::pdf("fremd"));
        spaeteZeile(u);
        bool ersetzt = false;
        u.beimUhrLesen = beimLesen(1, [&] {
            QFile::remove(pfad);
            ersetzt = fifo ? ::mkfifo(QFile::encodeName(pfad).constData(), 0600) == 0 : QFile::link(fremd, pfad);
        });
        u.sichte();
        QVERIFY(ersetzt);
        QVERIFY(!u.zeileFuer(pfad));
        QCOMPARE(u.alleZeilen().size(), 1);
        QVERIFY(u.arbeitskopien().isEmpty());
    }

    // A finished row for the same path, size and time keeps the file out;
    // another time brings it back in.
    void erledigtBleibtDraussen()
    {
        AblaufUmgebung u;
        const QString pfad = u.lege("Alt.pdf", AblaufUmgebung::pdf("alt"));
        setzeZeit(pfad, 1'700'000'000);
        const Stand stand = *Stand::von(pfad);
        const std::optional<qint64> id = u.schlange->neu("7", pfad, "Alt.pdf", stand, u.zeit);
        QVERIFY(id);
        u.schlange->setze(*id, Zustand::hochgeladen, QStringLiteral("D-1002"), 0, 0, 11, u.zeit);

        u.sichte();
        QCOMPARE(u.alleZeilen().size(), 1);

        setzeZeit(pfad, 1'700'000'001);
        u.sichte();
        QCOMPARE(u.alleZeilen().size(), 2);
        QCOMPARE(u.alleZeilen().first().zustand, Zustand::bereit);
    }

    void leereDateiWirdUebergangen()
    {
        AblaufUmgebung u;
        u.lege("Leer.pdf", {});
        u.sichte();
        QVERIFY(u.alleZeilen().isEmpty());
    }

    void namen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Anführungszeichen") << "Rechnung \"Mai\".pdf";
        QTest::newRow("Zeilenumbruch") << "Zeile eins\nZeile zwei.pdf";
        QTest::newRow("NFD") << QString::fromUtf8("Ba\xcc\x88" "ckerei Mu\xcc\x88ller.pdf");
        QTest::newRow("255 Bytes") << QStringLiteral("r").repeated(251) + ".pdf";
    }

    void namen()
    {
        QFETCH(QString, name);
        AblaufUmgebung u;
        const QString pfad = u.lege(name, AblaufUmgebung::pdf("n"));
        u.sichte();
        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QVERIFY(zeile);
        QCOMPARE(zeile->zustand, Zustand::bereit);
        QCOMPARE(zeile->name.toUtf8(), name.toUtf8()); // byte for byte, not normalised
    }

    void arbeitskopieNichtMoeglich()
    {
        AblaufUmgebung u;
        QDir().mkpath(QFileInfo(u.arbeit).path());
        QFile sperrt(u.arbeit);
        QVERIFY(sperrt.open(QIODevice::WriteOnly)); // a file where the folder should be
        sperrt.close();
        const QString pfad = u.lege(uuid + "__Scan.pdf", AblaufUmgebung::pdf("s"));

        u.sichte();

        QCOMPARE(u.meldungen.size(), 1);
        QCOMPARE(u.meldungen.first().nummer, Fehlernummer::d1001);
        QCOMPARE(u.meldungen.first().datei, QStringLiteral("Scan.pdf")); // the display name
        QCOMPARE(u.meldungen.first().text, Fehlernummer(Fehlernummer::d1001).text("Scan.pdf"));
        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::wartetAufFertig);
        QCOMPARE(zeile->versuche, 1);
        QCOMPARE(zeile->naechsterVersuch, u.zeit + 5);
        QVERIFY(QFileInfo::exists(pfad));
    }

    // A full disk: "D-1005", no half copy left, the original untouched, and
    // the file is tried again later.
    void plattenVoll()
    {
        AblaufUmgebung u;
        QDir().mkpath(u.arbeit);
        KleinesDateisystem klein(u.arbeit, 64 * 1024);
        if (!klein.da())
            QSKIP("needs root to mount a small file system");
        const QByteArray inhalt = AblaufUmgebung::pdf("gross", 300'000);
        const QString pfad = u.lege("Gross.pdf", inhalt);

        u.sichte();

        QCOMPARE(u.meldungen.size(), 1);
        QCOMPARE(u.meldungen.first().nummer, Fehlernummer::d1005);
        QCOMPARE(u.meldungen.first().datei, QStringLiteral("Gross.pdf"));
        QVERIFY(u.arbeitskopien().isEmpty());
        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::wartetAufFertig);
        QCOMPARE(lies(pfad), inhalt);
    }
};

QTEST_GUILESS_MAIN(AblaufSichtenTest)
#include "AblaufSichtenTest.moc"
