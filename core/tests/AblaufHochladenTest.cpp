// The pipeline's uploads: batches, the portal's answer per file and the
// filing of originals. Against the test portal over loopback.
#include "hilfen/AblaufPortal.h"
#include "hilfen/AblaufUmgebung.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <chrono>

using namespace quib;
using namespace std::chrono_literals;

namespace {

// Used as the prefix of an incoming name. "<uuid>__Scan.pdf" travels and is recorded as
// "Scan.pdf".
const QString uuid = QStringLiteral("0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B");

} // namespace

// Each slot lays files into the upload folder, scans and uploads, then checks rows, the portal's
// store or requests, and the outcome folders ("Hochgeladen/<month>", "Schon vorhanden", "Nicht
// angenommen").
class AblaufHochladenTest : public QObject {
    Q_OBJECT

private slots:
    // The whole road of one PDF, from the "Upload" folder to the portal's
    // filing and the month folder of "Hochgeladen".
    void ganzerWeg()
    {
        AblaufMitPortal m;
        AblaufUmgebung &u = *m.u;
        // Setting the clock to a fixed moment, in seconds, makes the month folder checked below
        // predictable.
        u.zeit = QDateTime(QDate(2023, 1, 15), QTime(12, 0)).toMSecsSinceEpoch() / 1000.0;
        const QByteArray inhalt = AblaufUmgebung::pdf("Januar");
        const QString pfad = u.lege("Rechnung Januar.pdf", inhalt);

        u.sichte();
        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::bereit);
        // The copy path is saved now, because the row loses it once the upload succeeds.
        const QString kopie = *u.zeileFuer(pfad)->kopie;
        u.ladeHoch();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::hochgeladen);
        QVERIFY(!zeile->fehler);
        QVERIFY(!zeile->kopie);
        QVERIFY(!QFileInfo::exists(kopie));
        // After acceptance, the content's SHA-256 is recorded as known under "7".
        QVERIFY(u.schlange->hashBekannt("7", AblaufUmgebung::sha256(inhalt)));
        QVERIFY(!QFileInfo::exists(pfad));
        QCOMPARE(u.dateienIn("Hochgeladen/2023-01"), QStringList{"Rechnung Januar.pdf"});
        QCOMPARE(AblaufUmgebung::lies(u.upload + "/Hochgeladen/2023-01/Rechnung Januar.pdf"), inhalt);
        QVERIFY(u.meldungen.isEmpty());

        // The portal's store holds the one document with the same bytes and name. The row keeps
        // the portal's id.
        const QList<Testportal::Dokument> ablage = m.portal.ablage(0);
        QCOMPARE(ablage.size(), 1);
        QCOMPARE(ablage.first().inhalt, inhalt);
        QCOMPARE(ablage.first().name, QStringLiteral("Rechnung Januar.pdf"));
        QCOMPARE(zeile->belegID, ablage.first().id);
        const Testportal::Anfrage anfrage = m.portal.anfragen("belege").first();
        // The file is the last part of the request and is sent as application/pdf.
        QCOMPARE(anfrage.teile.last().inhaltstyp, QByteArray("application/pdf"));

        // Nothing is left to send, and the filed original is no candidate.
        u.sichte();
        u.ladeHoch();
        // The second round sends nothing, so stapel still lists only the first request. The filed
        // original gets no second row.
        QCOMPARE(m.stapel(), QList<int>{1});
        QCOMPARE(u.alleZeilen().size(), 1);
    }

    // At most 20 files and 40 MiB per request, against the real portal.
    void stapel_data()
    {
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<qsizetype>("groesse");
        QTest::addColumn<QList<int>>("stapel");

        // 25 files split at the 20-file limit into 20 and 5.
        QTest::newRow("25 kleine") << 25 << qsizetype(2000) << QList<int>{20, 5};
        // Two files of 15 MiB make 30 MiB. A third would make 45 MiB, over 40, so it goes alone.
        QTest::newRow("drei zu 15 MiB") << 3 << qsizetype(15 * 1024 * 1024) << QList<int>{2, 1};
    }

    void stapel()
    {
        QFETCH(int, anzahl);
        QFETCH(qsizetype, groesse);
        QFETCH(QList<int>, stapel);

        AblaufMitPortal m;
        for (int i = 0; i < anzahl; ++i) {
            // Names are zero-padded to two digits, as in "Beleg 07.pdf".
            const QString name = QStringLiteral("Beleg %1.pdf").arg(i, 2, 10, QLatin1Char('0'));
            // The second argument gives the PDF's size in bytes.
            m.u->lege(name, AblaufUmgebung::pdf(name.toUtf8(), groesse));
        }
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.stapel(), stapel);
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()).size(), anzahl);
        QCOMPARE(m.u->alleZeilen().size(), anzahl);
        for (const Eintrag &zeile : m.u->alleZeilen())
            QCOMPARE(zeile.zustand, Zustand::hochgeladen);
    }

    // Batches by the rows' recorded sizes: a row that does not fit waits for
    // the next batch while later rows that fit still join; the first row of
    // a batch joins whatever its size.
    void stapelNachGroesse_data()
    {
        QTest::addColumn<QList<int>>("mib"); // recorded size per row a.pdf, b.pdf, ...
        QTest::addColumn<QStringList>("stapel");

        // The 45 MiB file goes first and alone. b does not fit after it and goes in the next
        // request.
        QTest::newRow("erste über 40 MiB") << QList<int>{45, 1} << QStringList{"a.pdf", "b.pdf"};
        QTest::newRow("große nach großer") << QList<int>{41, 41} << QStringList{"a.pdf", "b.pdf"};
        // 20 + 20 MiB is exactly 40 and still fits. c would exceed the limit and goes next.
        QTest::newRow("genau 40 MiB") << QList<int>{20, 20, 1} << QStringList{"a.pdf b.pdf", "c.pdf"};
        // a takes 30. b (45) does not fit, c (35) does, d (55) does not. The next batch is b + d =
        // 35 MiB.
        QTest::newRow("spätere Zeile passt noch") << QList<int>{30, 15, 5, 20}
                                                  << QStringList{"a.pdf c.pdf", "b.pdf d.pdf"};
    }

    void stapelNachGroesse()
    {
        QFETCH(QList<int>, mib);
        QFETCH(QStringList, stapel);

        auto skript = std::make_shared<SkriptPortal>();
        AblaufUmgebung u(skript);
        for (qsizetype i = 0; i < mib.size(); ++i) {
            const QString name = QChar(char16_t(u'a' + i)) + QStringLiteral(".pdf");
            const QString pfad = u.lege(name, AblaufUmgebung::pdf(name.toUtf8()));
            // Each file is scanned as soon as it is laid, so each gets its own row before its size
            // is rewritten.
            u.sichte();
            const Eintrag zeile = *u.zeileFuer(pfad);
            // Replaces the recorded size with the table's MiB value and keeps the recorded
            // modification time. Batching follows this recorded size, not the file's real bytes.
            const Stand gross{qint64(mib[i]) * 1024 * 1024, zeile.geaendert};
            // Writes the row back as ready with its copy, hash and the invented size.
            u.schlange->bereit(zeile.id, *zeile.kopie, *zeile.hash, gross, u.zeit);
        }
        QStringList gesendet;
        // Records each request as its file names joined by spaces.
        skript->antworte = [&](const QList<Uploaddatei> &dateien) {
            QStringList namen;
            for (const Uploaddatei &d : dateien)
                namen << d.name;
            gesendet << namen.join(u' ');
            return SkriptPortal::alleAngenommen(dateien);
        };

        u.ladeHoch();

        QCOMPARE(gesendet, stapel);
        for (const Eintrag &zeile : u.alleZeilen())
            QCOMPARE(zeile.zustand, Zustand::hochgeladen);
    }

    void gleicherNameGetrennt()
    {
        AblaufMitPortal m;
        const QString a = m.u->lege("Mai/Rechnung.pdf", AblaufUmgebung::pdf("a"));
        const QString b = m.u->lege("Juni/Rechnung.pdf", AblaufUmgebung::pdf("b"));
        m.u->sichte();
        m.u->ladeHoch();

        // Two files with the same name go in separate requests, even from different subfolders.
        // Both are filed in one month folder, where one becomes "Rechnung (2).pdf".
        QCOMPARE(m.stapel(), (QList<int>{1, 1}));
        QCOMPARE(zustaende(*m.u, {a, b}), (QList<Zustand>{Zustand::hochgeladen, Zustand::hochgeladen}));
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()), (QStringList{"Rechnung (2).pdf", "Rechnung.pdf"}));
    }

    // The same content twice in one call travels once; the second file is a
    // local duplicate once the first was accepted.
    void gleicherInhaltEinmal()
    {
        AblaufMitPortal m;
        const QByteArray inhalt = AblaufUmgebung::pdf("gleich");
        // Taken in path order: "Rechnung Kopie.pdf" comes first.
        const QString erste = m.u->lege("Rechnung Kopie.pdf", inhalt);
        const QString zweite = m.u->lege("Rechnung.pdf", inhalt);
        m.u->sichte();
        m.u->ladeHoch();

        // Only one request with one file is made; the second file never travels.
        QCOMPARE(m.stapel(), QList<int>{1});
        QCOMPARE(zustaende(*m.u, {erste, zweite}), (QList<Zustand>{Zustand::hochgeladen, Zustand::dublette}));
        // The local duplicate has no portal id and is moved to "Schon vorhanden". No working
        // copies remain.
        QVERIFY(!m.u->zeileFuer(zweite)->belegID);
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()), QStringList{"Rechnung Kopie.pdf"});
        QCOMPARE(m.u->dateienIn("Schon vorhanden"), QStringList{"Rechnung.pdf"});
        QVERIFY(m.u->arbeitskopien().isEmpty());
    }

    void portalKenntInhalt()
    {
        AblaufMitPortal m;
        const QByteArray inhalt = AblaufUmgebung::pdf("bekannt");
        Testportal::Dokument dokument;
        dokument.name = QStringLiteral("Alt.pdf");
        dokument.inhalt = inhalt;
        // Files the same content in the portal's store 0 ahead of the upload and keeps its id.
        const qint64 id = m.portal.legeAb(0, dokument);
        const QString pfad = m.u->lege("Neu.pdf", inhalt);

        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        // The portal's answer makes the row a duplicate that carries the id of the document
        // already filed. Its hash is recorded as known, and no message is raised.
        QCOMPARE(zeile->zustand, Zustand::dublette);
        QCOMPARE(zeile->belegID, id);
        QCOMPARE(m.u->dateienIn("Schon vorhanden"), QStringList{"Neu.pdf"});
        QVERIFY(m.u->schlange->hashBekannt("7", AblaufUmgebung::sha256(inhalt)));
        QVERIFY(m.u->meldungen.isEmpty());
    }

    void portalLehntAb()
    {
        AblaufMitPortal m;
        // Sets the portal to reject; the checks below expect Werbung.pdf refused with "Das ist
        // kein Beleg." and Gut.pdf accepted.
        m.portal.lehneAb({QStringLiteral("Werbung"), {}, QStringLiteral("Das ist kein Beleg.")});
        const QByteArray inhalt = AblaufUmgebung::pdf("werbung");
        const QString pfad = m.u->lege("Werbung.pdf", inhalt);
        const QString gut = m.u->lege("Gut.pdf", AblaufUmgebung::pdf("gut"));

        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::abgelehnt);
        QCOMPARE(zeile->fehler, QStringLiteral("D-2003"));
        QCOMPARE(m.u->zeileFuer(gut)->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->dateienIn("Nicht angenommen"), QStringList{"Werbung.pdf"});
        // A refused file's hash is not recorded as known.
        QVERIFY(!m.u->schlange->hashBekannt("7", AblaufUmgebung::sha256(inhalt)));
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("Werbung.pdf"));
        QCOMPARE(m.u->meldungen.first().text,
                 QString::fromUtf8("„Werbung.pdf“ wurde nicht angenommen: Das ist kein Beleg. (D-2003)"));
    }

    // An answer without an entry for one file: that row is ready again and
    // goes with the next call.
    void fehlenderEintrag()
    {
        AblaufMitPortal m;
        const QByteArray a = AblaufUmgebung::pdf("a");
        const QString pa = m.u->lege("a.pdf", a);
        const QString pb = m.u->lege("b.pdf", AblaufUmgebung::pdf("b"));
        // A 200 answer with an entry only for a's hash, accepted with id 41; b has no entry.
        const QByteArray antwort = "{\"results\":[{\"sha256\":\"" + AblaufUmgebung::sha256(a).toUtf8()
            + "\",\"status\":\"angenommen\",\"id\":41}]}";
        m.portal.stoere("belege", Testportal::Stoerung::antwort(200, antwort));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.u->zeileFuer(pa)->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->zeileFuer(pa)->belegID, 41);
        const std::optional<Eintrag> offen = m.u->zeileFuer(pb);
        // b is ready again with no error and no attempt counted. Its copy and original stay for
        // the next call.
        QCOMPARE(offen->zustand, Zustand::bereit);
        QVERIFY(!offen->fehler);
        QCOMPARE(offen->versuche, 0);
        QVERIFY(QFileInfo::exists(*offen->kopie));
        QVERIFY(QFileInfo::exists(pb));

        m.u->ladeHoch();
        QCOMPARE(m.u->zeileFuer(pb)->zustand, Zustand::hochgeladen);
        // The second call sends only b, one file.
        QCOMPARE(m.stapel(), (QList<int>{2, 1}));
    }

    void hochgeladenAberNichtAbgelegt()
    {
        AblaufMitPortal m;
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        // A plain file where the month folder belongs, so the original cannot be filed.
        m.u->lege("Hochgeladen/" + m.u->monat(), "eine Datei, wo der Monatsordner hin soll");
        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        // The upload still counts: the row is uploaded and has a portal id, with D-1002 marking
        // the failed move. The copy is gone, the original stays, and one message names the file.
        QCOMPARE(zeile->zustand, Zustand::hochgeladen);
        QCOMPARE(zeile->fehler, QStringLiteral("D-1002"));
        QVERIFY(zeile->belegID);
        QVERIFY(!zeile->kopie);
        QVERIFY(QFileInfo::exists(pfad));
        QVERIFY(m.u->schlange->hashBekannt("7", *zeile->hash));
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().text, Fehlernummer(Fehlernummer::d1002).text("a.pdf"));
        QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("a.pdf"));
    }

    // A move that fails (here: a link in place of the outcome folder, which
    // is never entered) marks only an upload with "D-1002"; a duplicate or a
    // refusal ends as it would anyway. The original stays where it is, and
    // nothing reaches the place the link points to.
    void verschiebenScheitert_data()
    {
        QTest::addColumn<QString>("antwort");
        QTest::addColumn<QString>("ordner");
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::newRow("angenommen") << "angenommen" << "Hochgeladen" << Zustand::hochgeladen << "D-1002";
        QTest::newRow("dublette") << "dublette" << "Schon vorhanden" << Zustand::dublette << "";
        QTest::newRow("abgelehnt") << "abgelehnt" << "Nicht angenommen" << Zustand::abgelehnt << "D-2003";
    }

    void verschiebenScheitert()
    {
        QFETCH(QString, antwort);
        QFETCH(QString, ordner);
        QFETCH(Zustand, zustand);
        QFETCH(QString, code);

        auto skript = std::make_shared<SkriptPortal>();
        // Answers every file with the chosen outcome, using id 5 for acceptance and duplicates.
        skript->antworte = [antwort](const QList<Uploaddatei> &dateien) {
            Uploadergebnisse ergebnisse;
            for (const Uploaddatei &datei : dateien) {
                ergebnisse.emplace(datei.hash, antwort == "angenommen" ? Uploadstatus::angenommen(5)
                                                   : antwort == "dublette"
                                                   ? Uploadstatus::dublette(5)
                                                   : Uploadstatus::abgelehnt(QStringLiteral("Kein Beleg.")));
            }
            return ergebnisse;
        };
        AblaufUmgebung u(skript);
        // A folder outside the upload folder, which the link will point to.
        const QString draussen = u.wurzel.path() + "/draussen";
        QVERIFY(QDir().mkpath(draussen));
        // The outcome folder is replaced by a symbolic link, so moving into it must fail.
        QVERIFY(QFile::link(draussen, u.upload + u'/' + ordner));
        const QByteArray inhalt = AblaufUmgebung::pdf("a");
        const QString pfad = u.lege("a.pdf", inhalt);

        u.sichte();
        u.ladeHoch();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, zustand);
        // A row without an error compares as an empty string, matching the duplicate case.
        QCOMPARE(zeile->fehler.value_or(QString()), code);
        QVERIFY(!zeile->kopie);
        QCOMPARE(AblaufUmgebung::lies(pfad), inhalt);
        // Nothing arrives behind the link, and the link itself is left in place.
        QCOMPARE(QDir(draussen).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{});
        QVERIFY(QFileInfo(u.upload + u'/' + ordner).isSymLink());
        QCOMPARE(u.meldungen.size(), code.isEmpty() ? 0 : 1);
        if (!code.isEmpty()) {
            QCOMPARE(u.meldungen.first().nummer.rawValue(), code);
            QCOMPARE(u.meldungen.first().datei, QStringLiteral("a.pdf"));
        }
    }

    // An original that changed after it was copied stays where it is.
    void originalGeaendert()
    {
        AblaufMitPortal m;
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->sichte();
        // A second version with other content and size replaces the original after the scan took
        // its copy.
        const QByteArray neu = AblaufUmgebung::pdf("a, zweite Fassung", 3000);
        m.u->lege("a.pdf", neu);
        m.u->ladeHoch();

        // The copy taken at the scan is uploaded without error. The changed original stays in
        // place, nothing is filed, and no message is raised.
        QCOMPARE(m.u->zeileFuer(pfad)->zustand, Zustand::hochgeladen);
        QVERIFY(!m.u->zeileFuer(pfad)->fehler);
        QCOMPARE(AblaufUmgebung::lies(pfad), neu);
        QVERIFY(m.u->dateienIn("Hochgeladen/" + m.u->monat()).isEmpty());
        QVERIFY(m.u->meldungen.isEmpty());
    }

    void namenReisen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("gesendet"); // the part's file name as the portal got it
        QTest::addColumn<QString>("zeilenname");

        // Double quotes become single quotes in the part's file name, while the row keeps the real
        // name.
        QTest::newRow("Anführungszeichen") << "Rechnung \"Mai\".pdf" << QByteArray("Rechnung 'Mai'.pdf")
                                           << "Rechnung \"Mai\".pdf";
        // A line break becomes a space in the sent name only.
        QTest::newRow("Zeilenumbruch") << "Zeile eins\nZeile zwei.pdf" << QByteArray("Zeile eins Zeile zwei.pdf")
                                       << "Zeile eins\nZeile zwei.pdf";
        const QString nfd = QString::fromUtf8("Ba\xcc\x88" "ckerei.pdf");
        // A decomposed (NFD) name travels and is stored unchanged.
        QTest::newRow("NFD") << nfd << nfd.toUtf8() << nfd;
        const QString lang = QStringLiteral("r").repeated(251) + ".pdf";
        // 251 'r' plus ".pdf" is 255 bytes, and the name is kept whole.
        QTest::newRow("255 Bytes") << lang << lang.toUtf8() << lang;
        // The "<uuid>__" prefix is stripped from both the sent name and the row's name.
        QTest::newRow("Eingang") << uuid + "__Scan.pdf" << QByteArray("Scan.pdf") << "Scan.pdf";
    }

    void namenReisen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, gesendet);
        QFETCH(QString, zeilenname);

        AblaufMitPortal m;
        const QByteArray inhalt = AblaufUmgebung::pdf(name.toUtf8());
        const QString pfad = m.u->lege(name, inhalt);
        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::hochgeladen);
        QCOMPARE(zeile->name.toUtf8(), zeilenname.toUtf8());
        const Testportal::Anfrage anfrage = m.portal.anfragen("belege").first();
        QCOMPARE(anfrage.teile.last().dateiname, gesendet);
        // The original keeps its own name, byte for byte.
        QCOMPARE(AblaufUmgebung::lies(m.u->upload + "/Hochgeladen/" + m.u->monat() + u'/' + name), inhalt);
    }

    // A row deleted while its request was under way is skipped.
    void zeileWaehrendDerAnfrageGeloescht()
    {
        auto skript = std::make_shared<SkriptPortal>();
        AblaufUmgebung u(skript);
        const QString a = u.lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = u.lege("b.pdf", AblaufUmgebung::pdf("b"));
        u.sichte();
        const qint64 weg = u.zeileFuer(a)->id;
        // Removes a's row while the request is under way, then accepts both files.
        skript->antworte = [&](const QList<Uploaddatei> &dateien) {
            u.schlange->entferne(weg);
            return SkriptPortal::alleAngenommen(dateien);
        };

        u.ladeHoch();

        // The deleted row stays gone and its original is not moved. Only b is filed.
        QVERIFY(!u.zeileFuer(a));
        QVERIFY(QFileInfo::exists(a));
        QCOMPARE(u.zeileFuer(b)->zustand, Zustand::hochgeladen);
        QCOMPARE(u.dateienIn("Hochgeladen/" + u.monat()), QStringList{"b.pdf"});
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(AblaufHochladenTest)
#include "AblaufHochladenTest.moc"
