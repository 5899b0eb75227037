/*
 * Tests Inodetabelle, which hands out numbers for node id strings and keeps the root node at the
 * fixed wurzelnummer. nummer creates a number on first use, vorhanden and id only look one up, and
 * a number that is gone is never given out again. verbinde moves a number to a new id. gemeldet
 * and vergessen count the kernel's references, and loese or raeumeAuf drop a number only once
 * nothing holds it. A table built with a file path saves with speichere and reloads on
 * construction.
 */
#include "host/Inodetabelle.h"

#include "ablage/Knoten.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;

class InodetabelleTest : public QObject {
    Q_OBJECT

private slots:
    void nummernBleibenJeKnoten()
    {
        Inodetabelle tabelle;
        QCOMPARE(tabelle.nummer(Knoten::wurzel), Inodetabelle::wurzelnummer);
        const auto a = tabelle.nummer(QStringLiteral("beleg:1"));
        const auto b = tabelle.nummer(QStringLiteral("beleg:2"));
        QVERIFY(a != b);
        QVERIFY(a != Inodetabelle::wurzelnummer && b != Inodetabelle::wurzelnummer);
        QCOMPARE(tabelle.nummer(QStringLiteral("beleg:1")), a);
        QCOMPARE(tabelle.id(a), QStringLiteral("beleg:1"));
        // vorhanden looks a number up without creating one, so it is empty for beleg:3, which was
        // never asked for.
        QCOMPARE(tabelle.vorhanden(QStringLiteral("beleg:2")), b);
        QVERIFY(!tabelle.vorhanden(QStringLiteral("beleg:3")));
        // A number never handed out yields an empty result instead of an id.
        QVERIFY(!tabelle.id(9999));
    }

    void verbindenUebertraegtDieNummer()
    {
        Inodetabelle tabelle;
        const auto entstehend = tabelle.nummer(QStringLiteral("schreibt:1"));
        // The number made for the temporary writing id now stands for the final id.
        tabelle.verbinde(QStringLiteral("neu:ABC"), entstehend);
        QCOMPARE(tabelle.nummer(QStringLiteral("neu:ABC")), entstehend);
        QCOMPARE(tabelle.id(entstehend), QStringLiteral("neu:ABC"));
    }

    // A rebuild gave the item a number before the drop was done: from then
    // on only the drop's number stands for it, and the other is handed back
    // so that the kernel's entry of it can go.
    void verbindenNimmtDieAlteNummer()
    {
        Inodetabelle tabelle;
        const auto entstehend = tabelle.nummer(QStringLiteral("schreibt:1"));
        const auto frueh = tabelle.nummer(QStringLiteral("neu:ABC"));
        // neu:ABC already had its own number, so verbinde returns that number and keeps
        // entstehend.
        QCOMPARE(tabelle.verbinde(QStringLiteral("neu:ABC"), entstehend), std::optional(frueh));
        QVERIFY(!tabelle.id(frueh));
        QCOMPARE(tabelle.vorhanden(QStringLiteral("neu:ABC")), std::optional(entstehend));
        QVERIFY(!tabelle.vorhanden(QStringLiteral("schreibt:1")));
        // Two entries are left: the root and neu:ABC, since schreibt:1 gave up its number.
        QCOMPARE(tabelle.groesse(), 2);
        // The pair is already joined, so a second verbinde has no number to hand back.
        QVERIFY(!tabelle.verbinde(QStringLiteral("neu:ABC"), entstehend));
    }

    void vergessenesGehtNurOhneKernVerweis()
    {
        Inodetabelle tabelle;
        const auto nummer = tabelle.nummer(QStringLiteral("beleg:1"));
        tabelle.gemeldet(nummer);
        tabelle.gemeldet(nummer);
        // The two reports are still outstanding, so loese has to leave the entry in place.
        tabelle.loese(nummer);
        QCOMPARE(tabelle.id(nummer), QStringLiteral("beleg:1"));
        // vergessen takes away one reference at a time and is true only when the count reaches
        // zero, here on the second call.
        QVERIFY(!tabelle.vergessen(nummer, 1));
        QVERIFY(tabelle.vergessen(nummer, 1));
        tabelle.loese(nummer);
        QVERIFY(!tabelle.id(nummer));
        // Never given out again, not even to the same node.
        QVERIFY(tabelle.nummer(QStringLiteral("beleg:1")) != nummer);
        QVERIFY(tabelle.nummer(QStringLiteral("beleg:2")) != nummer);
        // The root's number cannot be released.
        tabelle.loese(Inodetabelle::wurzelnummer);
        QCOMPARE(tabelle.id(Inodetabelle::wurzelnummer), Knoten::wurzel);
    }

