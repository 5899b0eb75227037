/*
 * Tests Einstellungen, a JSON settings file, through a fresh temporary folder that init makes for
 * every test. The typed getters return an empty optional when the stored value has another JSON
 * type, with no conversion. Every setze or entferne writes the file at once, and nothing is left
 * over from the write. A file that cannot be read as a JSON object is copied aside as
 * firmen-unlesbar-<time>.json, using a clock passed in as stichzeit, and it stays untouched until
 * the next save replaces it.
 */
#include "Modell/Einstellungen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;

namespace {

// Returns a marker instead of content when the file cannot be opened, so a missing file compares
// unequal to any expected bytes.
QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return "<fehlt>";
    return datei.readAll();
}

// Makes the parent folders first. A failing QVERIFY here returns only from this helper, yet it
// still marks the calling test as failed.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile datei(pfad);
    QVERIFY(datei.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(datei.write(inhalt), inhalt.size());
}

// The copies kept aside in the folder, names sorted.
QStringList aufbewahrte(const QString &ordner)
{
    // Matches only the set-aside copies, so the settings file and any other files are ignored;
    // name order keeps comparisons stable.
    return QDir(ordner).entryList({QStringLiteral("firmen-unlesbar-*")}, QDir::Files, QDir::Name);
}

// 17 December 2026, 09:30:05 local time.
double stichzeit()
{
    // Seconds since the epoch as a double. Einstellungen takes this as its clock, so the copy's
    // name follows from this one fixed local time.
    return double(QDateTime(QDate(2026, 12, 17), QTime(9, 30, 5)).toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

class EinstellungenTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so init can replace it; the previous folder is destroyed and removed on
    // reassignment.
    std::unique_ptr<QTemporaryDir> ordner;
    // The quib subfolder does not exist at first; schreibe creates it, and so must Einstellungen
    // on its first save.
    QString datei() const { return ordner->path() + QStringLiteral("/quib/einstellungen.json"); }

private slots:
    // Runs before every test function and before each data row, so no test sees another's files.
    void init()
    {
        ordner = std::make_unique<QTemporaryDir>();
        QVERIFY(ordner->isValid());
    }

    void standardDateiLiegtImKonfigurationsordner()
    {
        // The old value is put back before QCOMPARE, so a failing comparison cannot leave the
        // variable changed for later tests.
        const QByteArray alt = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(ordner->path()));
        const QString pfad = Einstellungen::standardDatei();
        qputenv("XDG_CONFIG_HOME", alt);
        QCOMPARE(pfad, ordner->path() + QStringLiteral("/quib/einstellungen.json"));
    }

    // Each row writes {"k": wert} and reads it with the getter that art names. An invalid expected
    // value means the getter must return nothing. For example, "true" as text or 1 is not read as
    // a bool.
    void typenWerdenStrengGelesen_data()
    {
        QTest::addColumn<QByteArray>("wert");
        QTest::addColumn<QString>("art");
        QTest::addColumn<QVariant>("erwartet"); // invalid: reads as absent

        QTest::newRow("Wahrheitswert") << QByteArray("true") << "bool" << QVariant(true);
        QTest::newRow("Wahrheitswert falsch") << QByteArray("false") << "bool" << QVariant(false);
        QTest::newRow("Wahrheitswert als Text") << QByteArray("\"true\"") << "bool" << QVariant();
        QTest::newRow("Wahrheitswert als Zahl") << QByteArray("1") << "bool" << QVariant();
        QTest::newRow("Wahrheitswert null") << QByteArray("null") << "bool" << QVariant();
        QTest::newRow("Text") << QByteArray("\"zugriff-laufwerk-1\"") << "text" << QVariant("zugriff-laufwerk-1");
        QTest::newRow("Text als Liste") << QByteArray("[\"a\"]") << "text" << QVariant();
        QTest::newRow("Texte") << QByteArray("[\"a\",\"b\"]") << "texte" << QVariant(QStringList{"a", "b"});
        QTest::newRow("Texte leer") << QByteArray("[]") << "texte" << QVariant(QStringList{});
        QTest::newRow("Texte mit Zahl") << QByteArray("[\"a\",2]") << "texte" << QVariant();
        QTest::newRow("Texte als Text") << QByteArray("\"a\"") << "texte" << QVariant();
        QTest::newRow("Texte als Objekt") << QByteArray("{\"a\":1}") << "texte" << QVariant();
        // For a list only the element count is compared, and mixed element types are accepted.
        QTest::newRow("Liste") << QByteArray("[1,\"x\"]") << "liste" << QVariant(2);
        QTest::newRow("Liste als Objekt") << QByteArray("{}") << "liste" << QVariant();
        // Folders are read only from file URLs, with an empty or localhost host. Percent escapes
        // are decoded and a trailing slash is dropped.
        QTest::newRow("Ordner") << QByteArray("\"file:///home/erika/quib%20Belege\"") << "ordner"
                                << QVariant("/home/erika/quib Belege");
        QTest::newRow("Ordner mit Schrägstrich") << QByteArray("\"file:///srv/belege/\"") << "ordner"
                                                 << QVariant("/srv/belege");
        QTest::newRow("Ordner als Pfad") << QByteArray("\"/home/erika\"") << "ordner" << QVariant();
        QTest::newRow("Ordner als Webadresse") << QByteArray("\"https://example.de/a\"") << "ordner" << QVariant();
        QTest::newRow("Ordner auf localhost") << QByteArray("\"file://localhost/srv/a\"") << "ordner"
                                              << QVariant("/srv/a");
        QTest::newRow("Ordner auf anderem Rechner") << QByteArray("\"file://server/belege\"") << "ordner"
                                                    << QVariant();
        // A raw space is rejected, while the same space written as %20 is accepted.
        QTest::newRow("Ordner mit Leerzeichen") << QByteArray("\"file:///srv/a b\"") << "ordner" << QVariant();
        QTest::newRow("Ordner als Zahl") << QByteArray("7") << "ordner" << QVariant();
    }

    void typenWerdenStrengGelesen()
    {
        QFETCH(QByteArray, wert);
        QFETCH(QString, art);
        QFETCH(QVariant, erwartet);
        schreibe(datei(), "{\"k\": " + wert + "}");
        const Einstellungen einstellungen(datei());
        // enthaelt reports a key as present even when its value has the wrong type for the getter.
        QVERIFY(einstellungen.enthaelt(QStringLiteral("k")));
        QVERIFY(!einstellungen.enthaelt(QStringLiteral("fehlt")));

        QVariant gelesen;
        if (art == u"bool") {
            if (const auto w = einstellungen.wahrheitswert(QStringLiteral("k")))
                gelesen = *w;
        } else if (art == u"text") {
            if (const auto w = einstellungen.text(QStringLiteral("k")))
                gelesen = *w;
        } else if (art == u"texte") {
            if (const auto w = einstellungen.texte(QStringLiteral("k")))
                gelesen = *w;
        } else if (art == u"liste") {
            if (const auto w = einstellungen.liste(QStringLiteral("k")))
                gelesen = int(w->size());
        } else {
            if (const auto w = einstellungen.ordner(QStringLiteral("k")))
                gelesen = *w;
        }
        QCOMPARE(gelesen, erwartet);
        // A wrongly typed value is no reason to set the file aside.
        QVERIFY(aufbewahrte(QFileInfo(datei()).absolutePath()).isEmpty());
    }

    void aenderungenWerdenGleichGeschrieben()
    {
        {
            Einstellungen einstellungen(datei());
            // Constructing does not create the file; the first setze does.
            QVERIFY(!QFile::exists(datei()));
            QVERIFY(einstellungen.setze(QStringLiteral("laufwerk2"), QJsonValue(true)));
            QVERIFY(einstellungen.setze(QStringLiteral("bestaetigt"), QStringList{"1", "2"}));
            QVERIFY(einstellungen.setze(QStringLiteral("weg"), QJsonValue(QStringLiteral("x"))));
            // entferne writes the file as well, so "weg" must be missing when it is read back.
            QVERIFY(einstellungen.entferne(QStringLiteral("weg")));
        }
        // Read back from the file by itself, types kept.
        const QJsonObject gelesen = QJsonDocument::fromJson(lies(datei())).object();
        QCOMPARE(gelesen.value(QStringLiteral("laufwerk2")), QJsonValue(true));
        QCOMPARE(gelesen.value(QStringLiteral("bestaetigt")).toArray(), QJsonArray({"1", "2"}));
        QVERIFY(!gelesen.contains(QStringLiteral("weg")));

        // Read again through Einstellungen, so the typed getters must round-trip what setze
        // stored.
        const Einstellungen wieder(datei());
        QCOMPARE(wieder.wahrheitswert(QStringLiteral("laufwerk2")), std::optional<bool>(true));
        QCOMPARE(wieder.texte(QStringLiteral("bestaetigt")), std::optional<QStringList>(QStringList{"1", "2"}));
        // Nothing left over from the atomic write.
        QCOMPARE(QDir(QFileInfo(datei()).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("einstellungen.json")});
    }

    // Four kinds of unreadable file: truncated JSON, no JSON, a top-level array instead of an
    // object, and bytes that are not valid UTF-8.
    void unlesbareDateiWirdBeiseitegelegt_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        QTest::newRow("abgeschnitten") << QByteArray("{\"firmen\": [{\"mandant\": \"1\", \"na");
        QTest::newRow("kein JSON") << QByteArray("firmen=1\n");
        QTest::newRow("kein Objekt") << QByteArray("[{\"mandant\": \"1\"}]");
        QTest::newRow("kein UTF-8") << QByteArray("{\"firmen\": \"\xff\xfe\"}");
    }

    void unlesbareDateiWirdBeiseitegelegt()
    {
        QFETCH(QByteArray, inhalt);
        schreibe(datei(), inhalt);
        const QString ordnerpfad = QFileInfo(datei()).absolutePath();
        // With the fixed clock, the copy's name carries the time as year-month-day, then
        // hour-minute-second.
        Einstellungen einstellungen(datei(), stichzeit);

        QVERIFY(!einstellungen.enthaelt(QStringLiteral("firmen")));
        const QString kopie = ordnerpfad + QStringLiteral("/firmen-unlesbar-20261217-093005.json");
        // aufbewahrt reports the copy made while constructing.
        QCOMPARE(einstellungen.aufbewahrt(), std::optional<QString>(kopie));
        QCOMPARE(lies(kopie), inhalt);
        // Until the next save the file itself stays as it was.
        QCOMPARE(lies(datei()), inhalt);

        // The first save overwrites the broken file with valid JSON; the copy stays, and no second
        // copy appears.
        QVERIFY(einstellungen.setze(QStringLiteral("dock"), QJsonValue(false)));
        QCOMPARE(QJsonDocument::fromJson(lies(datei())).object().value(QStringLiteral("dock")), QJsonValue(false));
        QCOMPARE(lies(kopie), inhalt);
        QCOMPARE(aufbewahrte(ordnerpfad), QStringList{QFileInfo(kopie).fileName()});
    }

    void leereDateiIstKeinVerlust()
    {
        // Whitespace alone counts as an empty file, not an unreadable one, so no copy is made.
        schreibe(datei(), "  \n");
        Einstellungen einstellungen(datei(), stichzeit);
        QVERIFY(!einstellungen.aufbewahrt());
        QVERIFY(einstellungen.setze(QStringLiteral("dock"), QJsonValue(true)));
        QVERIFY(aufbewahrte(QFileInfo(datei()).absolutePath()).isEmpty());
    }

    // An earlier copy already holds the name this clock gives. It must not be overwritten, so the
    // new copy gets " (2)" before the extension.
    void beiseitegelegteKopieErsetztNichts()
    {
        const QString ordnerpfad = QFileInfo(datei()).absolutePath();
        const QString belegt = ordnerpfad + QStringLiteral("/firmen-unlesbar-20261217-093005.json");
        schreibe(belegt, "frühere Kopie");
        schreibe(datei(), "{kaputt");

        Einstellungen einstellungen(datei(), stichzeit);
        const QString zweite = ordnerpfad + QStringLiteral("/firmen-unlesbar-20261217-093005 (2).json");
        QCOMPARE(einstellungen.aufbewahrt(), std::optional<QString>(zweite));
        QCOMPARE(lies(zweite), QByteArray("{kaputt"));
        QCOMPARE(lies(belegt), QByteArray("frühere Kopie"));
        // Asked again: the same copy, no second one.
        QCOMPARE(einstellungen.bewahreAuf(), std::optional<QString>(zweite));
        // Two copies: the earlier one and the one made now.
        QCOMPARE(aufbewahrte(ordnerpfad).size(), 2);
    }

    void lesbareDateiAufWunschBeiseitegelegt()
    {
        // Readable JSON with a wrongly typed firmen value is not set aside on its own, but
        // bewahreAuf copies it on request.
        const QByteArray inhalt = "{\"firmen\": \"kein Array\", \"dock\": true}";
        schreibe(datei(), inhalt);
        Einstellungen einstellungen(datei(), stichzeit);
        QVERIFY(!einstellungen.aufbewahrt());
        const std::optional<QString> kopie = einstellungen.bewahreAuf();
        QVERIFY(kopie);
        QCOMPARE(lies(*kopie), inhalt);
        // The copy keeps the old content after a later save.
        QVERIFY(einstellungen.setze(QStringLiteral("firmen"), QJsonValue(QJsonArray())));
        QCOMPARE(lies(*kopie), inhalt);
    }
};

// QTEST_GUILESS_MAIN runs the tests with only a QCoreApplication.
QTEST_GUILESS_MAIN(EinstellungenTest)
#include "EinstellungenTest.moc"
