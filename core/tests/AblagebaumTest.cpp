/*
 * Tests Ablagebaum, which turns filing entries and inbox files into a flat hash of Knoten keyed by
 * node id, each node naming its parent. Documents go under a top folder chosen by kind, then under
 * a year folder and a month folder cut from the date. Open documents also get a copy under "Zu
 * klären", and inbox files sit under "Eingang". The slots check placement, display names built
 * from date, partner and amount, extensions, amount formatting, clash numbering, folder times and
 * versions. They also check that hostile input still yields safe names that are unique among
 * siblings.
 */
#include "Text.h"
#include "ablage/Ablagebaum.h"
#include "ablage/Pfadname.h"
#include "hilfen/AblageDruck.h"

#include <QtTest/QtTest>

using namespace quib;

namespace {

// The entry gets kind "beleg" and name "scan.pdf" unless told otherwise; its date stays absent
// when none is given.
AblageEintrag eintrag(qint64 id, std::optional<QString> datum = {}, QString art = QStringLiteral("beleg"))
{
    AblageEintrag e;
    e.art = art;
    e.id = id;
    e.name = QStringLiteral("scan.pdf");
    e.datum = datum;
    return e;
}

// A folder node with every other field at its default, which matches folders whose documents carry
// no change time.
Knoten ordnerKnoten(const QString &id, const QString &eltern, const QString &name)
{
    Knoten k;
    k.id = id;
    k.eltern = eltern;
    k.name = name;
    k.ordner = true;
    return k;
}

// Every name is a safe component and siblings never share a name.
void pruefeSichereEindeutigeNamen(const QHash<QString, Knoten> &baum)
{
    // Names are grouped by parent id and compared through Text::schluessel. Two siblings whose
    // names give the same key therefore count as a clash even when the strings differ.
    QHash<QString, QSet<QString>> geschwister;
    for (const Knoten &k : baum) {
        QVERIFY2(Pfadname::istSicher(k.name), qPrintable(k.id + QStringLiteral(": ") + k.name));
        QSet<QString> &namen = geschwister[k.eltern];
        QVERIFY2(!namen.contains(Text::schluessel(k.name)), qPrintable(k.name));
        namen.insert(Text::schluessel(k.name));
    }
}

} // namespace

class AblagebaumTest : public QObject {
    Q_OBJECT

private slots:
    // An empty tree still has exactly the four top folders, all with parent "wurzel".
    void leererBaumHatNurDieVierOberordner()
    {
        const auto baum = Ablagebaum::knoten({}, {});
        const QHash<QString, Knoten> erwartet{
            {"eingang", ordnerKnoten("eingang", "wurzel", "Eingang")},
            {"zuklaeren", ordnerKnoten("zuklaeren", "wurzel", QStringLiteral("Zu klären"))},
            {"belege", ordnerKnoten("belege", "wurzel", "Belege")},
            {"rechnungen", ordnerKnoten("rechnungen", "wurzel", "Rechnungen")},
        };
        QCOMPARE(baum, erwartet);
        // The name's UTF-8 bytes must hold the composed ä, not a u followed by a combining mark.
        QCOMPARE(baum.value("zuklaeren").name.toUtf8(), QByteArray("Zu kl\xc3\xa4ren"));
    }

