/*
 * Tests the keyring round trip: Schluesselbund writes, replaces and deletes tokens,
 * Gemeinsam::liesToken reads them back, and the secret-tool command checks the result
 * independently. The secret-tool helpers address items by the same two attributes, service and
 * account, so they see what Schluesselbund wrote. Every test uses fresh company names from
 * neuerMandant, so runs never meet in the shared keyring. Each test reads all its results before
 * deleting its items and compares only afterwards, because a failing QCOMPARE leaves the function
 * and would otherwise skip the cleanup.
 */
#include "Modell/Schluesselbund.h"

#include "upload/Gemeinsam.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace quib;

namespace {

// Runs secret-tool with both output channels merged; none when it is
// missing, fails or does not end.
std::optional<QByteArray> secretTool(const QStringList &argumente, const QByteArray &eingabe = {})
{
    QProcess prozess;
    // Merging lets readAll return everything the tool printed on either channel, so eintraege sees
    // the whole listing.
    prozess.setProcessChannelMode(QProcess::MergedChannels);
    prozess.start(QStringLiteral("secret-tool"), argumente);
    // A missing secret-tool never starts, which ends here as none after five seconds.
    if (!prozess.waitForStarted(5000))
        return std::nullopt;
    prozess.write(eingabe);
    // For store the input is the secret; closing the channel ends that input so the tool does not
    // wait for more.
    prozess.closeWriteChannel();
    // A tool still running after 20 seconds is killed and reaped before returning none, so no
    // process outlives the call.
    if (!prozess.waitForFinished(20000)) {
        prozess.kill();
        prozess.waitForFinished();
        return std::nullopt;
    }
    // A crash or a non-zero exit both count as failure, so callers only get output from a
    // successful run.
    if (prozess.exitStatus() != QProcess::NormalExit || prozess.exitCode() != 0)
        return std::nullopt;
    return prozess.readAll();
}

QStringList attribute(const QString &mandant)
{
    // Key and value pairs as secret-tool takes them: two attribute names, each followed by its
    // value.
    return {QStringLiteral("service"), Gemeinsam::dienst(), QStringLiteral("account"), mandant};
}

// Every item of the company as secret-tool lists it (label, secret and
// attributes of each).
QByteArray eintraege(const QString &mandant)
{
    // Any failure gives an empty listing, so anzahl then reports 0.
    return secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attribute(mandant))
        .value_or(QByteArray());
}

int anzahl(const QString &mandant)
{
    // Each listed item has one "label = " line, so two items for the company give 2.
    return int(eintraege(mandant).count("label = "));
}

