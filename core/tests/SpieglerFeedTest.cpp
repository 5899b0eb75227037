/*
 * Tests how Spiegler reads the change feed, using a Spiegelumgebung whose Testportal holds
 * documents placed with lege, while runde runs one mirroring round. Each test checks the results
 * through the portal's request log (anfragen, abfragewert, downloads), the state file read by
 * zustand (its "marke", "eintraege" and "merk" keys), the mirrored folder and the Stand reported
 * by the mirror. Failures and odd answers are queued with stoere. They are used one per request to
 * that endpoint, in order: neustartNach410 lets page 1 through with an empty Stoerung, and
 * feedOhneEndeIstEinFehler counts the ones left over. The log is cleared with leereProtokoll and
 * the queue with leereStoerungen, so counts only cover what happened since.
 */
#include "ablage/Spiegler.h"
#include "hilfen/Dateiinhalt.h"
#include "hilfen/RoherServer.h"
#include "hilfen/Spiegelumgebung.h"

#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QtTest>

using namespace quib;
using hilfen::Spiegelumgebung;

namespace {

// Truncates and writes the whole content. A failed open records a test failure and returns from
// this helper only, so the calling test goes on with the file unwritten.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(inhalt);
}

// Builds one compact feed page. QJsonObject sorts its keys, so the default output reads
// {"eintraege":[...],"marke":"m","seite":1,"seiten":1}. markeBleibtOhneNeue relies on that order
// to cut out the exact text "marke":"m", and get a page without a marker.
QByteArray seite(const QJsonArray &eintraege, int seite, int seiten, const QString &marke = "m")
{
    return QJsonDocument(QJsonObject{{"eintraege", eintraege}, {"marke", marke}, {"seite", seite}, {"seiten", seiten}})
        .toJson(QJsonDocument::Compact);
}

// Everything below `basis`, relative, links not followed.
QStringList alles(const QString &basis)
{
    QStringList liste;
    // Hidden and system entries count too, so a file like Upload/.keep shows up. Folders are
    // listed as well, so an empty folder that is created or removed changes the list.
    QDirIterator it(basis, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        liste.append(QDir(basis).relativeFilePath(it.next()));
    // Sorted so that two snapshots of the same tree compare equal whatever order the iterator
    // used.
    liste.sort();
    return liste;
}

} // namespace

// The change feed: pages, restarts, failures, hostile answers.
class SpieglerFeedTest : public QObject {
    Q_OBJECT

private slots:
    // The first round stores a marker. The next round must ask for every page of changes with that
    // same marker as "seit", then keep the marker of the last answer.
    void dreiSeitenMitDerGespeichertenMarke()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        u.runde();
        const QString marke = u.zustand().value("marke").toString();
        QVERIFY(!marke.isEmpty());

        // With two entries per page, the five new documents need three pages: 2 + 2 + 1.
        u.portal.setzeSeitengroesse(2);
        for (int i = 2; i <= 6; ++i)
            u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-02-0%1").arg(i), "x");
        // Cleared so that the request and download counts below cover only the second round.
        u.portal.leereProtokoll();
        u.runde();
        const auto feed = u.portal.anfragen("ablage");
        QCOMPARE(feed.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(feed.at(i).abfragewert("seite"), std::optional<QString>(QString::number(i + 1)));
            QCOMPARE(feed.at(i).abfragewert("seit"), std::optional<QString>(marke));
        }
        // Counts downloads since the log was cleared: the five new files, without a.pdf from the
        // first round. The state then holds 1 + 5 = 6 entries.
        QCOMPARE(u.downloads().size(), 5);
        QCOMPARE(u.zustand().value("eintraege").toArray().size(), 6);
        const QString neu = u.zustand().value("marke").toString();
        QVERIFY(neu != marke);

