/*
 * Tests the mirror logic in Spiegel: how ziele turns archive entries into target paths and
 * versions, how gewaehlt applies excluded folders, and how plan compares targets with stored
 * records and an existence check to decide what to load, move or delete. It also covers the JSON
 * form of Merk records and the canonical (NFC/NFD-insensitive) equality of targets and records.
 * The helpers beleg, ziel and merk build small fixtures. Vorhanden answers existence queries from
 * a fixed set and logs every path that plan asks about, so tests can also check which paths were
 * never queried.
 */
#include "DekodierFehler.h"
#include "ablage/Spiegel.h"
#include "hilfen/AblageDruck.h"

#include <QJsonDocument>
#include <QtTest/QtTest>

using namespace quib;
using Spiegel::Merk;
using Spiegel::Plan;
using Spiegel::Ziel;

namespace {

// Builds an entry named "scan.pdf" with the given id and date. The digest is set only when one is
// given, so version fallbacks can be tested without it.
AblageEintrag beleg(qint64 id, const QString &datum, const QString &sha = {})
{
    AblageEintrag e;
    e.id = id;
    e.name = QStringLiteral("scan.pdf");
    e.datum = datum;
    if (!sha.isEmpty())
        e.sha256 = sha;
    return e;
}

// Builds a target whose entry carries only the id and a fixed name, because plan tests need just
// the path, the version and the document.
Ziel ziel(const QString &pfad, qint64 id, const QString &version)
{
    AblageEintrag e;
    e.id = id;
    e.name = QStringLiteral("x.pdf");
    return Ziel{pfad, e, version};
}

Merk merk(qint64 id, const QString &version)
{
    // Builds a record for the document keyed "beleg:<id>", with no size or time stamp.
    return Merk{version, QStringLiteral("beleg:") + QString::number(id), std::nullopt, std::nullopt};
}

// An existence test over a fixed set of paths that records what was asked.
struct Vorhanden {
    QSet<QString> da;
    QStringList gefragt;
    // The lambda captures this, so the Vorhanden must outlive every call that uses it. Each query
    // is logged before it is answered.
    std::function<bool(const QString &)> test()
    {
        return [this](const QString &p) {
            gefragt.append(p);
            return da.contains(p);
        };
    }
};

using Merkpfade = QMap<QString, QString>; // path -> version

} // namespace

// Registering Merk as a metatype lets it be used as a QTest data column in merkJson_data.
Q_DECLARE_METATYPE(quib::Spiegel::Merk)

class SpiegelTest : public QObject {
    Q_OBJECT

private slots:
    void ordnernamen()
    {
        QCOMPARE(Spiegel::uploadOrdner, QStringLiteral("Upload"));
        QCOMPARE(Spiegel::spiegelOrdner.size(), 3);
        QCOMPARE(Spiegel::spiegelOrdner.at(0), QStringLiteral("Belege"));
        QCOMPARE(Spiegel::spiegelOrdner.at(1), QStringLiteral("Rechnungen"));
        // Comparing UTF-8 bytes instead of QStrings pins one exact spelling, since a canonically
        // equal decomposed form would not produce these bytes.
        QCOMPARE(Spiegel::spiegelOrdner.at(2).toUtf8(), QByteArray("Zu kl\xc3\xa4ren"));
    }

