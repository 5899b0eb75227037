#include "ablage/Spiegler.h"
#include "hilfen/Spiegelumgebung.h"

#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using hilfen::Firmenordner;
using hilfen::Spiegelumgebung;
using hilfen::zuKlaeren;

namespace {

// One feed page holding `eintraege`, the only page.
QByteArray einzigeSeite(const QJsonArray &eintraege)
{
    return QJsonDocument(QJsonObject{{"eintraege", eintraege}, {"marke", "m"}, {"seite", 1}, {"seiten", 1}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Rounds against the test portal: downloads, order, window, links, state.
class SpieglerTest : public QObject {
    Q_OBJECT

private slots:
    void ersteRundeLaedtNeuesteZuerst()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-10", "A");
        u.lege("rechnung", "r.pdf", "2024-03-01", "R");
        u.lege("beleg", "c.pdf", "2023-12-24", "C");
        u.lege("beleg", "ohne.pdf", std::nullopt, "O");
        u.runde();

        const auto feed = u.portal.anfragen("ablage");
        QCOMPARE(feed.size(), 1);
        QVERIFY(!feed.first().abfragewert("seit"));
        // Ids count per kind: the invoice is rechnung:1.
        QCOMPARE(u.downloads(), (QStringList{"rechnungen/1/pdf", "belege/1/original", "belege/2/original",
                                             "belege/3/original"}));
        QCOMPARE(u.ordner.lies("Rechnungen/2024/03/2024-03-01.pdf"), QByteArray("R"));
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-10.pdf"), QByteArray("A"));
        QCOMPARE(u.ordner.lies("Belege/2023/12/2023-12-24.pdf"), QByteArray("C"));
        QCOMPARE(u.ordner.lies("Belege/0000/00/ohne.pdf"), QByteArray("O"));

        // After planning nothing was in place; at the end everything is.
        QVERIFY(!u.meldungen.isEmpty());
        QCOMPARE(u.meldungen.first(), (Spiegler::Stand{0, 4, std::nullopt}));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{4, 4, std::nullopt}));

        const QJsonObject z = u.zustand();
        QVERIFY(z.value("marke").isString());
        QCOMPARE(z.value("eintraege").toArray().size(), 4);
        QCOMPARE(z.value("merk").toObject().size(), 4);
        QCOMPARE(z.value("merk").toObject().value("Belege/2024/01/2024-01-10.pdf").toObject().value("schluessel"),
                 QJsonValue("beleg:1"));
    }

    void schutzNachDerRunde()
    {
        Spiegelumgebung u;
        u.lege("rechnung", "r.pdf", "2024-01-31", "1234567");
        u.runde();
        const QString pfad = "Rechnungen/2024/01/2024-01-31.pdf";
        QCOMPARE(u.ordner.modus(pfad), 0444);
        if (const auto flagge = u.ordner.unveraenderlich(pfad); flagge && geteuid() == 0)
            QVERIFY(*flagge);
        for (const QString &o : {QStringLiteral("Belege"), QStringLiteral("Rechnungen"), zuKlaeren,
                                 QStringLiteral("Rechnungen/2024"), QStringLiteral("Rechnungen/2024/01")})
            QCOMPARE(u.ordner.modus(o), 0555);

        // The document's date, midnight UTC, as modification time.
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(u.ordner.pfad(pfad)).constData(), &info), 0);
        QCOMPARE(qint64(info.st_mtim.tv_sec), Q_INT64_C(1706659200));
        const QJsonObject merk = u.zustand().value("merk").toObject().value(pfad).toObject();
        QCOMPARE(merk.value("groesse").toInteger(), 7);
        QCOMPARE(merk.value("zeit").toDouble(), 1706659200.0);
    }

    void ruhigeRundeAendertNichts()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-10", "A");
        u.runde();
        const QString pfad = u.ordner.pfad("Belege/2024/01/2024-01-10.pdf");
        const ino_t vorher = Firmenordner::inodeVon(pfad);
        const QString marke = u.zustand().value("marke").toString();
        u.runde();
        QCOMPARE(u.downloads().size(), 1);
        QCOMPARE(Firmenordner::inodeVon(pfad), vorher);
        QCOMPARE(u.portal.anfragen("ablage").last().abfragewert("seit"), std::optional<QString>(marke));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{1, 1, std::nullopt}));
        QCOMPARE(u.ordner.modus("Belege/2024/01"), 0555);
    }

    void zustandNurNeuWennAnders_data()
    {
        QTest::addColumn<QString>("aenderung");
        QTest::addColumn<bool>("neuGeschrieben");
        QTest::addColumn<int>("eintraege");
        QTest::newRow("nichts") << "nichts" << false << 2;
        QTest::newRow("neues Dokument") << "neu" << true << 3;
        QTest::newRow("Dokument entfernt") << "entfernt" << true << 1;
        // The same content, but not the version this mirror wrote.
        QTest::newRow("Datei ersetzt") << "ersetzt" << true << 2;
    }

    void zustandNurNeuWennAnders()
    {
        QFETCH(QString, aenderung);
        QFETCH(bool, neuGeschrieben);
        QFETCH(int, eintraege);
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-10", "A");
        const qint64 b = u.lege("beleg", "b.pdf", "2024-01-11", "B");
        u.runde();
        u.runde();
        QFile datei(u.zustandsdatei());
        QVERIFY(datei.open(QIODevice::ReadOnly));
        const QByteArray inhalt = datei.readAll();
        datei.close();

        if (aenderung == QLatin1String("neu")) {
            u.lege("beleg", "c.pdf", "2024-01-12", "C");
        } else if (aenderung == QLatin1String("entfernt")) {
            QVERIFY(u.portal.entferne(u.firmaNr, QStringLiteral("beleg"), b));
        } else if (aenderung == QLatin1String("ersetzt")) {
            const QString neu = u.zustandsdatei() + QStringLiteral(".neu");
            QFile kopie(neu);
            QVERIFY(kopie.open(QIODevice::WriteOnly));
            QCOMPARE(kopie.write(inhalt), inhalt.size());
            kopie.close();
            QCOMPARE(::rename(QFile::encodeName(neu).constData(), QFile::encodeName(u.zustandsdatei()).constData()), 0);
        }
        const ino_t vorher = Firmenordner::inodeVon(u.zustandsdatei());
        // A second name keeps the old file alive, so a rewrite can never get
        // its inode number back.
        const QString halter = u.zustandsdatei() + QStringLiteral(".halter");
        QCOMPARE(::link(QFile::encodeName(u.zustandsdatei()).constData(), QFile::encodeName(halter).constData()), 0);
        u.meldungen.clear();
        u.runde();

        QCOMPARE(Firmenordner::inodeVon(u.zustandsdatei()) != vorher, neuGeschrieben);
        QFile::remove(halter);
        QCOMPARE(u.zustand().value("eintraege").toArray().size(), eintraege);
        QCOMPARE(u.zustand().value("merk").toObject().size(), eintraege);
        // Progress is reported all the same.
        QVERIFY(!u.meldungen.isEmpty());
        if (!neuGeschrieben) {
            QVERIFY(datei.open(QIODevice::ReadOnly));
            QCOMPARE(datei.readAll(), inhalt);
        }
    }

    void gefuehrtUndOffenWirdVerlinkt()
    {
        Spiegelumgebung u;
        u.lege("beleg", "scan.pdf", "2024-03-15", "BELEG", QStringLiteral("frage"));
        u.runde();
        // "Zu klären" sorts first (path descending) and is downloaded; the
        // filed copy is a second name of the same file.
        QCOMPARE(u.downloads(), QStringList{"belege/1/original"});
        const QString offen = u.ordner.pfad(zuKlaeren + "/2024-03-15.pdf");
        const QString abgelegt = u.ordner.pfad("Belege/2024/03/2024-03-15.pdf");
        QCOMPARE(u.ordner.lies(zuKlaeren + "/2024-03-15.pdf"), QByteArray("BELEG"));
        QCOMPARE(Firmenordner::inodeVon(offen), Firmenordner::inodeVon(abgelegt));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{2, 2, std::nullopt}));
        QCOMPARE(u.zustand().value("merk").toObject().size(), 2);
        QCOMPARE(u.ordner.modus("Belege/2024/03/2024-03-15.pdf"), 0444);
    }

    void getauschteNamenBehaltenIhrenInhalt()
    {
        // Two receipts of one day whose partners the portal swaps in one
        // edit; the feed carries no sha256 and one change time for both, so
        // the two share their file version.
        Spiegelumgebung u;
        Testportal::Dokument d;
        d.name = "x.pdf";
        d.inhalt = "EINS";
        const qint64 eins = u.portal.legeAb(u.firmaNr, d);
        d.inhalt = "ZWEI";
        const qint64 zwei = u.portal.legeAb(u.firmaNr, d);
        const auto feed = [&](const QString &partnerEins, const QString &partnerZwei) {
            QJsonArray eintraege;
            for (const auto &[id, partner] : {std::pair(eins, partnerEins), std::pair(zwei, partnerZwei)})
                eintraege.append(QJsonObject{{"art", "beleg"}, {"id", id}, {"name", "x.pdf"},
                                             {"datum", "2024-01-01"}, {"partner", partner},
                                             {"mime", "application/pdf"}, {"geaendert", "2024-02-01T10:00:00Z"}});
            u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, einzigeSeite(eintraege)));
        };
        const QString alpha = "Belege/2024/01/2024-01-01 Alpha.pdf";
        const QString beta = "Belege/2024/01/2024-01-01 Beta.pdf";
        feed("Alpha", "Beta");
        u.runde();
        QCOMPARE(u.ordner.lies(alpha), QByteArray("EINS"));
        QCOMPARE(u.ordner.lies(beta), QByteArray("ZWEI"));

        feed("Beta", "Alpha");
        u.runde();
        // The first receipt's old file is its own copy and may be linked;
        // the second receipt's is gone by then and must be fetched.
        QCOMPARE(u.ordner.lies(beta), QByteArray("EINS"));
        QCOMPARE(u.ordner.lies(alpha), QByteArray("ZWEI"));
        QVERIFY(Firmenordner::inodeVon(u.ordner.pfad(alpha)) != Firmenordner::inodeVon(u.ordner.pfad(beta)));
        const QJsonObject merk = u.zustand().value("merk").toObject();
        QCOMPARE(merk.value(alpha).toObject().value("schluessel").toString(), QString("beleg:%1").arg(zwei));
        QCOMPARE(merk.value(beta).toObject().value("schluessel").toString(), QString("beleg:%1").arg(eins));
        QCOMPARE(u.downloads().size(), 3);

        // And so it stays.
        u.portal.stoere("ablage", Testportal::Stoerung::antwort(200, einzigeSeite({})));
        u.runde();
        QCOMPARE(u.ordner.lies(beta), QByteArray("EINS"));
        QCOMPARE(u.ordner.lies(alpha), QByteArray("ZWEI"));
        QCOMPARE(u.downloads().size(), 3);
    }

    void zuKlaerenKommtZuerst()
    {
        // Room for one download: it goes to the copy under "Zu klären", and
        // the window, full now, also stops the link of the filed copy.
        Spiegelumgebung u(1);
        u.lege("beleg", "scan.pdf", "2024-03-15", "BELEG", QStringLiteral("frage"));
        u.runde();
        QCOMPARE(u.downloads(), QStringList{"belege/1/original"});
        QCOMPARE(u.ordner.lies(zuKlaeren + "/2024-03-15.pdf"), QByteArray("BELEG"));
        QVERIFY(!u.ordner.existiert("Belege/2024/03/2024-03-15.pdf"));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{1, 2, std::nullopt}));
    }

    void gefuehrtUndOffenBekommtNeuenInhalt()
    {
        Spiegelumgebung u;
        Testportal::Dokument d = u.legeAenderbar(QString(64, 'a'));
        d.status = QStringLiteral("frage");
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        u.runde();
        const QString offen = zuKlaeren + "/2024-01-01.pdf";
        const QString abgelegt = "Belege/2024/01/2024-01-01.pdf";
        QCOMPARE(u.ordner.lies(offen), QByteArray("A"));
        QCOMPARE(u.ordner.lies(abgelegt), QByteArray("A"));

        // New content: both copies are old versions now and neither may be
        // linked; the one fetched first is the source of the other.
        d.inhalt = "NEU";
        d.sha256 = QString(64, 'b');
        QVERIFY(u.portal.aendere(u.firmaNr, d));
        u.runde();
        QCOMPARE(u.ordner.lies(offen), QByteArray("NEU"));
        QCOMPARE(u.ordner.lies(abgelegt), QByteArray("NEU"));
        QCOMPARE(u.downloads().size(), 2);
        QCOMPARE(Firmenordner::inodeVon(u.ordner.pfad(offen)), Firmenordner::inodeVon(u.ordner.pfad(abgelegt)));
        const QJsonObject merk = u.zustand().value("merk").toObject();
        QCOMPARE(merk.value(offen).toObject().value("version").toString(), QString(64, 'b'));
        QCOMPARE(merk.value(abgelegt).toObject().value("version").toString(), QString(64, 'b'));
        QCOMPARE(u.ordner.modus(offen), 0444);
    }

    void fensterVon90In60Sekunden()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-10", "A");
        // 90 downloads just finished, for any company.
        for (int i = 0; i < 90; ++i)
            u.spiegler->downloads().append(u.zeit - 59);
        u.runde();
        QVERIFY(u.downloads().isEmpty());
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-10.pdf"));
        // The round still wrote its state, reported and locked the folders;
        // it reported once, as nothing changed after its plan.
        QCOMPARE(u.zustand().value("eintraege").toArray().size(), 1);
        QCOMPARE(u.meldungen.size(), 1);
        QCOMPARE(u.ordner.modus("Belege"), 0555);

        // Exactly 60 seconds later the old downloads still count …
        u.zeit += 1;
        u.runde();
        QVERIFY(u.downloads().isEmpty());
        // … a moment later they no longer do.
        u.zeit += 0.5;
        u.runde();
        QCOMPARE(u.downloads().size(), 1);
        QCOMPARE(u.spiegler->downloads().size(), 1);
    }

    void fensterGiltFuerAlleFirmen()
    {
        Spiegelumgebung u(2);
        for (int i = 1; i <= 3; ++i)
            u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-01-0%1").arg(i), "x");
        u.runde();
        // Newest two only; the oldest waits for the window.
        QCOMPARE(u.downloads(), (QStringList{"belege/3/original", "belege/2/original"}));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{2, 3, std::nullopt}));

        // Another company's round in the same window gets nothing.
        Testportal::Firma zweiteFirma;
        zweiteFirma.id = 2;
        const int andere = u.portal.neueFirma(zweiteFirma);
        Testportal::Dokument d;
        d.name = "x.pdf";
        d.inhalt = "x";
        u.portal.legeAb(andere, d);
        Firmenordner zweiter;
        const Firma firma2{QStringLiteral("2"), QStringLiteral("Zwei"), zweiter.pfad()};
        test::warte(u.spiegler->abgleich(firma2, u.portal.tokenFuer(andere)));
        QCOMPARE(u.downloads().size(), 2);

        u.zeit += 61;
        u.runde();
        QCOMPARE(u.downloads().last(), QStringLiteral("belege/1/original"));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{3, 3, std::nullopt}));
    }

    void zustandNachJeZehnDownloads()
    {
        Spiegelumgebung u;
        for (int i = 1; i <= 12; ++i)
            u.lege("beleg", QString("d%1.pdf").arg(i), QString("2024-02-%1").arg(i, 2, 10, QChar('0')), "x");
        u.runde();
        // After planning, after the 10th download, at the end.
        QCOMPARE(u.meldungen.size(), 3);
        QCOMPARE(u.meldungen.at(1).vorhanden, 10);
        QCOMPARE(u.meldungen.at(2).vorhanden, 12);
    }

    void fehlgeschlagenerErsterDownloadMeldet()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-02", "A");
        u.lege("beleg", "b.pdf", "2024-01-01", "B");
        u.portal.stoere("belege/*/original", Testportal::Stoerung::antwort(404));
        u.runde();
        // 404: skipped, the round goes on; the count is still 0, so the
        // state is written and progress reported.
        QCOMPARE(u.meldungen.size(), 3);
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-02.pdf"));
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-01.pdf"), QByteArray("B"));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{1, 2, std::nullopt}));
        // The skipped file comes in the next round.
        u.runde();
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-02.pdf"), QByteArray("A"));
    }

    void downloadFehlerBeendenDieRunde_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("fehler");
        QTest::newRow("401") << 401 << "HTTP 401";
        QTest::newRow("429") << 429 << "HTTP 429";
        QTest::newRow("500") << 500 << "HTTP 500";
        QTest::newRow("abgebrochen") << 0 << "HTTP 0";
    }

    void downloadFehlerBeendenDieRunde()
    {
        QFETCH(int, status);
        QFETCH(QString, fehler);
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-03", "A");
        u.lege("beleg", "b.pdf", "2024-01-02", "B");
        u.lege("beleg", "c.pdf", "2024-01-01", "C");
        u.portal.stoere("belege/*/original", Testportal::Stoerung{});
        // A dropped connection is tried again once by the network layer.
        for (int i = 0; i < (status == 0 ? 3 : 1); ++i)
            u.portal.stoere("belege/*/original", status == 0 ? Testportal::Stoerung::abbruch()
                                                             : Testportal::Stoerung::antwort(status));
        u.runde();
        QCOMPARE(u.ordner.lies("Belege/2024/01/2024-01-03.pdf"), QByteArray("A"));
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-02.pdf"));
        QVERIFY(!u.ordner.existiert("Belege/2024/01/2024-01-01.pdf"));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{1, 3, fehler}));
        // What was placed is in the state, and the folders are locked.
        QCOMPARE(u.zustand().value("merk").toObject().size(), 1);
        QCOMPARE(u.ordner.modus("Belege"), 0555);
        // No temporary download is left behind.
        QCOMPARE(QDir(u.daten.path()).entryList({"laden-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
    }

    void uebersichtVorUndNachDerRunde()
    {
        // Room for one download and the hard link of the second copy.
        Spiegelumgebung u(2);
        u.lege("beleg", "a.pdf", "2024-01-02", "A", QStringLiteral("frage"));
        u.lege("rechnung", "r.pdf", "2024-01-01", "R");
        QVERIFY(test::warte(u.spiegler->uebersicht(u.firma, {})).isEmpty());
        u.runde({QStringLiteral("Rechnungen")});

        const QList<Spiegler::Datei> liste = test::warte(u.spiegler->uebersicht(u.firma, {QStringLiteral("Rechnungen")}));
        QCOMPARE(liste.size(), 3);
        QCOMPARE(liste.at(0).pfad, QStringLiteral("Belege/2024/01/2024-01-02.pdf"));
        QVERIFY(liste.at(0).lokal); // the hard link
        QVERIFY(liste.at(0).gewaehlt);
        QCOMPARE(liste.at(1).pfad, QStringLiteral("Rechnungen/2024/01/2024-01-01.pdf"));
        QVERIFY(!liste.at(1).lokal);
        QVERIFY(!liste.at(1).gewaehlt);
        QCOMPARE(liste.at(2).pfad, zuKlaeren + "/2024-01-02.pdf");
        QVERIFY(liste.at(2).lokal);
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{2, 2, std::nullopt}));

        // A new mirror on the same data folder sees the saved entries.
        Spiegler neu(*u.client, u.daten.path());
        const QList<Spiegler::Datei> gespeichert = test::warte(neu.uebersicht(u.firma, {}));
        QCOMPARE(gespeichert.size(), 3);
        QVERIFY(gespeichert.at(1).gewaehlt);
        QCOMPARE(neu.stand("1"), (Spiegler::Stand{}));
    }

    void uebersichtOhneDieDateiIstNichtLokal()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-02", "A");
        u.lege("beleg", "b.pdf", "2024-01-03", "B");
        u.runde();
        // Someone with the rights removes one mirrored file between rounds.
        const QString weg = "Belege/2024/01/2024-01-02.pdf";
        Firmenordner::gibAllesFrei(u.ordner.pfad("Belege"));
        QVERIFY(QFile::remove(u.ordner.pfad(weg)));
        const QList<Spiegler::Datei> liste = test::warte(u.spiegler->uebersicht(u.firma, {}));
        QCOMPARE(liste.size(), 2);
        QCOMPARE(liste.at(0).pfad, weg);
        QVERIFY(!liste.at(0).lokal);
        QVERIFY(liste.at(1).lokal);
        // Its record is still in the state: only the disk tells.
        QVERIFY(u.zustand().value("merk").toObject().contains(weg));
    }

    void vergissLoeschtZustand()
    {
        Spiegelumgebung u;
        u.lege("beleg", "a.pdf", "2024-01-02", "A");
        u.runde();
        QVERIFY(QFile::exists(u.zustandsdatei()));
        test::warte(u.spiegler->vergiss("1"));
        QVERIFY(!QFile::exists(u.zustandsdatei()));
        QCOMPARE(u.spiegler->stand("1"), (Spiegler::Stand{}));
        const QList<Spiegler::Datei> liste = test::warte(u.spiegler->uebersicht(u.firma, {}));
        QCOMPARE(liste.size(), 1);
        QVERIFY(!liste.first().lokal);
    }
};

QTEST_GUILESS_MAIN(SpieglerTest)
#include "SpieglerTest.moc"
