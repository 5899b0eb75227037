/*
 * Tests how Element turns a Knoten into what the drive shows. It covers identifiers and parents,
 * capabilities, content type, size, versions and dates. The helpers ordner and dokument build
 * folder and document nodes; dokument also fills the AblageEintrag that carries digest, change
 * time and size. Each test wraps a node in Element and compares one accessor with fixed values.
 * Dates that fail the strict parse fall back to Element::start, which stays the same for the whole
 * process.
 */
#include "Element.h"

#include <QtTest/QtTest>

#include <limits>

using namespace quib;

namespace {

// Builds a bare folder node; its version and time are left at their defaults.
Knoten ordner(const QString &id, const QString &eltern, const QString &name)
{
    Knoten k;
    k.id = id;
    k.eltern = eltern;
    k.name = name;
    k.ordner = true;
    return k;
}

// Builds a document with entry id 7 in belege/2024-05; its node version is the change time, or "1"
// when there is none.
Knoten dokument(const QString &name, std::optional<QString> sha256 = std::nullopt,
                std::optional<QString> geaendert = std::nullopt, std::optional<qint64> groesse = std::nullopt)
{
    AblageEintrag e;
    e.id = 7;
    e.name = name;
    e.sha256 = std::move(sha256);
    e.geaendert = geaendert;
    e.groesse = groesse;
    Knoten k;
    // The node id comes from the entry's own key, as the enumerator would set it.
    k.id = e.schluessel();
    k.eltern = QStringLiteral("belege/2024-05");
    k.name = name;
    k.eintrag = e;
    k.version = geaendert.value_or(QStringLiteral("1"));
    return k;
}

} // namespace

class ElementTest : public QObject {
    Q_OBJECT

private slots:
    void wurzelUndOberordner()
    {
        const Element wurzel(ordner(Knoten::wurzel, Knoten::wurzel, QStringLiteral("quib")));
        // The root node is shown under the platform's root container identifier, and is its own
        // parent.
        QCOMPARE(wurzel.itemIdentifier(), Element::wurzelbehaelter);
        QCOMPARE(wurzel.parentItemIdentifier(), Element::wurzelbehaelter);
        QCOMPARE(wurzel.filename(), QStringLiteral("quib"));
        QCOMPARE(wurzel.contentType(), QStringLiteral("inode/directory"));
        QCOMPARE(wurzel.capabilities(), Element::erlaubtLesen);

        const Element belege(ordner(Knoten::belege, Knoten::wurzel, QStringLiteral("Belege")));
        QCOMPARE(belege.itemIdentifier(), Knoten::belege);
        // A top folder's parent "wurzel" is mapped to the root container identifier as well.
        QCOMPARE(belege.parentItemIdentifier(), Element::wurzelbehaelter);

        const Element monat(ordner(QStringLiteral("belege/2024-05"), QStringLiteral("belege/2024"), QStringLiteral("05")));
        // Deeper folders keep their node parent unchanged.
        QCOMPARE(monat.parentItemIdentifier(), QStringLiteral("belege/2024"));
    }

    void faehigkeiten_data()
    {
        QTest::addColumn<Knoten>("knoten");
        QTest::addColumn<int>("erwartet");
        // Only the inbox folder is expected to offer more than reading, with value 3.
        QTest::newRow("Eingang") << ordner(Knoten::eingang, Knoten::wurzel, QStringLiteral("Eingang")) << 3;
        QTest::newRow("Belege") << ordner(Knoten::belege, Knoten::wurzel, QStringLiteral("Belege")) << 1;
        Knoten neu;
        neu.id = QStringLiteral("neu:ABC");
        neu.eltern = Knoten::eingang;
        neu.name = QStringLiteral("a.pdf");
        // Inbox files are plain nodes without an entry; they expect the same value as documents.
        QTest::newRow("Datei im Eingang") << neu << 1;
        QTest::newRow("Dokument") << dokument(QStringLiteral("a.pdf")) << 1;
    }
    void faehigkeiten()
    {
        QFETCH(Knoten, knoten);
        QFETCH(int, erwartet);
        QCOMPARE(Element(knoten).capabilities(), erwartet);
    }