    void aufraeumenLaesstNurUngehaltenesGehen()
    {
        Inodetabelle tabelle;
        const auto gehalten = tabelle.nummer(QStringLiteral("beleg:1"));
        const auto weg = tabelle.nummer(QStringLiteral("beleg:2"));
        const auto bleibt = tabelle.nummer(QStringLiteral("beleg:3"));
        const auto schreibt = tabelle.nummer(QStringLiteral("schreibt:1"));
        tabelle.gemeldet(gehalten);
        // The predicate keeps only beleg:3. beleg:2 goes because nothing holds it, beleg:1 stays
        // because it was reported, and schreibt:1 stays even though the predicate rejects it.
        tabelle.raeumeAuf([](const QString &id) { return id == QStringLiteral("beleg:3"); });
        QCOMPARE(tabelle.id(gehalten), QStringLiteral("beleg:1"));
        QVERIFY(!tabelle.id(weg));
        QCOMPARE(tabelle.id(bleibt), QStringLiteral("beleg:3"));
        QCOMPARE(tabelle.id(schreibt), QStringLiteral("schreibt:1"));
        QCOMPARE(tabelle.id(Inodetabelle::wurzelnummer), Knoten::wurzel);
    }

    void nummernUeberstehenDenNeustart()
    {
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        const QString datei = ordner.filePath(QStringLiteral("inodes.json"));
        Inodetabelle::Nummer a = 0;
        Inodetabelle::Nummer ungeschrieben = 0;
        {
            Inodetabelle tabelle(datei);
            a = tabelle.nummer(QStringLiteral("beleg:1"));
            tabelle.nummer(QStringLiteral("schreibt:7"));
            // geaendert is true after new numbers are handed out and false after a successful
            // speichere.
            QVERIFY(tabelle.geaendert());
            QVERIFY(tabelle.speichere());
            QVERIFY(!tabelle.geaendert());
            // Given out after the last write, as before a kill -9.
            ungeschrieben = tabelle.nummer(QStringLiteral("beleg:2"));
        }
        Inodetabelle danach(datei);
        QCOMPARE(danach.id(a), QStringLiteral("beleg:1"));
        QCOMPARE(danach.nummer(QStringLiteral("beleg:1")), a);
        // The schreibt id was saved before the reload, yet it has no number afterwards.
        QVERIFY(!danach.vorhanden(QStringLiteral("schreibt:7")));
        const auto neu = danach.nummer(QStringLiteral("beleg:3"));
        // Even the number given out after the last save is below the new ones, so numbers are not
        // reused after a crash.
        QVERIFY(neu > ungeschrieben);
        QVERIFY(danach.nummer(QStringLiteral("beleg:2")) > ungeschrieben);
    }

    void kaputteDateiFaengtNeuAn()
    {
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        const QString datei = ordner.filePath(QStringLiteral("inodes.json"));
        QFile kaputt(datei);
        QVERIFY(kaputt.open(QIODevice::WriteOnly));
        // Every entry is wrong in some way, whether it is a string counter, a negative number, a
        // string value or a number for the root.
        kaputt.write(R"({"naechste":"x","nummern":{"beleg:1":1,"beleg:2":-5,"wurzel":9,"beleg:3":"7"})");
        kaputt.close();
        Inodetabelle tabelle(datei);
        // Only the root is left, so even the plausible beleg:1 entry was dropped along with the
        // rest of the file.
        QCOMPARE(tabelle.groesse(), 1);
        QCOMPARE(tabelle.id(Inodetabelle::wurzelnummer), Knoten::wurzel);
        QVERIFY(tabelle.nummer(QStringLiteral("beleg:1")) > Inodetabelle::wurzelnummer);
    }
};

QTEST_GUILESS_MAIN(InodetabelleTest)
#include "InodetabelleTest.moc"