        // The stored marker is the last answer's: nothing new with it.
        u.portal.leereProtokoll();
        u.runde();
        QCOMPARE(u.portal.anfragen("ablage").size(), 1);
        QCOMPARE(u.portal.anfragen("ablage").first().abfragewert("seit"), std::optional<QString>(neu));
        QVERIFY(u.downloads().isEmpty());
    }

    void markeBleibtOhneNeue()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        u.runde();
        const QString marke = u.zustand().value("marke").toString();
        // The answer is a single empty page with the marker removed. The stored marker must
        // survive such an answer rather than be cleared.
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, seite({}, 1, 1).replace("\"marke\":\"m\",", "")));
        u.runde();
        QCOMPARE(u.zustand().value("marke").toString(), marke);
    }

    void entfernteDokumenteVerschwindenMitLeerenOrdnern()
    {
        Spiegelumgebung u;
        const qint64 id = u.lege("rechnung", "r.pdf", "2024-05-10", "R");
        u.lege("rechnung", "s.pdf", "2023-01-01", "S");
        u.runde();
        QVERIFY(u.ordner.existiert("Rechnungen/2024/05/2024-05-10.pdf"));
        // Removing the only 2024 invoice must also remove its now empty month and year folders.
        // The 2023 invoice and its record in "merk" stay.
        u.portal.entferne(u.firmaNr, "rechnung", id);
        u.runde();
        QVERIFY(!u.ordner.existiert("Rechnungen/2024"));
        QVERIFY(u.ordner.existiert("Rechnungen/2023/01/2023-01-01.pdf"));
        QCOMPARE(u.zustand().value("merk").toObject().size(), 1);
    }

    void geaendertesDokumentWirdVerschobenOderNeuGeladen()
    {
        Spiegelumgebung u;
        // A document with a hash of 64 'a' characters. The mirror tells a new date from new
        // content by this hash.
        Testportal::Dokument d = u.legeAenderbar(QString(64, 'a'));
        u.runde();
        // New date, same file version: moved, not downloaded.
        d.datum = "2024-02-01";
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        u.runde();
        // Still one download: only the date changed, so the placed file was moved to the February
        // path and stays read-only (0444).
        QCOMPARE(u.downloads().size(), 1);
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-01.pdf"));
        QCOMPARE(u.ordner.lies("Belege/2024/02/2024-02-01.pdf"), QByteArray("A"));
        QCOMPARE(u.ordner.modus("Belege/2024/02/2024-02-01.pdf"), 0444);
        // New content at the same path: downloaded over it.
        d.inhalt = "A2";
        d.sha256 = QString(64, 'b');
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        u.runde();
        // The hash changed, so the file is fetched again and written over the same path.
        QCOMPARE(u.downloads().size(), 2);
        QCOMPARE(u.ordner.lies("Belege/2024/02/2024-02-01.pdf"), QByteArray("A2"));
    }

    void gleichnamigerNachfolgerUebernimmtDenNamen()
    {
        // Two receipts with the same display name; the first keeps the plain
        // name. Once it is removed, the second takes that name over.
        Spiegelumgebung u;
        const qint64 erster = u.lege("beleg", "a.pdf", "2024-01-01", "ERSTER");
        const qint64 zweiter = u.lege("beleg", "a.pdf", "2024-01-01", "ZWEITER");
        u.runde();
        const QString schlicht = "Belege/2024/01/2024-01-01.pdf";
        // The second document with the same date gets its id in parentheses, so the two names do
        // not collide.
        const QString nummeriert = QString("Belege/2024/01/2024-01-01 (%1).pdf").arg(zweiter);
        QCOMPARE(u.ordner.lies(schlicht), QByteArray("ERSTER"));
        QCOMPARE(u.ordner.lies(nummeriert), QByteArray("ZWEITER"));

        u.portal.entferne(u.firmaNr, "beleg", erster);
        u.runde();
        // The mirror's own copy moves over the outdated file in one round.
        QCOMPARE(u.ordner.lies(schlicht), QByteArray("ZWEITER"));
        QVERIFY(!u.ordner.existiert(nummeriert));
        QCOMPARE(u.ordner.modus(schlicht), 0444);
        // Both downloads are from the first round. The numbered copy was moved to the plain name,
        // not fetched again.
        QCOMPARE(u.downloads().size(), 2);
        QCOMPARE(u.zustand().value("merk").toObject().keys(), QStringList{schlicht});
        // A later round finds it in place, and nothing of the mirror's own
        // went to "Upload".
        u.runde();
        QCOMPARE(u.ordner.lies(schlicht), QByteArray("ZWEITER"));
        QVERIFY(!u.ordner.existiert("Upload"));
        QCOMPARE(u.downloads().size(), 2);
    }

    void neustartNach410()
    {
        Spiegelumgebung u;
        // One entry per page, so each document in the feed costs one request.
        u.portal.setzeSeitengroesse(1);
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        const qint64 weg = u.lege("beleg", "b.pdf", "2024-01-02", "B");
        u.runde();
        QVERIFY(u.ordner.existiert("Belege/2024/01/2024-01-02.pdf"));
        const QString marke = u.zustand().value("marke").toString();

        u.portal.entferne(u.firmaNr, "beleg", weg);
        u.lege("beleg", "c.pdf", "2024-01-03", "C");
        u.lege("beleg", "d.pdf", "2024-01-04", "D");
        u.portal.leereProtokoll();
        // Page 1 as usual, then the marker is gone.
        u.portal.stoere("ablage", Testportal::Stoerung{});
        // Page 1 of the changes passes, and page 2 gets a 410. The round must then read the whole
        // filing again without a marker: a, c and d are three pages, so the log holds 2 + 3 = 5
        // requests.
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(410));
        u.runde();
        const auto feed = u.portal.anfragen("ablage");
        // Changes: two pages, the second answered 410; then the whole
        // filing without marker: three pages.
        QCOMPARE(feed.size(), 5);
        QCOMPARE(feed.at(1).abfragewert("seite"), std::optional<QString>("2"));
        QCOMPARE(feed.at(1).abfragewert("seit"), std::optional<QString>(marke));
        QCOMPARE(feed.at(2).abfragewert("seite"), std::optional<QString>("1"));
        for (int i = 2; i < 5; ++i)
            QVERIFY(!feed.at(i).abfragewert("seit"));
        // b was removed while the marker was lost. The full reread must still drop its file,
        // leaving three entries.
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-02.pdf"));
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-03.pdf"), QByteArray("C"));
        QCOMPARE(u.zustand().value("eintraege").toArray().size(), 3);
    }

    void wiederholtes410EndetDieRunde()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        for (int i = 0; i < 5; ++i)
            u.portal.stoere("ablage", Testportal::Stoerung::antwort(410));
        u.runde();
        // Only two of the five queued 410s are used. A second 410 in a row ends the round with
        // that error instead of restarting again.
        QCOMPARE(u.portal.anfragen("ablage").size(), 2);
        QCOMPARE(u.spiegler->stand("1").fehler, std::optional<QString>("HTTP 410"));
        QVERIFY(u.downloads().isEmpty());
    }

    void feedFehlerLassenAllesStehen_data()
    {
        // abbruch drops the connection instead of answering, and the expected error text differs
        // between the two rows.
        QTest::addColumn<bool>("abbruch");
        QTest::addColumn<QString>("fehler");
        QTest::newRow("503") << false << "HTTP 503";
        QTest::newRow("keine verbindung") << true << "D-3001";
    }

    void feedFehlerLassenAllesStehen()
    {
        QFETCH(bool, abbruch);
        QFETCH(QString, fehler);
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        u.runde();
        // A byte snapshot of the state file, to prove the failed round does not write it.
        const QByteArray vorher = test::lies(u.zustandsdatei());
        u.lege("beleg", "b.pdf", "2024-01-02", "B");
        // A hidden file in a user folder must also be left as it is.
        u.ordner.schreibe("Upload/.keep");
        const QStringList dateien = alles(u.ordner.pfad());
        const int meldungen = u.meldungen.size();

        // The network layer sends an idempotent request again once when the
        // connection drops, so the portal drops it every time here.
        for (int i = 0; i < (abbruch ? 3 : 1); ++i)
            u.portal.stoere("ablage", abbruch ? Testportal::Stoerung::abbruch() : Testportal::Stoerung::antwort(503));
        u.runde();
        QCOMPARE(u.spiegler->stand("1").fehler, std::optional<QString>(fehler));
        QCOMPARE(u.meldungen.size(), meldungen);
        QCOMPARE(test::lies(u.zustandsdatei()), vorher);
        QCOMPARE(alles(u.ordner.pfad()), dateien);
        // The folder keeps the read-only mode set by the first round.
        QCOMPARE(u.ordner.modus("Belege"), 0555);
        // Still only the download from the first round. b, added before the failed round, was
        // never fetched.
        QVERIFY(u.downloads().size() == 1);

        // The next good round clears the error.
        u.portal.leereStoerungen();
        u.runde();
        // Both documents are mirrored and the error is cleared.
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{2, 2, std::nullopt}));
    }

    void feedFehlerVorDerErstenRunde()
    {
        Spiegelumgebung u;
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(500));
        u.runde();
        // Nothing mirrored yet, and the error is kept. No document folder is created.
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{0, 0, QString("HTTP 500")}));
        QVERIFY(!u.ordner.existiert("Belege"));
    }

    void kaputteAntwortEndetStill()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        u.portal.stoere("ablage", Testportal::Stoerung::kaputtesJson());
        u.runde();
        // A broken body ends the round with no error, no state file and no progress message.
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{}));
        QVERIFY(!QFile::exists(u.zustandsdatei()));
        QVERIFY(u.meldungen.isEmpty());
    }

    void seitenDieNichtWeiterzaehlen()
    {
        Spiegelumgebung u;
        // Every answer claims page 1 of 5; the loop still ends after page 5.
        for (int i = 0; i < 10; ++i)
            u.portal.stoere("ablage", Testportal::Stoerung::antwort(
                                          200, QJsonDocument(QJsonObject{{"eintraege", QJsonArray()},
                                                                         {"seiten", 5}, {"marke", "m"}})
                                                   .toJson(QJsonDocument::Compact)));
        u.runde();
        // The answers claim page 1 of 5 each time, but requests still count up to page 5 and stop.
        // A normal state file is written.
        QCOMPARE(u.portal.anfragen("ablage").size(), 5);
        QCOMPARE(u.portal.anfragen("ablage").last().abfragewert("seite"), std::optional<QString>("5"));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{}));
        QVERIFY(QFile::exists(u.zustandsdatei()));
    }

    void feedOhneEndeIstEinFehler_data()
    {
        QTest::addColumn<bool>("zeitLaeuft");
        QTest::addColumn<int>("anfragen");
        // A minute passes with every page: the fourth ends past three minutes.
        QTest::newRow("zeit") << true << 4;
        // The clock stands still: the page bound ends it.
        QTest::newRow("seiten") << false << 10000;
    }

    void feedOhneEndeIstEinFehler()
    {
        QFETCH(bool, zeitLaeuft);
        QFETCH(int, anfragen);
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        u.runde();
        const QByteArray vorher = test::lies(u.zustandsdatei());
        const QStringList dateien = alles(u.ordner.pfad());
        u.meldungen.clear();

        // Every page brings a new document and claims there are more.
        const QJsonArray neu{QJsonObject{{"art", "beleg"}, {"id", 99}, {"name", "b.pdf"}, {"datum", "2024-01-02"}}};
        const QByteArray endlos =
            QJsonDocument(QJsonObject{{"eintraege", neu}, {"marke", "m2"}, {"seiten", 1000000}}).toJson(QJsonDocument::Compact);
        // Ten thousand pages come from a bare peer in this thread, which
        // answers them far faster than the test portal.
        test::RoherServer roh;
        // The mirror is replaced with one whose clock is the start time plus 60 seconds per logged
        // feed request. After three requests it reads start + 180, so the fourth request runs past
        // the bound.
        if (zeitLaeuft) {
            u.portal.leereProtokoll();
            const Testportal *portal = &u.portal;
            const double start = u.zeit;
            u.spiegler = std::make_unique<Spiegler>(*u.client, u.daten.path(), 90, [portal, start] {
                return start + 60.0 * static_cast<double>(portal->anfragen("ablage").size());
            });
            // Five more answers than needed are queued. The five left over (checked below) show
            // that the round stopped on its own rather than running out of answers.
            for (int i = 0; i < anfragen + 5; ++i)
                u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, endlos));
        } else {
            roh.antworte({test::RoherServer::Art::einmal, test::RoherServer::http(200, endlos), {}});
            // A client aimed at the raw server, which answers far faster than the test portal.
            auto client = std::make_shared<PortalClient>(roh.basis());
            u.spiegler = std::make_unique<Spiegler>(*client, u.daten.path(), 90, [&u] { return u.zeit; });
            // Stored in the environment so the client is still owned after this block ends.
            u.client = client;
        }
        u.runde();

        if (zeitLaeuft)
            QCOMPARE(u.portal.offeneStoerungen(), 5);
        else
            QCOMPARE(roh.anfragen().size(), anfragen);
        // Both ways end with the same error text.
        QCOMPARE(u.spiegler->stand("1").fehler, std::optional<QString>("Ablage zu lang"));
        // As with a failed request: the old state stays, nothing local
        // changes, no progress is reported.
        QCOMPARE(test::lies(u.zustandsdatei()), vorher);
        QCOMPARE(alles(u.ordner.pfad()), dateien);
        QVERIFY(u.meldungen.isEmpty());
        QCOMPARE(u.ordner.modus("Belege"), 0555);

        // A feed that ends again clears the failure.
        u.portal.leereStoerungen();
        // The raw server now answers a single empty one-page feed. a.pdf stays mirrored and the
        // error clears.
        roh.antworte({test::RoherServer::Art::einmal, test::RoherServer::http(200, seite({}, 1, 1)), {}});
        u.runde();
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{1, 1, std::nullopt}));
    }

    void seiteMitEintragUndEntfernung()
    {
        // One page lists a document and also names it removed: the removal
        // comes after the page's entries, so the document is gone.
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        const qint64 b = u.lege("beleg", "b.pdf", "2024-01-02", "B");
        u.runde();
        QVERIFY(u.ordner.existiert("Belege/2024/01/2024-01-02.pdf"));
        // b comes back with a new date on the same page that lists it as removed.
        const QJsonArray eintraege{QJsonObject{{"art", "beleg"}, {"id", b}, {"name", "b.pdf"}, {"datum", "2024-01-05"}}};
        const QByteArray antwort = QJsonDocument(QJsonObject{{"eintraege", eintraege},
                                                             {"entfernt", QJsonArray{QString("beleg:%1").arg(b)}},
                                                             {"marke", "m2"}, {"seite", 1}, {"seiten", 1}})
                                       .toJson(QJsonDocument::Compact);
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, antwort));
        u.runde();
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-02.pdf"));
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-05.pdf"));
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-01.pdf"), QByteArray("A"));
        QCOMPARE(u.zustand().value("eintraege").toArray().size(), 1);
        QCOMPARE(u.zustand().value("merk").toObject().keys(), QStringList{"Belege/2024/01/2024-01-01.pdf"});
        // Both downloads are from the first round. b is neither fetched again nor moved to its new
        // date.
        QCOMPARE(u.downloads().size(), 2);
    }

    void feindlicheNamenBleibenInDenWurzeln()
    {
        Spiegelumgebung u;
        u.ordner.schreibe("Upload/meins.pdf", "MEINS");
        u.ordner.schreibe("eigenes.txt", "EIGEN");
        const QString draussen = u.ordner.basis() + "/draussen";
        QDir().mkpath(draussen);

        QJsonArray feindlich;
        const auto dokument = [&](qint64 id, const QJsonValue &datum, const QString &name, const QString &art) {
            // Every entry is marked open ("frage"). An open receipt gets an extra copy under "Zu
            // klären".
            QJsonObject o{{"art", art}, {"id", id}, {"name", name}, {"status", "frage"}};
            if (!datum.isUndefined())
                o.insert("datum", datum);
            feindlich.append(o);
        };
        dokument(1, "", "a.pdf", "beleg");
        dokument(2, ".", "b.pdf", "beleg");
        dokument(3, "../..", "c.pdf", "beleg");
        dokument(4, "../../draussen/x", "..", "rechnung");
        dokument(5, QJsonValue(), "/", "beleg");
        dokument(6, QJsonValue(), QString("x") + QChar(0) + "/../../y", "beleg");
        dokument(7, QJsonValue(), QString(10000, 'n'), "beleg");
        dokument(8, QJsonValue(), QString(300, QChar(0xe4)) + ".pdf", "beleg");
        dokument(9, QJsonValue(), QStringLiteral("Mu\u0308ller.pdf"), "beleg");
        dokument(10, QJsonValue(), QStringLiteral("Müller.pdf"), "beleg");
        dokument(11, "2024-99-99", ".", "beleg");
        // Id 11 appears twice. Only one document counts per key.
        dokument(11, "2024-01-01", "dup.pdf", "beleg");
        dokument(12, QJsonValue(), ".pdf", "../../draussen");
        // The portal holds the files behind these entries.
        for (qint64 id = 1; id <= 12; ++id) {
            Testportal::Dokument d;
            d.art = id == 4 ? "rechnung" : "beleg";
            d.id = id;
            d.name = "x";
            d.inhalt = "I" + QByteArray::number(id);
            u.portal.legeAb(u.firmaNr, d);
        }
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, seite(feindlich, 1, 1)));
        u.runde();

        QCOMPARE(u.spiegler->stand("1").fehler, std::nullopt);
        // Nothing may be written outside the company folder, whatever the dates, names or arts
        // say.
        QVERIFY(alles(draussen).isEmpty());
        QStringList oben = QDir(u.ordner.pfad()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        oben.sort();
        // Only the known top folders and the user's own file may exist at the top.
        QCOMPARE(oben, (QStringList{"Belege", "Rechnungen", "Upload", "Zu klären", "eigenes.txt"}));
        QStringList basis = QDir(u.ordner.basis()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        basis.sort();
        QCOMPARE(basis, (QStringList{"Firma", "draussen"}));
        QCOMPARE(u.ordner.lies("Upload/meins.pdf"), QByteArray("MEINS"));
        QCOMPARE(u.ordner.lies("eigenes.txt"), QByteArray("EIGEN"));
        // Every document (a duplicate key counts once) has a file of its own
        // name, and each open receipt a copy under "Zu klären".
        int dateien = 0;
        for (const QString &p : alles(u.ordner.pfad()))
            if (QFileInfo(u.ordner.pfad(p)).isFile() && !p.startsWith("Upload") && p != "eigenes.txt")
                ++dateien;
        // Twelve documents, plus ten copies under "Zu klären": ids 1–3 and 5–11 are open receipts.
        // Id 4 is an invoice and id 12 names another art.
        QCOMPARE(dateien, 12 + 10);
        QCOMPARE(u.downloads().size(), 12);
        // All 22 files are counted as mirrored.
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{22, 22, std::nullopt}));

        // A second round finds everything in place.
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, seite({}, 1, 1)));
        u.runde();
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{22, 22, std::nullopt}));
        QCOMPARE(u.downloads().size(), 12);
    }

    void unlesbarerZustandZaehltAlsLeer()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-01", "A");
        u.runde();
        QFile::remove(u.zustandsdatei());
        // An entry whose id is a string makes the whole state count as empty, marker included.
        schreibe(u.zustandsdatei(), R"({"marke":"m1","eintraege":[{"id":"kaputt"}],"merk":{}})");
        u.portal.leereProtokoll();
        u.runde();
        // With the state empty, the feed is read from the start, without "seit".
        QVERIFY(!u.portal.anfragen("ablage").first().abfragewert("seit"));
        // Without records the old file is foreign: it moves into "Upload",
        // and the document is fetched again.
        QCOMPARE(u.ordner.lies("Upload/2024-01-01.pdf"), QByteArray("A"));
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-01.pdf"), QByteArray("A"));
        // One download since the log was cleared: a.pdf fetched again, while its old copy moved to
        // "Upload".
        QCOMPARE(u.downloads().size(), 1);
    }

    void unsichereEintraegeImZustandBleibenStehen()
    {
        Spiegelumgebung u;
        u.ordner.schreibe("Upload/alt.pdf", "U");
        u.ordner.schreibe("Belege/x.pdf", "B");
        // One record points into "Upload" and one climbs out of "Belege" with "..". Neither may be
        // acted on.
        const QJsonObject merk{{"Upload/alt.pdf", QJsonObject{{"version", "1"}, {"schluessel", "beleg:9"}}},
                               {"Belege/../Upload/alt.pdf", QJsonObject{{"version", "1"}, {"schluessel", "beleg:9"}}}};
        schreibe(u.zustandsdatei(),
                 QJsonDocument(QJsonObject{{"eintraege", QJsonArray()}, {"merk", merk}}).toJson(QJsonDocument::Compact));
        u.runde();
        // The file under "Upload" keeps its content, and both records stay in "merk" as they were.
        QCOMPARE(u.ordner.lies("Upload/alt.pdf"), QByteArray("U"));
        QCOMPARE(u.zustand().value("merk").toObject().keys(),
                 (QStringList{"Belege/../Upload/alt.pdf", "Upload/alt.pdf"}));
        // Its mode is unchanged too: the mirror did not make it read-only.
        QCOMPARE(u.ordner.modus("Upload/alt.pdf"), 0644);
    }
};

// Runs the test object without a GUI application. The moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(SpieglerFeedTest)
#include "SpieglerFeedTest.moc"