    void inhaltstyp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("istOrdner");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("PDF") << "Beleg.pdf" << false << "application/pdf";
        QTest::newRow("PDF gross") << "BELEG.PDF" << false << "application/pdf";
        QTest::newRow("JPEG") << "foto.jpeg" << false << "image/jpeg";
        QTest::newRow("XML") << "rechnung.xml" << false << "application/xml";
        // Only the part after the last dot decides the type, and the comparison ignores case, as
        // the PDF rows show.
        QTest::newRow("letzter Punkt zählt") << "a.pdf.png" << false << "image/png";
        QTest::newRow("unbekannt") << "a.zzzunbekannt" << false << "application/octet-stream";
        QTest::newRow("ohne Endung") << "README" << false << "application/octet-stream";
        // A trailing dot leaves an empty extension, which counts as unknown.
        QTest::newRow("Punkt am Ende") << "a." << false << "application/octet-stream";
        // A folder is always a directory, whatever its name ends with.
        QTest::newRow("Ordner mit Endung") << "2024.pdf" << true << "inode/directory";
    }
    void inhaltstyp()
    {
        QFETCH(QString, name);
        QFETCH(bool, istOrdner);
        QFETCH(QString, erwartet);
        const Knoten k = istOrdner ? ordner(QStringLiteral("belege/x"), Knoten::belege, name) : dokument(name);
        QCOMPARE(Element(k).contentType(), erwartet);
    }

    void groesse()
    {
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"), {}, {}, 123456)).documentSize(), std::optional<qint64>(123456));
        // No size in the entry, and folders, give no size at all.
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"))).documentSize(), std::nullopt);
        QCOMPARE(Element(ordner(Knoten::belege, Knoten::wurzel, QStringLiteral("Belege"))).documentSize(), std::nullopt);
        // Sizes no document has count as none.
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"), {}, {}, 0)).documentSize(), std::optional<qint64>(0));
        // Negative values and anything above groessteGroesse are dropped; 0 and groessteGroesse
        // itself are kept.
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"), {}, {}, -1)).documentSize(), std::nullopt);
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"), {}, {}, Element::groessteGroesse)).documentSize(),
                 std::optional<qint64>(Element::groessteGroesse));
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"), {}, {}, Element::groessteGroesse + 1)).documentSize(),
                 std::nullopt);
        QCOMPARE(Element(dokument(QStringLiteral("a.pdf"), {}, {}, std::numeric_limits<qint64>::max())).documentSize(),
                 std::nullopt);
    }

    void version()
    {
        const QString zeit = QStringLiteral("2024-05-02T10:00:00Z");
        Knoten k = dokument(QStringLiteral("a.pdf"), QStringLiteral("ab12"), zeit);
        const Element::Version v = Element(k).itemVersion();
        // With a digest, the content version is the digest text as bytes.
        QCOMPARE(v.inhalt, QByteArray("ab12"));
        // The metadata version joins the node version (here the change time) with the file name.
        QCOMPARE(v.metadaten, (zeit + QStringLiteral("a.pdf")).toUtf8());

        // A clash number appearing changes only the metadata version.
        k.name = QStringLiteral("a (2).pdf");
        const Element::Version umbenannt = Element(k).itemVersion();
        QCOMPARE(umbenannt.inhalt, v.inhalt);
        QVERIFY(umbenannt.metadaten != v.metadaten);

        // Without digest the node's version is the content version.
        const Element::Version ohne = Element(dokument(QStringLiteral("ä.pdf"))).itemVersion();
        // Without digest or change time the node version "1" serves as content version and starts
        // the metadata version.
        QCOMPARE(ohne.inhalt, QByteArray("1"));
        QCOMPARE(ohne.metadaten, QStringLiteral("1ä.pdf").toUtf8());

        // A folder's time enters its metadata version.
        Knoten o = ordner(Knoten::belege, Knoten::wurzel, QStringLiteral("Belege"));
        o.zeit = zeit;
        // For a folder, the time is appended after the name: "1" plus "Belege" plus the time text.
        QCOMPARE(Element(o).itemVersion(), (Element::Version{"1", (QStringLiteral("1Belege") + zeit).toUtf8()}));
    }

    void zeiten_data()
    {
        QTest::addColumn<QString>("text");
        // An invalid expectation means the text must be rejected and Element::start used instead.
        QTest::addColumn<QDateTime>("erwartet"); // invalid: Element::start()
        const QDateTime zehn(QDate(2024, 5, 2), QTime(10, 0, 0), Qt::UTC);
        QTest::newRow("UTC") << "2024-05-02T10:00:00Z" << zehn;
        // An offset is folded into UTC: 12:00+02:00 and 05:30-04:30 are both 10:00Z.
        QTest::newRow("Versatz") << "2024-05-02T12:00:00+02:00" << zehn;
        QTest::newRow("negativer Versatz") << "2024-05-02T05:30:00-04:30" << zehn;
        QTest::newRow("Schaltjahr") << "2024-02-29T00:00:00Z" << QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC);
        // Only the exact form YYYY-MM-DDTHH:MM:SS with Z or ±HH:MM is accepted; fractions, missing
        // zones, lowercase z and offsets without a colon are all rejected.
        QTest::newRow("Bruchteil") << "2024-05-02T10:00:00.5Z" << QDateTime();
        QTest::newRow("nur Datum") << "2024-05-02" << QDateTime();
        QTest::newRow("ohne Zone") << "2024-05-02T10:00:00" << QDateTime();
        QTest::newRow("Leerzeichen statt T") << "2024-05-02 10:00:00Z" << QDateTime();
        QTest::newRow("kleines z") << "2024-05-02T10:00:00z" << QDateTime();
        QTest::newRow("Versatz ohne Doppelpunkt") << "2024-05-02T12:00:00+0200" << QDateTime();
        QTest::newRow("Monat 13") << "2024-13-02T10:00:00Z" << QDateTime();
        // Out-of-range fields are rejected, not rolled into the next month or day.
        QTest::newRow("30. Februar") << "2024-02-30T10:00:00Z" << QDateTime();
        QTest::newRow("Stunde 24") << "2024-05-02T24:00:00Z" << QDateTime();
        // Digits outside ASCII are refused even though they read as the same year.
        QTest::newRow("andere Ziffern") << "２０２４-05-02T10:00:00Z" << QDateTime();
        QTest::newRow("Text") << "gestern" << QDateTime();
        QTest::newRow("leer") << "" << QDateTime();
    }
    void zeiten()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, erwartet);
        // Rejected text must give the same fallback date as a node with no time.
        const QDateTime soll = erwartet.isValid() ? erwartet : Element::start();
        const Element e(dokument(QStringLiteral("a.pdf"), QStringLiteral("ab"), text));
        QCOMPARE(e.contentModificationDate(), soll);
        // Creation and modification dates are both taken from the same change time.
        QCOMPARE(e.creationDate(), soll);
        QCOMPARE(Element::liesZeit(text).has_value(), erwartet.isValid());
    }

    void ordnerzeitUndOhneZeit()
    {
        Knoten o = ordner(Knoten::belege, Knoten::wurzel, QStringLiteral("Belege"));
        // A folder without time falls back to start, like a rejected date.
        QCOMPARE(Element(o).contentModificationDate(), Element::start());
        o.zeit = QStringLiteral("2023-12-31T23:59:59Z");
        QCOMPARE(Element(o).contentModificationDate(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC));
        // The start date is one and the same for the whole process.
        QCOMPARE(Element::start(), Element::start());
    }
};

QTEST_GUILESS_MAIN(ElementTest)
#include "ElementTest.moc"