    void zieleAusDerAblage()
    {
        // With no entries there are no targets at all.
        QVERIFY(Spiegel::ziele({}).isEmpty());

        AblageEintrag rechnung = beleg(12, QStringLiteral("2024-03-15"), QStringLiteral("abc"));
        rechnung.art = QStringLiteral("rechnung");
        // beleg always assigns a date, so reset is needed to make it truly absent.
        AblageEintrag ohneDatum = beleg(7, {});
        ohneDatum.datum.reset();
        ohneDatum.geaendert = QStringLiteral("2024-01-01T00:00:00Z");
        AblageEintrag offen = beleg(9, QStringLiteral("2024-03-15"));
        offen.status = QStringLiteral("pruefen");

        // Three entries yield four targets, so at least one entry is mirrored under more than one
        // folder. The expected list is in path order.
        const QList<Ziel> z = Spiegel::ziele({rechnung, ohneDatum, offen});
        QStringList pfade;
        for (const Ziel &x : z)
            pfade.append(x.pfad);
        // Undated entries go under 0000/00 and keep their own name, while dated ones are named
        // after their date.
        QCOMPARE(pfade, (QStringList{"Belege/0000/00/scan.pdf", "Belege/2024/03/2024-03-15.pdf",
                                     "Rechnungen/2024/03/2024-03-15.pdf",
                                     QStringLiteral("Zu klären/2024-03-15.pdf")}));
        // Version falls back from the digest to the change time and then to "1": the undated entry
        // has only a change time, and entry 9 has neither.
        QCOMPARE(z.at(0).version, QStringLiteral("2024-01-01T00:00:00Z"));
        QCOMPARE(z.at(1).version, QStringLiteral("1"));
        QCOMPARE(z.at(2).version, QStringLiteral("abc"));
        QCOMPARE(z.at(2).eintrag, rechnung);
        QCOMPARE(z.at(3).eintrag, offen);
    }

    void zielversionZuerstDigest()
    {
        AblageEintrag e = beleg(1, QStringLiteral("2024-01-01"), QStringLiteral("digest"));
        e.geaendert = QStringLiteral("2024-02-01T00:00:00Z");
        // The digest wins even when a change time is also present.
        QCOMPARE(Spiegel::ziele({e}).at(0).version, QStringLiteral("digest"));
    }

    void zielpfadeSindEindeutigUndSicher()
    {
        QList<AblageEintrag> feindlich;
        // Six date values, each of them unusable or hostile, are combined with three names, one of
        // which is ".." and two of which differ only in NFD versus NFC spelling. The last date is
        // 300 characters that take 600 bytes in UTF-8.
        for (const QString &datum : {QString(), QStringLiteral("."), QStringLiteral("2024"), QStringLiteral("../.."),
                                     QStringLiteral("2024/../../x"), QString(300, QChar(0xe4))}) {
            for (int i = 0; i < 3; ++i) {
                // Each entry's id is the list size plus one, so the 18 entries have ids 1 to 18.
                AblageEintrag e = beleg(feindlich.size() + 1, datum);
                e.name = i == 0 ? QStringLiteral("..") : i == 1 ? QStringLiteral("Mu\u0308ller.pdf") : QStringLiteral("Müller.pdf");
                e.datum.reset();
                // A null QString stands for "no date at all", unlike the other strings.
                if (!datum.isNull())
                    e.datum = datum;
                e.status = QStringLiteral("frage");
                feindlich.append(e);
            }
        }
        QSet<QString> pfade;
        for (const Ziel &z : Spiegel::ziele(feindlich)) {
            const QStringList teile = z.pfad.split('/');
            QVERIFY2(Spiegel::spiegelOrdner.contains(teile.first()), qPrintable(z.pfad));
            // The allowed part counts are a folder plus a file, a folder with one level, or a
            // folder with year and month.
            QVERIFY(teile.size() >= 2 && teile.size() <= 4);
            for (const QString &t : teile) {
                // Each part must be usable as a single file system name, including the 255-byte
                // limit in UTF-8.
                QVERIFY2(!t.isEmpty() && t != "." && t != ".." && t.toUtf8().size() <= 255, qPrintable(z.pfad));
            }
            // The canonically equal Müller names must still end up at distinct paths.
            QVERIFY2(!pfade.contains(z.pfad), qPrintable(z.pfad));
            pfade.insert(z.pfad);
        }
        // The 18 entries with status "frage" each produce two targets.
        QCOMPARE(pfade.size(), 36);
        // No document lies where another document's folder is.
        for (const QString &a : pfade)
            for (const QString &b : pfade)
                QVERIFY2(!b.startsWith(a + '/'), qPrintable(a));
    }

