/*
 * Tests PortalClient uploads against a local test portal, and the answer parsing in Uploadantwort.
 * init gives each slot a fresh environment and client. Files are written into the environment's
 * folder, sent with ladeHoch, and warte waits for the outcome. The tests then read the requests
 * the portal recorded (multipart body, boundary, headers) and the per-hash results. stoere and
 * lehneAb make the portal answer in older, failing or rejecting forms. The ergebnisse slot passes
 * raw answer bytes straight to Uploadantwort::ergebnisse, with no request involved.
 */
#include "Testportal.h"
#include "hilfen/Dateiinhalt.h"
#include "hilfen/Portalumgebung.h"
#include "hilfen/Warte.h"
#include "upload/ApiFehler.h"
#include "upload/PortalClient.h"
#include "upload/Uploadantwort.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quib;
using namespace quib::test;
using namespace std::chrono_literals;

namespace {

using Stoerung = Testportal::Stoerung;

// The map in one line, for readable comparisons.
QString alsText(const Uploadergebnisse &karte)
{
    QStringList teile;
    // Each entry is written as hash=state(detail): the id for accepted and duplicate files ("-" if
    // none), the reason for rejected ones.
    for (const auto &[hash, status] : karte) {
        const QString id = status.id() ? QString::number(*status.id()) : QStringLiteral("-");
        if (status.istAngenommen())
            teile << hash + QStringLiteral("=angenommen(") + id + u')';
        else if (status.istDublette())
            teile << hash + QStringLiteral("=dublette(") + id + u')';
        else
            teile << hash + QStringLiteral("=abgelehnt(") + status.grund() + u')';
    }
    return teile.join(u';');
}

// Builds the exact header the client must write before each file's bytes: the delimiter line, the
// files[] field with the file name, and the MIME type.
QByteArray teilkopf(const QByteArray &grenze, const QByteArray &dateiname, const QByteArray &mime)
{
    return "--" + grenze + "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" + dateiname
        + "\"\r\nContent-Type: " + mime + "\r\n\r\n";
}

// The source field, which the expected bodies place before any file part.
QByteArray quellteil(const QByteArray &grenze)
{
    return "--" + grenze + "\r\nContent-Disposition: form-data; name=\"quelle\"\r\n\r\ndesktop\r\n";
}

} // namespace

class UploadTest : public QObject, Portalumgebung {
    Q_OBJECT

    std::unique_ptr<PortalClient> client;

    Uploaddatei datei(const QString &dateiname, const QString &name, const QByteArray &inhalt,
                      const QString &mime = QStringLiteral("application/pdf"))
    {
        const QString pfad = ordner->filePath(dateiname);
        QFile f(pfad);
        // A short write would leave a copy whose bytes no longer match the hash, so the whole run
        // stops instead of testing with a wrong file.
        if (!f.open(QIODevice::WriteOnly) || f.write(inhalt) != inhalt.size())
            qFatal("Arbeitskopie nicht geschrieben");
        // The hash is taken from the bytes written, so results can be looked up by it.
        return Uploaddatei{name, mime, pfad, sha256(inhalt)};
    }

    // The boundary named in the Content-Type of the last upload.
    QByteArray grenzeDerLetztenAnfrage()
    {
        const auto anfragen = portal->anfragen(QStringLiteral("belege"));
        // An empty boundary is returned when there was no upload or the header lacks the expected
        // prefix, so the callers' checks then fail.
        if (anfragen.isEmpty())
            return {};
        const QByteArray typ = anfragen.last().kopf("Content-Type").value_or(QByteArray());
        const QByteArray vorsatz = "multipart/form-data; boundary=";
        return typ.startsWith(vorsatz) ? typ.mid(vorsatz.size()) : QByteArray();
    }

private slots:
    void init()
    {
        QVERIFY(richteEin());
        // A new client for each slot keeps recorded requests and sessions from leaking between
        // tests.
        client = std::make_unique<PortalClient>(QUrl(portal->apiBasis()), PortalClient::Sitzung{5s, 60s});
    }

    void cleanup()
    {
        // The client is dropped before the environment is torn down.
        client.reset();
        raeumeAuf();
    }

