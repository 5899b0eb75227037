/*
 * Tests how Aufzaehler lists and reports changes over one shared state from
 * Laufwerksumgebung::neuerStand. That state is filled from the test portal, from a cache file or
 * from the inbox folder. Each test builds the environment, seeds documents or inbox files, then
 * drives enumerateItems, currentSyncAnchor or enumerateChanges through warte. Several enumerators
 * can share one state, so a refresh made through one is seen by the others. Anchors read "<marker
 * or ->|<count>"; in these expectations the count goes 0, 1, 2, 3 with each state update, even
 * when nothing changed.
 */
#include "Ablagestand.h"
#include "Aufzaehler.h"
#include "hilfen/Laufwerksumgebung.h"
#include "hilfen/Warte.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

using namespace quib;
using quib::test::Laufwerksumgebung;
using quib::test::warte;

namespace {

// Sorts the identifiers so comparisons ignore the order in which the enumerator returns them.
QStringList ids(const QList<Element> &elemente)
{
    QStringList liste;
    for (const Element &e : elemente)
        liste.append(e.itemIdentifier());
    liste.sort();
    return liste;
}

// Sorts the expected list the same way as ids, so both sides of a QCOMPARE line up.
QStringList sortiert(QStringList liste)
{
    liste.sort();
    return liste;
}

// A feed answer without change marker.
QByteArray ohneMarke()
{
    // One page out of one, holding a single entry with id 3 and no art, date or marker field.
    return QJsonDocument(QJsonObject{{"eintraege", QJsonArray{QJsonObject{{"id", 3}, {"name", "c.pdf"}}}},
                                     {"seite", 1}, {"letzte_seite", 1}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class AufzaehlerTest : public QObject {
    Q_OBJECT

private slots:
    void auswahl_data()
    {
        // An empty optional asks for the working set rather than a single container.
        QTest::addColumn<std::optional<QString>>("behaelter");
        QTest::addColumn<QStringList>("erwartet");
        // The root holds the four top folders even when rechnungen and zuklaeren have no
        // documents.
        QTest::newRow("Wurzel") << std::optional<QString>(Knoten::wurzel)
                                << QStringList{"belege", "eingang", "rechnungen", "zuklaeren"};
        QTest::newRow("Belege") << std::optional<QString>(Knoten::belege) << QStringList{"belege/2024"};
        // The month folder name comes from the document date 2024-05-02 laid down in the test
        // below; the first document laid down is expected as id 1.
        QTest::newRow("Monat") << std::optional<QString>(QStringLiteral("belege/2024-05")) << QStringList{"beleg:1"};
        // The inbox item id is the file name part before "__", so "AB__scan.pdf" becomes "neu:AB".
        QTest::newRow("Eingang") << std::optional<QString>(Knoten::eingang) << QStringList{"neu:AB"};
        QTest::newRow("Papierkorb") << std::optional<QString>(QStringLiteral("__papierkorb__")) << QStringList{};
        // The working set is every node below the root, folders and documents alike, but not the
        // root itself.
        QTest::newRow("Arbeitsmenge") << std::optional<QString>()
                                      << QStringList{"beleg:1", "belege", "belege/2024", "belege/2024-05", "eingang",
                                                     "neu:AB", "rechnungen", "zuklaeren"};
    }
    void auswahl()
    {
        QFETCH(std::optional<QString>, behaelter);
        QFETCH(QStringList, erwartet);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // Lays down one document dated in May 2024, which yields the belege, belege/2024 and
        // belege/2024-05 nodes.
        u.lege(QStringLiteral("a.pdf"), "A", QStringLiteral("2024-05-02"));
        u.legeInsEingang(QStringLiteral("AB__scan.pdf"));
        const auto stand = u.neuerStand();
        Aufzaehler aufzaehler(behaelter, stand);
        // Both listings must match, and only the first may reach the portal's ablage feed.
        QCOMPARE(ids(warte(aufzaehler.enumerateItems())), sortiert(erwartet));
        // The first listing without marker refreshed; the next ones do not.
        QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 1);
        QCOMPARE(ids(warte(aufzaehler.enumerateItems())), sortiert(erwartet));
        QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 1);
    }

    // A feed with no marker gives the state nothing to keep, so each listing refreshes again.
    void ohneMarkeWirdJedesMalAktualisiert()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const auto stand = u.neuerStand();
        for (int i = 0; i < 2; ++i)
            u.portal.stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, ohneMarke()));
        // An entry without a date is expected in month 0000-00, and one without art as a beleg.
        Aufzaehler aufzaehler(QStringLiteral("belege/0000-00"), stand);
        QCOMPARE(ids(warte(aufzaehler.enumerateItems())), QStringList{"beleg:3"});
        QCOMPARE(ids(warte(aufzaehler.enumerateItems())), QStringList{"beleg:3"});
        // Two listings make two feed requests, one each, unlike the marked feed in auswahl.
        QCOMPARE(u.portal.anfragen(QStringLiteral("ablage")).size(), 2);
        // No marker was ever stored, because the feed answer had none.
        QVERIFY(!stand->marke());
    }

    // A failed refresh keeps the tree that was already held instead of emptying the listing.
    void fehlschlagBeimAuflistenZeigtDenGehaltenenBaum()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        QFile cache(u.cache());
        QVERIFY(cache.open(QIODevice::WriteOnly));
        // Seeds the cache file with one invoice dated July 2021, which places it under
        // rechnungen/2021-07.
        cache.write(R"({"eintraege":[{"art":"rechnung","id":9,"name":"r.pdf","datum":"2021-07-01"}]})");
        cache.close();
        // Without a token the state cannot reach the portal, so the first listing can only come
        // from the cache.
        u.setzeToken(std::nullopt);
        const auto stand = u.neuerStand();
        Aufzaehler aufzaehler(QStringLiteral("rechnungen/2021-07"), stand);
        QCOMPARE(ids(warte(aufzaehler.enumerateItems())), QStringList{"rechnung:9"});

        u.setzeToken(u.token);
        // With the token back but the portal stopped, the refresh fails and the cached tree is
        // still shown.
        u.portal.stoppe();
        QCOMPARE(ids(warte(aufzaehler.enumerateItems())), QStringList{"rechnung:9"});
    }

    void aenderungen()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const qint64 a = u.lege(QStringLiteral("a.pdf"), "A", QStringLiteral("2024-05-02"));
        const auto stand = u.neuerStand();
        Aufzaehler arbeitsmenge(std::nullopt, stand);
        Aufzaehler monat(QStringLiteral("belege/2024-05"), stand);
        Aufzaehler papierkorb(QStringLiteral("__papierkorb__"), stand);
        // Before any refresh there is no marker, so the anchor starts as "-" with count 0.
        QCOMPARE(Aufzaehler::anker(*stand), QByteArray("-|0"));
        QCOMPARE(warte(arbeitsmenge.currentSyncAnchor()), QByteArray("-|0"));
        warte(arbeitsmenge.enumerateItems());
        // The first listing stored a marker; the anchors below are built from it.
        const QString marke = *stand->marke();
        // After one update the count is 1, and every enumerator sharing the state reads the same
        // anchor.
        QCOMPARE(warte(monat.currentSyncAnchor()), (marke + QStringLiteral("|1")).toUtf8());

        // Nothing changed: no update, no deletion, a new anchor all the same.
        const Aufzaehler::Aenderungen nichts = warte(monat.enumerateChanges());
        QVERIFY(nichts.geaendert.isEmpty());
        QVERIFY(nichts.entfernt.isEmpty());
        QCOMPARE(nichts.anker, (marke + QStringLiteral("|2")).toUtf8());

        const qint64 b = u.lege(QStringLiteral("b.pdf"), "B", QStringLiteral("2024-05-09"));
        // Removing document a in the portal while b is added: the month must report b as changed
        // and a as removed.
        QVERIFY(u.portal.entferne(0, QStringLiteral("beleg"), a));
        const Aufzaehler::Aenderungen imMonat = warte(monat.enumerateChanges());
        QCOMPARE(ids(imMonat.geaendert), QStringList{QStringLiteral("beleg:%1").arg(b)});
        QCOMPARE(imMonat.entfernt, QStringList{QStringLiteral("beleg:%1").arg(a)});
        // The marker is read again here, since the refresh may have stored a new one.
        QCOMPARE(imMonat.anker, (*stand->marke() + QStringLiteral("|3")).toUtf8());

        // The trash reports no updates, only what the state removed.
        QVERIFY(u.portal.entferne(0, QStringLiteral("beleg"), b));
        // Removing b empties the month and the year, so the trash reports those two folders with
        // the document.
        const Aufzaehler::Aenderungen imPapierkorb = warte(papierkorb.enumerateChanges());
        QVERIFY(imPapierkorb.geaendert.isEmpty());
        QCOMPARE(sortiert(imPapierkorb.entfernt),
                 sortiert({QStringLiteral("beleg:%1").arg(b), "belege/2024", "belege/2024-05"}));
    }

    // With the portal down, a change query still picks up files dropped into the inbox folder.
    void ohnePortalMeldetDenEingang()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const auto stand = u.neuerStand();
        Aufzaehler arbeitsmenge(std::nullopt, stand);
        // The portal stops before any listing, so no marker ever arrives and the anchor keeps "-".
        u.portal.stoppe();
        u.legeInsEingang(QStringLiteral("CD__neu.pdf"));
        const Aufzaehler::Aenderungen aenderungen = warte(arbeitsmenge.enumerateChanges());
        QCOMPARE(ids(aenderungen.geaendert), QStringList{"neu:CD"});
        QVERIFY(aenderungen.entfernt.isEmpty());
        // One state update happened, the change query itself, so the count moves from 0 to 1.
        QCOMPARE(aenderungen.anker, QByteArray("-|1"));
    }
};

QTEST_GUILESS_MAIN(AufzaehlerTest)
#include "AufzaehlerTest.moc"