    void zieleNurUeberOrdner_data()
    {
        // Kinds and dates from the portal that give a document the id of a
        // folder: a document must then not become the folder of others.
        QTest::addColumn<QList<AblageEintrag>>("eintraege");
        const auto eintrag = [](const QString &art, qint64 id, const QString &datum) {
            AblageEintrag e = beleg(id, datum);
            e.art = art;
            return e;
        };
        QTest::newRow("monatsordner") << QList{eintrag("belege/2024", 5, "2024-01-01"), eintrag("beleg", 1, "2024:5"),
                                               eintrag("beleg", 2, "2024-01-02")};
        QTest::newRow("jahresordner") << QList{eintrag("belege/24", 5, "2024-01-01"), eintrag("beleg", 1, "24:5-01"),
                                               eintrag("beleg", 2, "2024-01-02")};
        QTest::newRow("eigener ordner") << QList{eintrag("belege/2024", 5, "2024:5"), eintrag("beleg", 2, "2024-01-02")};
    }

    void zieleNurUeberOrdner()
    {
        QFETCH(QList<AblageEintrag>, eintraege);
        const QList<Ziel> z = Spiegel::ziele(eintraege);
        QStringList pfade;
        for (const Ziel &x : z) {
            // Whatever the kind or date from the portal, the first path part must still be one of
            // the mirror folders.
            QVERIFY2(Spiegel::spiegelOrdner.contains(x.pfad.section('/', 0, 0)), qPrintable(x.pfad));
            pfade.append(x.pfad);
        }
        for (const QString &a : pfade)
            for (const QString &b : pfade)
                QVERIFY2(!b.startsWith(a + '/'), qPrintable(a + " / " + b));
        // The ordinary receipt beside them is mirrored as always.
        QVERIFY(pfade.contains("Belege/2024/01/2024-01-02.pdf"));
    }