    void derKoerperByteFuerByte()
    {
        const QByteArray pdf = "%PDF-1.4\r\n\0binär\r\n--quib-\r\n%%EOF";
        // The explicit length 8 keeps every byte of the signature, and the 3000 filler bytes make
        // the part larger than a tiny payload.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\x7f');
        const QList<Uploaddatei> dateien{
            datei(QStringLiteral("1"), QStringLiteral("Rechnung \"Mai\".pdf"), pdf),
            datei(QStringLiteral("2"), QStringLiteral("Zeile1\r\nZeile2\u2028\u0085\u000bx\u000c.png"), png,
                  QStringLiteral("image/png")),
        };
        const Uploadergebnisse ergebnis = warte(client->ladeHoch(dateien, token));

        const QByteArray grenze = grenzeDerLetztenAnfrage();
        // The boundary must be "quib-" followed by an uppercase UUID, 41 characters in all.
        QVERIFY2(QRegularExpression(QStringLiteral("^quib-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                     .match(QString::fromLatin1(grenze))
                     .hasMatch(),
                 grenze.constData());
        // The expected body is the source part, then each file's header, raw bytes and CRLF, then
        // the closing delimiter with a trailing "--". File names are cleaned: the double quotes
        // become single quotes, and each line-break-like character becomes one space. So "\r\n"
        // gives two spaces, U+2028 U+0085 U+000B give three, and U+000C gives one.
        const QByteArray erwartet = quellteil(grenze)
            + teilkopf(grenze, "Rechnung 'Mai'.pdf", "application/pdf") + pdf + "\r\n"
            + teilkopf(grenze, "Zeile1  Zeile2   x .png", "image/png") + png + "\r\n"
            + "--" + grenze + "--\r\n";
        const auto anfrage = portal->anfragen(QStringLiteral("belege")).last();
        QCOMPARE(anfrage.inhalt, erwartet);
        QCOMPARE(anfrage.kopf("Authorization"), std::optional<QByteArray>("Bearer " + token.toUtf8()));
        QCOMPARE(anfrage.kopf("Accept"), std::optional<QByteArray>("application/json"));

        QCOMPARE(ergebnis.size(), size_t(2));
        QVERIFY(ergebnis.at(dateien[0].hash).istAngenommen());
        QVERIFY(ergebnis.at(dateien[0].hash).id());
        QVERIFY(ergebnis.at(dateien[1].hash).istAngenommen());
    }

    void keineDateienNurQuelleUndSchluss()
    {
        // An empty list still sends a request; its body holds only the source part and the closing
        // delimiter.
        const Uploadergebnisse ergebnis = warte(client->ladeHoch({}, token));
        QVERIFY(ergebnis.empty());
        const QByteArray grenze = grenzeDerLetztenAnfrage();
        QCOMPARE(portal->anfragen(QStringLiteral("belege")).last().inhalt,
                 quellteil(grenze) + "--" + grenze + "--\r\n");
    }

    void jedeAnfrageHatIhreGrenze()
    {
        warte(client->ladeHoch({}, token));
        const QByteArray erste = grenzeDerLetztenAnfrage();
        warte(client->ladeHoch({}, token));
        const QByteArray zweite = grenzeDerLetztenAnfrage();
        // 5 + 36 is the "quib-" prefix plus the 36-character UUID text; the boundaries of the two
        // requests must differ.
        QCOMPARE(erste.size(), 5 + 36);
        QCOMPARE(zweite.size(), 5 + 36);
        QVERIFY(erste != zweite);
    }

    void dubletteUndAblehnung()
    {
        const Uploaddatei erste = datei(QStringLiteral("a"), QStringLiteral("a.pdf"), "%PDF-1.4 eins");
        const auto vorher = warte(client->ladeHoch({erste}, token));
        QVERIFY(vorher.at(erste.hash).istAngenommen());

        Testportal::Ablehnung regel;
        regel.namensmuster = QStringLiteral("^schlecht");
        regel.grund = QStringLiteral("Das ist kein Beleg.");
        // Any later file whose name starts with "schlecht" is rejected with this reason.
        portal->lehneAb(regel);
        const Uploaddatei schlecht = datei(QStringLiteral("b"), QStringLiteral("schlecht.pdf"), "%PDF-1.4 zwei");
        const auto nachher = warte(client->ladeHoch({erste, schlecht}, token));
        // Sending the same file again must report a duplicate that carries the id from the first
        // acceptance.
        QCOMPARE(nachher.at(erste.hash), Uploadstatus::dublette(vorher.at(erste.hash).id()));
        QCOMPARE(nachher.at(schlecht.hash), Uploadstatus::abgelehnt(QStringLiteral("Das ist kein Beleg.")));
    }

    void aeltereAntwortform()
    {
        const Uploaddatei erste = datei(QStringLiteral("a"), QStringLiteral("a.pdf"), "%PDF-1.4 eins");
        const Uploaddatei zweite = datei(QStringLiteral("b"), QStringLiteral("b.pdf"), "%PDF-1.4 zwei");
        warte(client->ladeHoch({erste}, token));
        // After this, the portal answers uploads in the older response form, and the client must
        // still map both files by hash.
        portal->stoere(QStringLiteral("belege"), Stoerung::alteForm());
        const auto ergebnis = warte(client->ladeHoch({erste, zweite}, token));
        QCOMPARE(ergebnis.size(), size_t(2));
        QVERIFY(ergebnis.at(erste.hash).istDublette());
        QVERIFY(ergebnis.at(zweite.hash).istAngenommen());
    }

    void antwort422MitErgebnissenIstEineAntwort()
    {
        const Uploaddatei erste = datei(QStringLiteral("a"), QStringLiteral("a.pdf"), "%PDF-1.4 eins");
        portal->stoere(QStringLiteral("belege"), Stoerung::mitErgebnissen());
        const auto ergebnis = warte(client->ladeHoch({erste}, token));
        // A 422 status whose body carries results is read as a normal answer, not as a failure.
        QCOMPARE(portal->anfragen(QStringLiteral("belege")).last().status, 422);
        QCOMPARE(ergebnis.size(), size_t(1));
        QVERIFY(ergebnis.count(erste.hash));
    }

    void antwort422OhneErgebnisseScheitert()
    {
        portal->stoere(QStringLiteral("belege"),
                       Stoerung::antwort(422, R"({"message":"Nicht lesbar.","code":"ungueltig"})"));
        try {
            warte(client->ladeHoch({}, token));
            QFAIL("kein ApiFehler");
        } catch (const ApiFehler &fehler) {
            // Without results, the 422 body's message and code become an ApiFehler with that
            // status.
            QCOMPARE(fehler, ApiFehler(422, QStringLiteral("Nicht lesbar."), QStringLiteral("ungueltig")));
        }
    }

    void unlesbareArbeitskopie_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::newRow("fehlt") << "fehlt.pdf";
        QTest::newRow("ordner") << "ordner";
    }

    void unlesbareArbeitskopie()
    {
        QFETCH(QString, pfad);
        // The folder is created in both rows, so the "ordner" row points at a directory while
        // "fehlt.pdf" does not exist.
        QVERIFY(QDir(ordner->path()).mkdir(QStringLiteral("ordner")));
        const Uploaddatei gut = datei(QStringLiteral("a"), QStringLiteral("a.pdf"), "%PDF-1.4 eins");
        const Uploaddatei kaputt{QStringLiteral("b.pdf"), QStringLiteral("application/pdf"), ordner->filePath(pfad),
                                 QString(64, u'0')};
        try {
            warte(client->ladeHoch({gut, kaputt}, token));
            QFAIL("kein ApiFehler");
        } catch (const ApiFehler &fehler) {
            // An unreadable copy fails the batch with status -1. No request reaches the portal,
            // even though the other file is readable.
            QCOMPARE(fehler, ApiFehler(-1, QStringLiteral("Arbeitskopie nicht lesbar.")));
        }
        QVERIFY(portal->anfragen(QStringLiteral("belege")).isEmpty());
    }

    void ergebnisse_data()
    {
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<QString>("erwartet");
        // The batch: a.pdf (h1) and twice b.pdf (h2, h3).
        QTest::newRow("aktuelle form") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":5},
                {"sha256":"h2","status":"dublette","id":6},{"sha256":"h3","status":"abgelehnt","grund":"G"}]})")
                                       << "h1=angenommen(5);h2=dublette(6);h3=abgelehnt(G)";
        // A null id gives no id, and an unknown status counts as rejected with the portal's
        // default reason.
        QTest::newRow("ohne id und grund") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":null},
                {"sha256":"h2","status":"kaputt"}]})")
                                           << "h1=angenommen(-);h2=abgelehnt(Das Portal hat die Datei abgelehnt.)";
        QTest::newRow("name statt hash, erster gleichnamiger")
            << QByteArray(R"({"results":[{"name":"b.pdf","status":"dublette","id":2}]})") << "h2=dublette(2)";
        QTest::newRow("name in anderer normalform")
            << QByteArray("{\"results\":[{\"name\":\"a\xcc\x88.pdf\",\"status\":\"angenommen\"}]}") << "h4=angenommen(-)";
        QTest::newRow("unbekannter name ohne hash") << QByteArray(R"({"results":[{"name":"c.pdf","status":"angenommen"}]})") << "";
        QTest::newRow("fremder hash zaehlt") << QByteArray(R"({"results":[{"sha256":"xx","status":"angenommen"}]})")
                                             << "xx=angenommen(-)";
        QTest::newRow("spaeterer eintrag ersetzt")
            << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen"},{"name":"a.pdf","status":"dublette","id":9}]})")
            << "h1=dublette(9)";
        QTest::newRow("leere results schlagen documents")
            << QByteArray(R"({"results":[],"documents":[{"name":"a.pdf","id":1}]})") << "";
        QTest::newRow("ohne status ist alles unlesbar")
            << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen"},{"sha256":"h2"}]})") << "";
        // In the older form, documents are accepted and duplicates are duplicates. b.pdf's
        // duplicate entry (id 3) replaces its document entry (id 2), and entries with no name or
        // an unknown name are dropped.
        QTest::newRow("aeltere form") << QByteArray(R"({"documents":[{"name":"a.pdf","id":1},{"name":"b.pdf","id":2}],
                "duplicates":[{"name":"b.pdf","id":3},{"id":4},{"name":"c.pdf","id":5}]})")
                                      << "h1=angenommen(1);h2=dublette(3)";
        QTest::newRow("results null heisst aeltere form")
            << QByteArray(R"({"results":null,"documents":[{"name":"a.pdf"}]})") << "h1=angenommen(-)";
        // An id must be an integer that fits in 64 signed bits; a string, a fraction, 1e30 or 2^63
        // makes the answer unreadable.
        QTest::newRow("id als text") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":"5"}]})") << "";
        QTest::newRow("id gebrochen") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":1.5}]})") << "";
        QTest::newRow("id ausserhalb") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":1e30}]})") << "";
        QTest::newRow("id 2 hoch 63") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":9223372036854775808}]})") << "";
        // 2^63 - 1 is the largest id that is accepted.
        QTest::newRow("groesste id") << QByteArray(R"({"results":[{"sha256":"h1","status":"angenommen","id":9223372036854775807}]})")
                                     << "h1=angenommen(9223372036854775807)";
        QTest::newRow("documents kein array") << QByteArray(R"({"documents":{"name":"a.pdf"}})") << "";
        QTest::newRow("kein json") << QByteArray("<html>") << "";
        QTest::newRow("ungueltiges utf8") << QByteArray("{\"results\":[{\"sha256\":\"h\xff\",\"status\":\"angenommen\"}]}") << "";
    }

    void ergebnisse()
    {
        QFETCH(QByteArray, antwort);
        QFETCH(QString, erwartet);
        // Two files share the name b.pdf so that name lookup shows it takes the first one (h2).
        // The paths are never opened, because ergebnisse reads only names and hashes.
        const QList<Uploaddatei> dateien{
            {QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), QStringLiteral("/x/1"), QStringLiteral("h1")},
            {QStringLiteral("b.pdf"), QStringLiteral("application/pdf"), QStringLiteral("/x/2"), QStringLiteral("h2")},
            {QStringLiteral("b.pdf"), QStringLiteral("application/pdf"), QStringLiteral("/x/3"), QStringLiteral("h3")},
            {QStringLiteral("\u00e4.pdf"), QStringLiteral("application/pdf"), QStringLiteral("/x/4"), QStringLiteral("h4")},
        };
        QCOMPARE(alsText(Uploadantwort::ergebnisse(antwort, dateien)), erwartet);
    }
};

QTEST_GUILESS_MAIN(UploadTest)
#include "UploadTest.moc"