    // Kind rechnung goes to "rechnungen" and every other kind to "belege". The year is the date's
    // first four characters, the month folder id uses the first seven, and the month name is the
    // last two of those seven. Without a date, "0000" and "0000-00" are used. Example: "2024-3"
    // has only six characters, so the month id is "belege/2024-3" and its name is "-3".
    void ablageNachArtJahrUndMonat_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<std::optional<QString>>("datum");
        QTest::addColumn<QString>("jahrId");
        QTest::addColumn<QString>("jahrName");
        QTest::addColumn<QString>("monatId");
        QTest::addColumn<QString>("monatName");
        using O = std::optional<QString>;
        QTest::newRow("beleg") << "beleg" << O("2024-03-15") << "belege/2024" << "2024" << "belege/2024-03" << "03";
        QTest::newRow("rechnung") << "rechnung" << O("2024-03-15") << "rechnungen/2024" << "2024"
                                  << "rechnungen/2024-03" << "03";
        QTest::newRow("andere art") << "gutschrift" << O("2023-12-01") << "belege/2023" << "2023"
                                    << "belege/2023-12" << "12";
        QTest::newRow("ohne datum") << "beleg" << O() << "belege/0000" << "0000" << "belege/0000-00" << "00";
        QTest::newRow("rechnung ohne datum")
            << "rechnung" << O() << "rechnungen/0000" << "0000" << "rechnungen/0000-00" << "00";
        QTest::newRow("kurzes datum") << "beleg" << O("2024-3") << "belege/2024" << "2024" << "belege/2024-3" << "-3";
    }

    void ablageNachArtJahrUndMonat()
    {
        QFETCH(QString, art);
        QFETCH(std::optional<QString>, datum);
        QFETCH(QString, jahrId);
        QFETCH(QString, jahrName);
        QFETCH(QString, monatId);
        QFETCH(QString, monatName);
        const auto baum = Ablagebaum::knoten({eintrag(7, datum, art)});
        const QString oben = jahrId.section('/', 0, 0);
        QCOMPARE(baum.value(jahrId), ordnerKnoten(jahrId, oben, jahrName));
        QCOMPARE(baum.value(monatId), ordnerKnoten(monatId, jahrId, monatName));
        const Knoten dok = baum.value(art + ":7");
        QCOMPARE(dok.eltern, monatId);
        QVERIFY(!dok.ordner);
        QCOMPARE(dok.eintrag, std::optional<AblageEintrag>(eintrag(7, datum, art)));
        // The four top folders, one year, one month and the document make seven nodes.
        QCOMPARE(baum.size(), 7);
    }

    // A beleg with status "frage" gets a second node "offen:7" under "zuklaeren" with the same
    // entry, version and name. A rechnung with "pruefen" and a beleg with "gebucht" get no copy.
    void offeneBelegeAuchUnterZuKlaeren()
    {
        AblageEintrag beleg = eintrag(7, QStringLiteral("2024-03-15"));
        beleg.status = QStringLiteral("frage");
        beleg.sha256 = QStringLiteral("abc");
        AblageEintrag rechnung = eintrag(8, QStringLiteral("2024-03-15"), QStringLiteral("rechnung"));
        rechnung.status = QStringLiteral("pruefen");
        AblageEintrag erledigt = eintrag(9, QStringLiteral("2024-03-15"));
        erledigt.status = QStringLiteral("gebucht");

        const auto baum = Ablagebaum::knoten({beleg, rechnung, erledigt});
        const Knoten dok = baum.value("beleg:7");
        const Knoten kopie = baum.value("offen:7");
        QCOMPARE(kopie.eltern, QStringLiteral("zuklaeren"));
        QCOMPARE(kopie.eintrag, dok.eintrag);
        // With no geaendert set, the version comes from sha256, so both nodes carry "abc".
        QCOMPARE(kopie.version, QStringLiteral("abc"));
        QCOMPARE(kopie.version, dok.version);
        QCOMPARE(kopie.name, dok.name);
        QCOMPARE(dok.eltern, QStringLiteral("belege/2024-03"));
        QVERIFY(!baum.contains("offen:8"));
        QVERIFY(!baum.contains("offen:9"));
    }

    // The display name joins date, partner, amount and currency, using EUR when no currency is
    // set. a and b produce the same name; the smaller id 512 keeps it, and 600 gets " (600)"
    // before the extension. aelter reaches similar text through its partner, but its date differs,
    // so it does not clash. Both a and b carry status "fehler", so both also get copies under
    // zuklaeren, which clash and resolve the same way there.
    void namensgleichheitBekommtDieId()
    {
        AblageEintrag a = eintrag(600, QStringLiteral("2024-03-15"));
        a.partner = QStringLiteral("Müller");
        a.brutto = 12.5;
        a.status = QStringLiteral("fehler");
        AblageEintrag b = a;
        b.id = 512;
        AblageEintrag aelter = a;
        aelter.id = 999;
        aelter.datum = QStringLiteral("2024-03-14");
        aelter.partner = QStringLiteral("Müller 12,50 EUR");
        aelter.brutto.reset();
        // Listed newest first: the order of the input does not matter.
        const auto baum = Ablagebaum::knoten({a, b, aelter});
        // Equal dates: the smaller id keeps the plain name.
        QCOMPARE(baum.value("beleg:512").name, QStringLiteral("2024-03-15 Müller 12,50 EUR.pdf"));
        QCOMPARE(baum.value("beleg:600").name, QStringLiteral("2024-03-15 Müller 12,50 EUR (600).pdf"));
        // The older one keeps its own name; its display name differs by date.
        QCOMPARE(baum.value("beleg:999").name, QStringLiteral("2024-03-14 Müller 12,50 EUR.pdf"));
        // "Zu klären" settles its clashes on its own.
        QCOMPARE(baum.value("offen:512").name, QStringLiteral("2024-03-15 Müller 12,50 EUR.pdf"));
        QCOMPARE(baum.value("offen:600").name, QStringLiteral("2024-03-15 Müller 12,50 EUR (600).pdf"));
    }

    // Without an extension the number is appended at the end, giving "notiz (4)".
    void namensgleichheitOhneEndung()
    {
        AblageEintrag a = eintrag(3);
        a.name = QStringLiteral("notiz");
        AblageEintrag b = a;
        b.id = 4;
        const auto baum = Ablagebaum::knoten({b, a});
        QCOMPARE(baum.value("beleg:3").name, QStringLiteral("notiz"));
        QCOMPARE(baum.value("beleg:4").name, QStringLiteral("notiz (4)"));
    }

    // c already owns "x (6).pdf", so b cannot take its id form and gets a further " (2)" added to
    // that form.
    void zwillingeAusDerKlappnummerWerdenAufgeloest()
    {
        // "x (6).pdf" is taken before id 6 asks for it; each document still
        // gets its own name.
        AblageEintrag c = eintrag(3);
        c.name = QStringLiteral("x (6).pdf");
        AblageEintrag a = eintrag(5);
        a.name = QStringLiteral("x.pdf");
        AblageEintrag b = eintrag(6);
        b.name = QStringLiteral("x.pdf");
        const auto baum = Ablagebaum::knoten({a, b, c});
        QCOMPARE(baum.value("beleg:3").name, QStringLiteral("x (6).pdf"));
        QCOMPARE(baum.value("beleg:5").name, QStringLiteral("x.pdf"));
        QCOMPARE(baum.value("beleg:6").name, QStringLiteral("x (6) (2).pdf"));
    }

    // Thousands of documents whose names only differ beyond what fits into
    // a file name all become twins of one name; numbers already taken by
    // other documents are skipped. The whole tree's names are pinned by a
    // digest (taken from the builder before its twin pass counted on from
    // the last number per name), so no name may change for any of them.
    void vieleZwillingeBehaltenIhreNamen()
    {
        // lang holds 200 copies of U+00E4, and zerlegt is the same text in decomposed form.
        // Entries using either are canonically equal and fall into the same twins.
        const QString lang = QString(200, QChar(0xe4));
        const QString zerlegt = QString(200, QLatin1Char('a')).replace(QLatin1String("a"), QStringLiteral("a\u0308"));
        QList<AblageEintrag> eintraege;
        const QString datum = QStringLiteral("2024-01-02");
        const auto dazu = [&eintraege, &datum](qint64 id, const QString &partner) -> AblageEintrag & {
            AblageEintrag e = eintrag(id, datum);
            e.partner = partner;
            eintraege.append(e);
            return eintraege.last();
        };
        // Every seventh id gets the decomposed partner, and every fifth is made open, so twins
        // also form under zuklaeren.
        for (qint64 id = 1; id <= 1500; ++id) {
            AblageEintrag &e = dazu(id, id % 7 == 0 ? zerlegt : lang);
            if (id % 5 == 0)
                e.status = QStringLiteral("frage");
        }
        // 400 further documents with another long partner form a second, separate twin group.
        for (qint64 id = 20001; id <= 20400; ++id)
            dazu(id, QString(200, QChar(0xf6)));
        // Documents whose own names are what a twin would be numbered to.
        const QString zwilling = Pfadname::sicher(datum + " " + lang + " (1).pdf");
        for (const qint64 n : {2, 3, 4, 7, 50, 900, 1499})
            dazu(n == 4 ? 0 : 90000 + n, Pfadname::mitNummer(zwilling, n, false).chopped(4).mid(datum.size() + 1));

        const auto baum = Ablagebaum::knoten(eintraege);
        pruefeSichereEindeutigeNamen(baum);

        // Spot checks: the first twin in id order keeps the name, the next
        // ones count up and skip what is taken.
        QCOMPARE(baum.value("beleg:1").name, zwilling);
        QCOMPARE(baum.value("beleg:10").name, Pfadname::mitNummer(zwilling, 2, false));
        QCOMPARE(baum.value("beleg:100").name, Pfadname::mitNummer(zwilling, 3, false));
        // A document that came later in id order than the twin that took
        // its name becomes a twin itself.
        QVERIFY(baum.value("beleg:90002").name != Pfadname::mitNummer(zwilling, 2, false));
        // One that comes first keeps its name, and the twins skip its number.
        QCOMPARE(baum.value("beleg:0").name, Pfadname::mitNummer(zwilling, 4, false));
        // 4 belongs to beleg:0, so after beleg:10 with 2 and beleg:100 with 3, beleg:1000 skips to
        // 5.
        QCOMPARE(baum.value("beleg:1000").name, Pfadname::mitNummer(zwilling, 5, false));

        // Each node gives one "id<TAB>name" line; sorting the lines makes the digest independent
        // of the hash's iteration order.
        QStringList zeilen;
        for (const Knoten &k : baum)
            zeilen << k.id + QLatin1Char('\t') + k.name;
        zeilen.sort();
        const QByteArray digest = QCryptographicHash::hash(zeilen.join(QLatin1Char('\n')).toUtf8(),
                                                           QCryptographicHash::Sha256).toHex();
        // This SHA-256 hex pins every name in the tree, so any change to naming, ordering or
        // numbering fails here.
        QCOMPARE(digest, QByteArray("99b1170c59dbe1f9f8f36f91d086d5063069a5a32fd56ba20eb5df0abf6a8108"));
    }

    // The drive finds changed items through node equality: a node whose texts
    // only differ in composition is unchanged; any other difference is one.
    void knotenGleichheitKanonisch()
    {
        // Every text in the node comes from the same argument, so one node uses the composed form
        // throughout and the other the decomposed form.
        const QString nfc = QStringLiteral("M\u00fcller");
        const QString nfd = QStringLiteral("Mu\u0308ller");
        const auto knoten = [](const QString &text) {
            Knoten k;
            k.id = text + QStringLiteral(":1");
            k.eltern = text;
            k.name = text;
            AblageEintrag e = eintrag(1);
            e.partner = text;
            k.eintrag = e;
            k.version = text;
            k.zeit = text;
            return k;
        };
        const Knoten a = knoten(nfc);
        QVERIFY(a == knoten(nfd));
        using Aenderung = std::function<void(Knoten &)>;
        const QList<Aenderung> aenderungen{
            [](Knoten &k) { k.id = QStringLiteral("Muller:1"); },
            [](Knoten &k) { k.eltern = QStringLiteral("Muller"); },
            [](Knoten &k) { k.name = QStringLiteral("Muller"); },
            [](Knoten &k) { k.ordner = true; },
            [](Knoten &k) { k.eintrag->partner = QStringLiteral("Muller"); },
            [](Knoten &k) { k.eintrag.reset(); },
            [](Knoten &k) { k.version = QStringLiteral("Muller"); },
            [](Knoten &k) { k.zeit.reset(); },
        };
        // Each change is applied to a fresh decomposed node and must make it unequal to a, one
        // field at a time.
        for (const Aenderung &aendere : aenderungen) {
            Knoten b = knoten(nfd);
            aendere(b);
            QVERIFY(!(a == b));
        }
    }

    // Year, month and the month folder's name are cut by characters: a date
    // written with characters beyond U+FFFF is never cut inside one.
    void datumNachZeichenGeschnitten_data()
    {
        QTest::addColumn<QString>("datum");
        QTest::addColumn<QString>("jahr");
        QTest::addColumn<QString>("monat");
        QTest::addColumn<QString>("monatsname");
        const QString vier = QStringLiteral("\U0001D7DC"); // double-struck digit four
        const QString drei = QStringLiteral("\U0001D7DB");
        // The rows place a character beyond U+FFFF in the year, in the month or after a short
        // month. Cutting by UTF-16 units would split its surrogate pair.
        QTest::newRow("jahr") << "202" + vier + "-03-15" << "202" + vier << "202" + vier + "-03" << "03";
        QTest::newRow("monat") << "2024-0" + drei + "-15" << "2024" << "2024-0" + drei << "0" + drei;
        QTest::newRow("kurz") << "2024-" + drei << "2024" << "2024-" + drei << "-" + drei;
        QTest::newRow("gewoehnlich") << "2024-03-15" << "2024" << "2024-03" << "03";
    }
    void datumNachZeichenGeschnitten()
    {
        QFETCH(QString, datum);
        QFETCH(QString, jahr);
        QFETCH(QString, monat);
        QFETCH(QString, monatsname);
        const auto baum = Ablagebaum::knoten({eintrag(7, datum)});
        const Knoten dok = baum.value("beleg:7");
        QCOMPARE(dok.eltern, "belege/" + monat);
        QCOMPARE(baum.value(dok.eltern).name, monatsname);
        const QString jahrId = baum.value(dok.eltern).eltern;
        QCOMPARE(jahrId, "belege/" + jahr);
        QCOMPARE(baum.value(jahrId).name, jahr);
        // Every id and name must be valid UTF-16, which a split surrogate pair would break.
        for (const Knoten &k : baum) {
            QVERIFY2(k.id.isValidUtf16(), qPrintable(k.id));
            QVERIFY2(k.name.isValidUtf16(), qPrintable(k.name));
        }
    }

    // Every document and copy keeps a node of its own: a document of kind
    // "offen" does not take the id of an open receipt's copy, nor a kind
    // that begins like a folder id the id of a folder. Ordinary documents
    // keep their key as id.
    void knotenIdsStossenNichtZusammen()
    {
        // The collisions set up here: artOffen's key "offen:7" equals the open copy's id.
        // artOrdner's key "belege/2024:12" equals the month folder id that seltsamesDatum's date
        // "2024:12" yields through its first seven characters.
        AblageEintrag offenerBeleg = eintrag(7, QStringLiteral("2024-03-15"));
        offenerBeleg.status = QStringLiteral("frage");
        const AblageEintrag artOffen = eintrag(7, QStringLiteral("2024-03-16"), QStringLiteral("offen"));
        const AblageEintrag artOrdner = eintrag(12, QStringLiteral("2024-03-17"), QStringLiteral("belege/2024"));
        const AblageEintrag seltsamesDatum = eintrag(13, QStringLiteral("2024:12"));
        const QList<AblageEintrag> eintraege{offenerBeleg, artOffen, artOrdner, seltsamesDatum};
        const auto baum = Ablagebaum::knoten(eintraege);

        QCOMPARE(baum.value("beleg:7").eintrag, std::optional(offenerBeleg));
        QCOMPARE(baum.value("beleg:7").eltern, QStringLiteral("belege/2024-03"));
        QCOMPARE(baum.value("offen:7").eintrag, std::optional(offenerBeleg));
        QCOMPARE(baum.value("offen:7").eltern, Knoten::zuKlaeren);
        QCOMPARE(baum.value("beleg:13").eltern, QStringLiteral("belege/2024:12"));
        // The folder keeps the contested id, so the document of kind "belege/2024" must sit under
        // some other node id.
        QVERIFY(baum.value("belege/2024:12").ordner);
        QCOMPARE(baum.value("belege/2024:12").eltern, QStringLiteral("belege/2024"));

        // Each entry has a document node in its month folder, and one more
        // node (the copy) for the open receipt: five in all.
        QMultiHash<QString, QString> dokumente; // key -> parent
        // Documents are counted by their entry key, not by node id, so a document still counts
        // when its node got a different id.
        for (const Knoten &k : baum)
            if (!k.ordner && k.eintrag)
                dokumente.insert(k.eintrag->schluessel(), k.eltern);
        QCOMPARE(dokumente.size(), 5);
        QCOMPARE(dokumente.values("offen:7"), QStringList{"belege/2024-03"});
        QCOMPARE(dokumente.values("belege/2024:12"), QStringList{"belege/2024-03"});
        QCOMPARE(dokumente.values("beleg:13"), QStringList{"belege/2024:12"});
        QCOMPARE(dokumente.values("beleg:7").size(), 2);
        pruefeSichereEindeutigeNamen(baum);
    }

    // A folder's zeit is the latest geaendert among the documents below it, carried up through
    // month, year and top folder. Folders without timed documents, and document nodes themselves,
    // get none. zuklaeren takes maerz's time through the copy made for its status "pruefen".
    void ordnerzeitenVomNeuestenDokument()
    {
        AblageEintrag mai = eintrag(1, QStringLiteral("2024-05-20"));
        mai.geaendert = QStringLiteral("2024-05-02T10:00:00Z");
        AblageEintrag maiAlt = eintrag(2, QStringLiteral("2024-05-01"));
        maiAlt.geaendert = QStringLiteral("2024-05-01T08:00:00Z");
        AblageEintrag maerz = eintrag(3, QStringLiteral("2024-03-01"));
        maerz.geaendert = QStringLiteral("2024-06-01T00:00:00Z");
        maerz.status = QStringLiteral("pruefen");
        AblageEintrag ohneZeit = eintrag(4, QStringLiteral("2023-01-01"));
        AblageEintrag rechnung = eintrag(5, QStringLiteral("2024-01-31"), QStringLiteral("rechnung"));

        // The inbox file "neu:1" must not give eingang a time.
        const auto baum = Ablagebaum::knoten({mai, maiAlt, maerz, ohneZeit, rechnung}, {{"neu:1", "a.pdf"}});
        using O = std::optional<QString>;
        QCOMPARE(baum.value("belege/2024-05").zeit, O("2024-05-02T10:00:00Z"));
        QCOMPARE(baum.value("belege/2024-03").zeit, O("2024-06-01T00:00:00Z"));
        QCOMPARE(baum.value("belege/2024").zeit, O("2024-06-01T00:00:00Z"));
        QCOMPARE(baum.value("belege").zeit, O("2024-06-01T00:00:00Z"));
        QCOMPARE(baum.value("zuklaeren").zeit, O("2024-06-01T00:00:00Z"));
        QCOMPARE(baum.value("belege/2023").zeit, O());
        QCOMPARE(baum.value("rechnungen").zeit, O());
        QCOMPARE(baum.value("eingang").zeit, O());
        QCOMPARE(baum.value("beleg:1").zeit, O());
    }

    // version prefers geaendert, then sha256, then the fixed "1".
    void versionDesDokuments_data()
    {
        QTest::addColumn<std::optional<QString>>("geaendert");
        QTest::addColumn<std::optional<QString>>("sha256");
        QTest::addColumn<QString>("version");
        using O = std::optional<QString>;
        QTest::newRow("geaendert zuerst") << O("2024-01-01T00:00:00Z") << O("ab") << "2024-01-01T00:00:00Z";
        QTest::newRow("sonst digest") << O() << O("ab") << "ab";
        QTest::newRow("sonst 1") << O() << O() << "1";
    }

    void versionDesDokuments()
    {
        QFETCH(std::optional<QString>, geaendert);
        QFETCH(std::optional<QString>, sha256);
        QFETCH(QString, version);
        AblageEintrag e = eintrag(1);
        e.geaendert = geaendert;
        e.sha256 = sha256;
        QCOMPARE(Ablagebaum::knoten({e}).value("beleg:1").version, version);
    }

    void anzeigename_data()
    {
        QTest::addColumn<AblageEintrag>("e");
        QTest::addColumn<QString>("name");

        AblageEintrag nurBetrag = eintrag(1);
        nurBetrag.brutto = 1234.5;
        // With no date and no partner, only the amount and the default currency remain: 1234.5
        // gives "1.234,50 EUR".
        QTest::newRow("nur betrag") << nurBetrag << "1.234,50 EUR.pdf";

        AblageEintrag alles = eintrag(2, QStringLiteral("2024-03-15"));
        // The partner is trimmed of surrounding whitespace, including the newline.
        alles.partner = QStringLiteral("  Müller GmbH\n");
        alles.brutto = 12.5;
        alles.waehrung = QStringLiteral("CHF");
        QTest::newRow("alle teile") << alles << "2024-03-15 Müller GmbH 12,50 CHF.pdf";

        AblageEintrag leererPartner = eintrag(3, QStringLiteral("2024-03-15"));
        leererPartner.partner = QStringLiteral(" \t ");
        // A partner made only of whitespace is dropped together with its separating space.
        QTest::newRow("leerer partner") << leererPartner << "2024-03-15.pdf";

        AblageEintrag keinTeil = eintrag(4);
        // With no date, partner or amount, the stored name is used: "/" turns into "-", and the
        // extension comes lowercased from endungFuer.
        keinTeil.name = QStringLiteral("ordner/Rechnung März.PDF");
        QTest::newRow("kein teil") << keinTeil << "ordner-Rechnung März.pdf";

        AblageEintrag ohneEndung = eintrag(5);
        ohneEndung.name = QStringLiteral("notiz");
        QTest::newRow("ohne endung") << ohneEndung << "notiz";

        // "/", ":", "\" and NUL all become "-", in the date as well as in the partner.
        AblageEintrag zeichen = eintrag(6, QStringLiteral("2024/03:15"));
        zeichen.partner = QStringLiteral("A\\B") + QChar(0) + QStringLiteral("C");
        QTest::newRow("ersetzte zeichen") << zeichen << "2024-03-15 A-B-C.pdf";

        AblageEintrag lang = eintrag(7);
        lang.partner = QString(200, QLatin1Char('x'));
        // The name before the extension is cut to 180 characters.
        QTest::newRow("auf 180 gekuerzt") << lang << QString(180, QLatin1Char('x')) + ".pdf";

        // 179 x plus a and its combining mark are 181 UTF-16 units but 180 characters. The cut
        // keeps the mark with its letter and drops only "b".
        AblageEintrag kombiniert = eintrag(8);
        kombiniert.partner = QString(179, QLatin1Char('x')) + QStringLiteral("a\u0308b");
        QTest::newRow("180 zeichen, nicht einheiten")
            << kombiniert << QString(179, QLatin1Char('x')) + QStringLiteral("a\u0308.pdf");
    }

    void anzeigename()
    {
        QFETCH(AblageEintrag, e);
        QFETCH(QString, name);
        QCOMPARE(Ablagebaum::anzeigename(e), name);
    }

    // Amounts get two decimals, a decimal comma and dot grouping. 999.995 carries into a new
    // group, giving "1.000,00", and 1e21 is written out in full with no exponent.
    void betragWieDerDeutscheFormatierer_data()
    {
        QTest::addColumn<double>("wert");
        QTest::addColumn<QString>("text");
        // Ties go to the even digit, judged on the shortest decimal form.
        QTest::newRow("0.125") << 0.125 << "0,12";
        QTest::newRow("0.375") << 0.375 << "0,38";
        QTest::newRow("0.135") << 0.135 << "0,14";
        // 2.675 is stored slightly below 2.675, but its shortest decimal text is a tie, so it
        // rounds to the even 8; 1.005 likewise rounds to the even 0.
        QTest::newRow("2.675") << 2.675 << "2,68";
        QTest::newRow("1.005") << 1.005 << "1,00";
        QTest::newRow("0.005") << 0.005 << "0,00";
        QTest::newRow("0.015") << 0.015 << "0,02";
        QTest::newRow("0.1251") << 0.1251 << "0,13";
        QTest::newRow("999.995") << 999.995 << "1.000,00";
        QTest::newRow("0") << 0.0 << "0,00";
        QTest::newRow("12.5") << 12.5 << "12,50";
        QTest::newRow("1234.5") << 1234.5 << "1.234,50";
        QTest::newRow("1234567.891") << 1234567.891 << "1.234.567,89";
        QTest::newRow("negativ") << -1234.567 << "-1.234,57";
        QTest::newRow("klein") << 3e-7 << "0,00";
        QTest::newRow("1e21") << 1e21 << "1.000.000.000.000.000.000.000,00";
    }

    void betragWieDerDeutscheFormatierer()
    {
        QFETCH(double, wert);
        QFETCH(QString, text);
        QCOMPARE(Ablagebaum::betrag(wert), text);
    }

    // The extension comes from the last path component of the name, lowercased, when it is usable.
    // Otherwise it comes from the mime type, then "pdf" for a rechnung, and otherwise it is empty.
    void endungFuer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("mime");
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("endung");
        using O = std::optional<QString>;
        QTest::newRow("aus dem namen") << "Scan.JPEG" << O("application/pdf") << "beleg" << "jpeg";
        // The last component "c" has no dot, so the mime type decides.
        QTest::newRow("letzte komponente") << "a.b/c" << O("image/png") << "beleg" << "png";
        QTest::newRow("pdf") << "x" << O("application/pdf") << "beleg" << "pdf";
        QTest::newRow("jpeg") << "x" << O("image/jpeg") << "beleg" << "jpg";
        QTest::newRow("png") << "x" << O("image/png") << "beleg" << "png";
        QTest::newRow("heic") << "x" << O("image/heic") << "beleg" << "heic";
        QTest::newRow("text/xml") << "x" << O("text/xml") << "beleg" << "xml";
        // "x." has an empty extension, so the mime type decides.
        QTest::newRow("application/xml") << "x." << O("application/xml") << "beleg" << "xml";
        QTest::newRow("rechnung") << "x" << O("image/gif") << "rechnung" << "pdf";
        QTest::newRow("nichts") << "x" << O() << "beleg" << "";
        // An overlong extension, or one containing NUL, a colon or a newline, is treated like a
        // missing one.
        QTest::newRow("lange endung") << "x." + QString(10000, QLatin1Char('p')) << O("image/png") << "beleg" << "png";
        QTest::newRow("nul in der endung") << "x.pd" + QString(QChar(0)) + "f" << O() << "beleg" << "";
        QTest::newRow("doppelpunkt in der endung") << "x.p:f" << O() << "rechnung" << "pdf";
        QTest::newRow("zeilenumbruch in der endung") << "x.p\nf" << O("image/png") << "beleg" << "png";
    }

    void endungFuer()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, mime);
        QFETCH(QString, art);
        QFETCH(QString, endung);
        AblageEintrag e = eintrag(1, {}, art);
        e.name = name;
        e.mime = mime;
        QCOMPARE(Ablagebaum::endungFuer(e), endung);
    }

    // Inbox files keep their given id, sit under eingang, get version "1" and keep the given name.
    // A second "scan.pdf" gets a numbered form.
    void eingangsdateien()
    {
        const auto baum = Ablagebaum::knoten({}, {{"neu:a", "scan.pdf"}, {"neu:b", "scan.pdf"}, {"neu:c", "x"}});
        QCOMPARE(baum.value("neu:a").name, QStringLiteral("scan.pdf"));
        QCOMPARE(baum.value("neu:a").eltern, QStringLiteral("eingang"));
        QCOMPARE(baum.value("neu:a").version, QStringLiteral("1"));
        QVERIFY(!baum.value("neu:a").ordner);
        const QString zweiter = baum.value("neu:b").name;
        QVERIFY(zweiter.startsWith("scan (") && zweiter.endsWith(").pdf"));
        // Stable: the same id gives the same name on every rebuild.
        QCOMPARE(Ablagebaum::knoten({}, {{"neu:a", "scan.pdf"}, {"neu:b", "scan.pdf"}}).value("neu:b").name, zweiter);
    }

    void feindlicheNamenWerdenSichereKomponenten_data()
    {
        QTest::addColumn<QList<AblageEintrag>>("eintraege");
        auto mitDatum = [](qint64 id, const QString &datum) { return eintrag(id, datum); };
        auto mitName = [](qint64 id, const QString &name) {
            AblageEintrag e = eintrag(id);
            e.name = name;
            return e;
        };
        QTest::newRow("leeres datum") << QList{mitDatum(1, ""), mitDatum(2, "")};
        QTest::newRow("punkt") << QList{mitDatum(1, "."), mitDatum(2, "..")};
        QTest::newRow("pfad im datum") << QList{mitDatum(1, "../.."), mitDatum(2, "../../etc")};
        QTest::newRow("schraegstrich und nul")
            << QList{mitName(1, "a/b"), mitName(2, QString("a") + QChar(0) + "b"), mitName(3, "/")};
        QTest::newRow("leerer name") << QList{mitName(1, ""), mitName(2, "."), mitName(3, "..")};
        QTest::newRow("300 bytes") << QList{mitName(1, QString(150, QChar(0xe4)) + ".pdf"),
                                            mitName(2, QString(150, QChar(0xe4)) + ".pdf")};
        QTest::newRow("10000 zeichen") << QList{mitName(1, QString(10000, QLatin1Char('y'))),
                                                mitName(2, QString(10000, QChar(0x20ac)))};
        QTest::newRow("nfd und nfc") << QList{mitName(1, QStringLiteral("Müller.pdf")),
                                              mitName(2, QStringLiteral("Mu\u0308ller.pdf"))};
        // After "/" becomes "-", both dates give the year name "a-b-", so the two year folders
        // clash as siblings.
        QTest::newRow("jahre werden zwillinge") << QList{mitDatum(1, "a/b-"), mitDatum(2, "a-b-")};
    }

    void feindlicheNamenWerdenSichereKomponenten()
    {
        QFETCH(QList<AblageEintrag>, eintraege);
        // The first entry is repeated as an open entry with id 99, so zuklaeren receives hostile
        // names too. The inbox files ".." and 300 z cover eingang.
        AblageEintrag offen = eintraege.first();
        offen.id = 99;
        offen.status = QStringLiteral("frage");
        eintraege.append(offen);
        const auto baum = Ablagebaum::knoten(eintraege, {{"neu:x", ".."}, {"neu:y", QString(300, 'z')}});
        pruefeSichereEindeutigeNamen(baum);
        // Every entry's key must still exist as a node id, so no document is lost or merged by the
        // renaming.
        for (const AblageEintrag &e : eintraege)
            QVERIFY(baum.contains(e.schluessel()));
    }
};

QTEST_GUILESS_MAIN(AblagebaumTest)
#include "AblagebaumTest.moc"