    void gewaehlt_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QStringList>("ausgeschlossen");
        QTest::addColumn<bool>("gewaehlt");
        // A path is excluded when it equals an excluded folder or lies below it, matched by whole
        // path parts.
        QTest::newRow("ordner selbst") << "Belege" << QStringList{"Belege"} << false;
        QTest::newRow("darunter") << "Belege/2024/03/x.pdf" << QStringList{"Belege"} << false;
        QTest::newRow("nur praefix") << "Belegexyz/a" << QStringList{"Belege"} << true;
        QTest::newRow("anderer ordner") << "Rechnungen/2024/01/y.pdf" << QStringList{"Belege"} << true;
        // "Belege/2024x" shares only a text prefix with the excluded "Belege/2024", so it stays
        // selected.
        QTest::newRow("jahr x") << "Belege/2024x/01/y.pdf" << QStringList{"Belege/2024"} << true;
        QTest::newRow("leer") << "Belege/2024/01/y.pdf" << QStringList{} << true;
        // The excluded folder is given in decomposed spelling and still matches the precomposed
        // path.
        QTest::newRow("nfd ausgeschlossen")
            << QStringLiteral("Zu klären/a.pdf") << QStringList{QStringLiteral("Zu kla\u0308ren")} << false;
    }

    void gewaehlt()
    {
        QFETCH(QString, pfad);
        QFETCH(QStringList, ausgeschlossen);
        QFETCH(bool, gewaehlt);
        QCOMPARE(Spiegel::gewaehlt(pfad, QSet<QString>(ausgeschlossen.begin(), ausgeschlossen.end())), gewaehlt);
    }

    void leererPlan()
    {
        Vorhanden v;
        // Nothing wanted and nothing recorded gives an empty plan.
        QCOMPARE(Spiegel::plan({}, {}, v.test()), Plan{});
        Spiegel::Merkliste alt{{"Belege/b.pdf", merk(2, "1")}, {"Belege/a.pdf", merk(1, "1")},
                               {QStringLiteral("Zu klären/c.pdf"), merk(3, "1")}};
        const Plan p = Spiegel::plan({}, alt, v.test());
        QVERIFY(p.laden.isEmpty() && p.verschieben.isEmpty());
        // Every record without a target is deleted, listed in path order regardless of the order
        // in which the records were given.
        QCOMPARE(p.loeschen, (QStringList{"Belege/a.pdf", "Belege/b.pdf", QStringLiteral("Zu klären/c.pdf")}));
        // Paths to delete are never asked about.
        QVERIFY(v.gefragt.isEmpty());
    }

    void planFuerEinZiel_data()
    {
        // One target of document 1; records of document 1 by path and
        // version; what exists; what the plan does.
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QString>("version");
        // All records belong to document 1 through merk(1, …). Only the path and the version vary.
        QTest::addColumn<Merkpfade>("gemerkt");
        QTest::addColumn<QStringList>("da");
        QTest::addColumn<bool>("laden");
        QTest::addColumn<QString>("von");
        QTest::addColumn<QStringList>("loeschen");
        QTest::newRow("vorhanden bleibt")
            << "Belege/a.pdf" << "v1" << Merkpfade{{"Belege/a.pdf", "v1"}} << QStringList{"Belege/a.pdf"} << false
            << QString() << QStringList{};
        QTest::newRow("fehlend wird geladen")
            << "Belege/a.pdf" << "v1" << Merkpfade{{"Belege/a.pdf", "v1"}} << QStringList{} << true << QString()
            << QStringList{};
        // The copy at the target path has an old version, so it is reloaded. It is not deleted,
        // because the load overwrites it.
        QTest::newRow("neue version geladen, nie geloescht")
            << "Belege/a.pdf" << "v2" << Merkpfade{{"Belege/a.pdf", "v1"}} << QStringList{"Belege/a.pdf"} << true
            << QString() << QStringList{};
        // An existing record elsewhere already holds the wanted version, so it is moved over the
        // stale copy instead of being downloaded.
        QTest::newRow("neue version aus freier kopie")
            << "Belege/a.pdf" << "v2" << Merkpfade{{"Belege/a.pdf", "v1"}, {"Belege/alt.pdf", "v2"}}
            << QStringList{"Belege/a.pdf", "Belege/alt.pdf"} << false << "Belege/alt.pdf" << QStringList{};
        QTest::newRow("umbenannt wird verschoben")
            << "Belege/2024/04/neu.pdf" << "v1" << Merkpfade{{"Belege/2024/03/alt.pdf", "v1"}}
            << QStringList{"Belege/2024/03/alt.pdf"} << false << "Belege/2024/03/alt.pdf" << QStringList{};
        // The only record has the right version, but its file is gone, so the target is loaded and
        // the dead record is deleted.
        QTest::newRow("verschwundene kopie wird geloescht")
            << "Belege/neu.pdf" << "v" << Merkpfade{{"Belege/alt.pdf", "v"}} << QStringList{} << true << QString()
            << QStringList{"Belege/alt.pdf"};
        // A leftover copy with a different version cannot serve the target, so it is deleted and
        // the target is loaded.
        QTest::newRow("andere version wird geloescht")
            << "Belege/neu.pdf" << "v2" << Merkpfade{{"Belege/alt.pdf", "v1"}} << QStringList{"Belege/alt.pdf"}
            << true << QString() << QStringList{"Belege/alt.pdf"};
        // A record kept under the decomposed spelling of the same path.
        QTest::newRow("kanonisch gleicher pfad")
            << QStringLiteral("Zu klären/a.pdf") << "v" << Merkpfade{{QStringLiteral("Zu kla\u0308ren/a.pdf"), "v"}}
            << QStringList{QStringLiteral("Zu klären/a.pdf")} << false << QString() << QStringList{};
    }

    void planFuerEinZiel()
    {
        QFETCH(QString, pfad);
        QFETCH(QString, version);
        QFETCH(Merkpfade, gemerkt);
        QFETCH(QStringList, da);
        QFETCH(bool, laden);
        QFETCH(QString, von);
        QFETCH(QStringList, loeschen);
        // The existence set is exactly the paths listed in the row.
        Vorhanden v{QSet<QString>(da.begin(), da.end()), {}};
        Spiegel::Merkliste m;
        for (auto it = gemerkt.cbegin(); it != gemerkt.cend(); ++it)
            m.insert(it.key(), merk(1, it.value()));
        const Ziel z = ziel(pfad, 1, version);
        const Plan p = Spiegel::plan({z}, m, v.test());
        QList<Ziel> geladen;
        if (laden)
            geladen.append(z);
        QList<Plan::Verschiebung> verschoben;
        // A non-empty "von" means exactly one expected move, from that path to the target path.
        if (!von.isEmpty())
            verschoben.append({von, pfad});
        QCOMPARE(p.laden, geladen);
        QCOMPARE(p.verschieben, verschoben);
        QCOMPARE(p.loeschen, loeschen);
    }

    void anderesDokumentAmPfad()
    {
        // Document 1 had the path before; document 2 has it now, both with
        // the fallback version "1". Its own old copy takes the path.
        Vorhanden v{{"Belege/a.pdf", "Belege/a (2).pdf"}, {}};
        const Ziel z = ziel("Belege/a.pdf", 2, "1");
        // The version alone does not match: the record at the target path belongs to document 1,
        // so document 2's own copy is moved there. The overwritten record of document 1 is not
        // deleted separately.
        const Plan p =
            Spiegel::plan({z}, {{"Belege/a.pdf", merk(1, "1")}, {"Belege/a (2).pdf", merk(2, "1")}}, v.test());
        QVERIFY(p.laden.isEmpty());
        QCOMPARE(p.verschieben, (QList<Plan::Verschiebung>{{"Belege/a (2).pdf", "Belege/a.pdf"}}));
        QVERIFY(p.loeschen.isEmpty());
    }

    void zielpfadZweimal_data()
    {
        QTest::addColumn<QStringList>("pfade");
        QTest::newRow("hintereinander") << QStringList{"Belege/a.pdf", "Belege/a.pdf"};
        QTest::newRow("ausser der reihe") << QStringList{"Belege/c.pdf", "Belege/a.pdf", "Belege/c.pdf"};
    }

    void zielpfadZweimal()
    {
        // As many targets as records, but a path twice: a record without a
        // target is still deleted.
        QFETCH(QStringList, pfade);
        Spiegel::Merkliste m;
        QList<Ziel> soll;
        for (const QString &p : pfade) {
            soll.append(ziel(p, 1, "v"));
            m.insert(p, merk(1, "v"));
        }
        m.insert("Belege/b.pdf", merk(1, "v"));
        // The record map collapses the duplicate path, so the counts match. This shows that plan
        // must pair targets with records by path, not by count.
        QCOMPARE(m.size(), soll.size());
        const QStringList da = m.keys();
        Vorhanden v{QSet<QString>(da.begin(), da.end()), {}};
        const Plan p = Spiegel::plan(soll, m, v.test());
        QVERIFY(p.laden.isEmpty());
        QVERIFY(p.verschieben.isEmpty());
        // The duplicate target needs nothing, and only the record without any target is deleted.
        QCOMPARE(p.loeschen, QStringList{"Belege/b.pdf"});
    }

    void zweiZieleNehmenZweiKopien()
    {
        const QString alt1 = "Belege/2024/03/a.pdf";
        const QString alt2 = QStringLiteral("Zu klären/a.pdf");
        Vorhanden v{{alt1, alt2}, {}};
        // Both targets belong to document 1 with the same version, and both old copies can serve
        // either target.
        const QList<Ziel> soll{ziel("Belege/2024/04/a.pdf", 1, "v"), ziel(QStringLiteral("Zu klären/b.pdf"), 1, "v")};
        const Plan p = Spiegel::plan(soll, {{alt1, merk(1, "v")}, {alt2, merk(1, "v")}}, v.test());
        QVERIFY(p.laden.isEmpty());
        QVERIFY(p.loeschen.isEmpty());
        QCOMPARE(p.verschieben.size(), 2);
        QCOMPARE(p.verschieben.at(0).nach, soll.at(0).pfad);
        QCOMPARE(p.verschieben.at(1).nach, soll.at(1).pfad);
        // Each existing copy is used for at most one target, and moves are listed in target order.
        QVERIFY(p.verschieben.at(0).von != p.verschieben.at(1).von);
    }

    void merkJson_data()
    {
        QTest::addColumn<Merk>("m");
        QTest::addColumn<QStringList>("schluessel");
        // Absent size and time are left out of the JSON rather than written as null.
        QTest::newRow("ohne stempel") << Merk{"v", "beleg:1", std::nullopt, std::nullopt}
                                      << QStringList{"schluessel", "version"};
        QTest::newRow("mit stempel") << Merk{"v", "rechnung:9007199254740993", Q_INT64_C(5000000000), 1706659200.25}
                                     << QStringList{"groesse", "schluessel", "version", "zeit"};
    }

    void merkJson()
    {
        QFETCH(Merk, m);
        QFETCH(QStringList, schluessel);
        const QJsonObject o = m.alsJson();
        QStringList keys = o.keys();
        keys.sort();
        QCOMPARE(keys, schluessel);
        // The record survives a round trip through compact JSON text unchanged, including a
        // fractional time and a large size.
        const QJsonDocument d = QJsonDocument::fromJson(QJsonDocument(o).toJson(QJsonDocument::Compact));
        QCOMPARE(Merk::ausJson(d.object()), m);
    }

    void merkStrikt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("gut");
        // Null stamps are accepted, and an integral time is allowed where a fraction could be.
        QTest::newRow("null stempel") << QByteArray(R"({"version":"v","schluessel":"k","groesse":null,"zeit":null})") << true;
        QTest::newRow("zeit ganzzahl") << QByteArray(R"({"version":"v","schluessel":"k","zeit":5})") << true;
        QTest::newRow("version fehlt") << QByteArray(R"({"schluessel":"k"})") << false;
        QTest::newRow("version zahl") << QByteArray(R"({"version":1,"schluessel":"k"})") << false;
        QTest::newRow("groesse text") << QByteArray(R"({"version":"v","schluessel":"k","groesse":"5"})") << false;
        // The size must be an integral number, and strings in place of numbers are rejected.
        QTest::newRow("groesse gebrochen") << QByteArray(R"({"version":"v","schluessel":"k","groesse":5.5})") << false;
        QTest::newRow("zeit text") << QByteArray(R"({"version":"v","schluessel":"k","zeit":"5"})") << false;
        QTest::newRow("kein objekt") << QByteArray(R"(["v"])") << false;
    }

    void merkStrikt()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, gut);
        // Wrapping the text in an array lets fromJson accept any top-level value, including the
        // non-object case, which is then taken out as a QJsonValue.
        const QJsonValue wert = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        // For valid rows it is enough that decoding does not throw, because an escaping exception
        // fails the test.
        if (gut)
            Merk::ausJson(wert);
        else
            QVERIFY_THROWS_EXCEPTION(DekodierFehler, Merk::ausJson(wert));
    }

    // A path or key read back decomposed is the same target and record;
    // another text or number is not.
    void gleichheitKanonisch()
    {
        const QString nfc = QStringLiteral("Zu kl\u00e4ren/M\u00fcller.pdf");
        const QString nfd = QStringLiteral("Zu kla\u0308ren/Mu\u0308ller.pdf");
        Ziel a = ziel(nfc, 7, nfc);
        a.eintrag.partner = nfc;
        Ziel b = ziel(nfd, 7, nfd);
        b.eintrag.partner = nfd;
        // Path, version and partner differ only in precomposed versus decomposed spelling, so the
        // targets are equal.
        QVERIFY(a == b);
        // Removing the diacritics gives a different text, not a different spelling of the same
        // text.
        b.pfad = QStringLiteral("Zu klaren/Muller.pdf");
        QVERIFY(!(a == b));
        b = a;
        b.version = QStringLiteral("2");
        QVERIFY(!(a == b));
        b = a;
        // The same path and version for another document is a different target.
        b.eintrag.id = 8;
        QVERIFY(!(a == b));

        const Merk m{nfc, nfc, 5, 1.5};
        // Version and key are compared canonically, while size and time must match exactly.
        QVERIFY(m == (Merk{nfd, nfd, 5, 1.5}));
        QVERIFY(!(m == (Merk{nfc, QStringLiteral("beleg:1"), 5, 1.5})));
        QVERIFY(!(m == (Merk{QStringLiteral("v"), nfc, 5, 1.5})));
        QVERIFY(!(m == (Merk{nfc, nfc, 6, 1.5})));
        // A missing time differs from a present one.
        QVERIFY(!(m == (Merk{nfc, nfc, 5, std::nullopt})));
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(SpiegelTest)
#include "SpiegelTest.moc"