QString neuerMandant()
{
    // A random UUID makes each name unique, for example "test-" followed by 36 characters.
    return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class SchluesselbundTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // scripts/test (which sets QUIB_BAU_ORDNER) always runs a keyring; a
        // store that fails there is a failure. Elsewhere these tests need one.
        const QString probe = neuerMandant();
        const bool geht = secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=x")} + attribute(probe),
                                     "probe")
                              .has_value();
        // The probe item is cleared whether or not the store worked, so the probe leaves nothing
        // behind.
        secretTool(QStringList{QStringLiteral("clear")} + attribute(probe));
        if (!geht) {
            if (qEnvironmentVariableIsSet("QUIB_BAU_ORDNER"))
                QFAIL("secret-tool store scheitert in der Schlüsselbund-Sitzung");
            QSKIP("kein Secret Service erreichbar");
        }
    }

    void schreibeUndLies_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("einfach") << QStringLiteral("tok-123");
        // Non-ASCII characters and '/', '+', '=' check that the token comes back unchanged in
        // every character.
        QTest::newRow("Umlaute und Zeichen") << QStringLiteral("tök€n/+=ü");
    }
    void schreibeUndLies()
    {
        QFETCH(QString, token);
        const QString mandant = neuerMandant();
        QVERIFY(Schluesselbund::schreibe(token, mandant));
        const std::optional<QString> gelesen = Gemeinsam::liesToken(mandant);
        const QByteArray liste = eintraege(mandant);
        Schluesselbund::loesche(mandant);
        QCOMPARE(gelesen, std::optional<QString>(token));
        QCOMPARE(liste.count("label = "), 1);
        // The label names the company, never the token.
        const QByteArray label = liste.mid(liste.indexOf("label = ")).split('\n').first();
        QVERIFY2(label.contains(mandant.toUtf8()), label.constData());
        QVERIFY2(!label.contains(token.toUtf8()), label.constData());
    }

    // A second write, also over an item another tool wrote, leaves exactly
    // one item with the new token.
    void ersetzt_data()
    {
        QTest::addColumn<bool>("vonFremd");
        QTest::newRow("eigener Eintrag") << false;
        QTest::newRow("Eintrag von secret-tool") << true;
    }
    void ersetzt()
    {
        QFETCH(bool, vonFremd);
        const QString mandant = neuerMandant();
        const QString anderer = neuerMandant();
        // The other company's item exists first, so the test can see that replacing one company
        // leaves another untouched.
        QVERIFY(Schluesselbund::schreibe(QStringLiteral("fremd-bleibt"), anderer));
        if (vonFremd)
            QVERIFY(secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=alt")} + attribute(mandant),
                               "alt"));
        else
            QVERIFY(Schluesselbund::schreibe(QStringLiteral("alt"), mandant));
        // Confirms the old token is readable before the replacing write.
        QCOMPARE(Gemeinsam::liesToken(mandant), std::optional<QString>(QStringLiteral("alt")));

        QVERIFY(Schluesselbund::schreibe(QStringLiteral("neu"), mandant));
        const std::optional<QString> gelesen = Gemeinsam::liesToken(mandant);
        const int zahl = anzahl(mandant);
        const std::optional<QString> andererGelesen = Gemeinsam::liesToken(anderer);
        Schluesselbund::loesche(mandant);
        Schluesselbund::loesche(anderer);
        QCOMPARE(gelesen, std::optional<QString>(QStringLiteral("neu")));
        QCOMPARE(zahl, 1);
        QCOMPARE(andererGelesen, std::optional<QString>(QStringLiteral("fremd-bleibt")));
    }

    void loescht()
    {
        const QString mandant = neuerMandant();
        const QString anderer = neuerMandant();
        QVERIFY(Schluesselbund::schreibe(QStringLiteral("weg"), mandant));
        QVERIFY(Schluesselbund::schreibe(QStringLiteral("bleibt"), anderer));
        Schluesselbund::loesche(mandant);
        QCOMPARE(Gemeinsam::liesToken(mandant), std::nullopt);
        QCOMPARE(anzahl(mandant), 0);
        // Deleting again finds nothing and does nothing.
        Schluesselbund::loesche(mandant);
        QCOMPARE(Gemeinsam::liesToken(anderer), std::optional<QString>(QStringLiteral("bleibt")));
        Schluesselbund::loesche(anderer);
    }

    void erweitereZugriff_data()
    {
        // gespeichert is the marker the store holds before the call; schreibt says whether a new
        // marker must be written.
        QTest::addColumn<std::optional<QString>>("gespeichert");
        QTest::addColumn<bool>("schreibt");
        QTest::newRow("noch nie") << std::optional<QString>() << true;
        QTest::newRow("ältere Version") << std::optional<QString>(QStringLiteral("zugriff-alt")) << true;
        QTest::newRow("nur die Version") << std::optional<QString>(QStringLiteral("laufwerk-1")) << true;
        // Only this row already holds the marker expected after the call, so it alone expects no
        // write.
        QTest::newRow("schon erledigt") << std::optional<QString>(QStringLiteral("zugriff-laufwerk-1")) << false;
    }
    void erweitereZugriff()
    {
        QFETCH(std::optional<QString>, gespeichert);
        QFETCH(bool, schreibt);
        const QString mitToken = neuerMandant();
        const QString ohneToken = neuerMandant();
        QVERIFY(Schluesselbund::schreibe(QStringLiteral("tok"), mitToken));

        std::optional<QString> marke = gespeichert;
        int schreibvorgaenge = 0;
        // The store reads and writes the local marke, and each write is counted, so the test sees
        // how often erweitereZugriff stored a marker.
        const Schluesselbund::Markenablage ablage{[&] { return marke; },
                                                  [&](const QString &neu) {
                                                      marke = neu;
                                                      ++schreibvorgaenge;
                                                  }};
        // One company has a token and one has none, so the call meets both cases.
        Schluesselbund::erweitereZugriff({mitToken, ohneToken}, QStringLiteral("laufwerk-1"), ablage);

        const std::optional<QString> token = Gemeinsam::liesToken(mitToken);
        const int ohneZahl = anzahl(ohneToken);
        Schluesselbund::loesche(mitToken);
        QCOMPARE(marke, std::optional<QString>(QStringLiteral("zugriff-laufwerk-1")));
        QCOMPARE(schreibvorgaenge, schreibt ? 1 : 0);
        QCOMPARE(token, std::optional<QString>(QStringLiteral("tok")));
        // The company without a token must still have no item afterwards.
        QCOMPARE(ohneZahl, 0);
    }
};

QTEST_GUILESS_MAIN(SchluesselbundTest)
#include "SchluesselbundTest.moc"
