/*
 * Tests Firma, a record of mandant, name and upload folder. It covers equality and hashing, the
 * JSON form that stores the folder as a file URL, and decoding, which rejects malformed objects
 * with DekodierFehler. It also covers how richteEin creates the folder and writes the mandant into
 * the id file, and how kennung reads that file back. Each record is built by aggregate
 * initialisation in the order mandant, name, folder, and every file-system path lies inside a
 * QTemporaryDir that is removed when the test ends.
 */
#include "DekodierFehler.h"
#include "hilfen/Dateiinhalt.h"
#include "upload/Firma.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using quib::test::lies;

namespace {

// Writes the bytes to a file and drops any earlier content. On failure, QVERIFY and QCOMPARE
// return only from this helper, so the calling test goes on after the failure has been recorded.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QFile datei(pfad);
    QVERIFY(datei.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(datei.write(inhalt), inhalt.size());
}

} // namespace

class FirmaTest : public QObject {
    Q_OBJECT
private slots:
    // Changing only the name, or only the folder, must make the copies unequal, while the name
    // comparison ignores Unicode composition (see below).
    void gleichheit()
    {
        const Firma a{QStringLiteral("m1"), QStringLiteral("Käserei"), QStringLiteral("/tmp/a")};
        Firma nurName = a;
        nurName.name = QStringLiteral("Kaeserei");
        QVERIFY(!(a == nurName));

        Firma nurOrdner = a;
        nurOrdner.ordner = QStringLiteral("/tmp/b");
        QVERIFY(!(a == nurOrdner));

        // The same name in decomposed form is the same company.
        Firma zerlegt = a;
        // U+0308 is the combining diaeresis, so this spelling is a plain a followed by a separate
        // mark; equality and qHash must agree, or a QSet or QHash could hold the same company
        // twice.
        zerlegt.name = QStringLiteral("Ka\u0308serei");
        QVERIFY(a == zerlegt);
        QCOMPARE(qHash(a), qHash(zerlegt));
    }

    // Round-trips a record whose name and folder hold non-ASCII letters, a space, an ampersand and
    // a hash sign.
    void jsonHinUndZurueck()
    {
        const Firma firma{QStringLiteral("m-7"), QStringLiteral("Müller & Söhne"),
                          QStringLiteral("/home/u/quib Belege/Müller #1")};
        const QJsonObject objekt = firma.alsJson();
        // The folder is stored as a percent-encoded file URL: the space becomes %20, the UTF-8
        // bytes of ü become %C3%BC, and # becomes %23 because a bare # would start a URL fragment.
        QCOMPARE(objekt.value(QLatin1String("ordner")).toString(),
                 QStringLiteral("file:///home/u/quib%20Belege/M%C3%BCller%20%231"));
        // mandant and name are stored as plain strings, unchanged.
        QCOMPARE(objekt.value(QLatin1String("mandant")).toString(), firma.mandant);
        QCOMPARE(objekt.value(QLatin1String("name")).toString(), firma.name);
        QCOMPARE(Firma::ausJson(objekt), firma);

        // The list overloads must keep the order and survive a trip through real JSON text, not
        // just through QJsonValue objects.
        const QList<Firma> liste = {firma, Firma{QStringLiteral("m-8"), QStringLiteral("B"), QStringLiteral("/b")}};
        const QByteArray text = QJsonDocument(Firma::alsJson(liste)).toJson();
        QCOMPARE(Firma::ausJson(QJsonDocument::fromJson(text).array()), liste);
    }

    void jsonLesen_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("ordner"); // empty: must not decode
        // Accepted rows: a trailing slash is dropped, the host localhost counts as this machine,
        // and unknown keys are ignored.
        QTest::newRow("Schrägstrich am Ende") << QByteArray("{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"file:///a/b/\"}")
                                              << QStringLiteral("/a/b");
        QTest::newRow("localhost") << QByteArray("{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"file://localhost/a%20b\"}")
                                   << QStringLiteral("/a b");
        QTest::newRow("weitere Schlüssel") << QByteArray("{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"file:///x\",\"neu\":1}")
                                           << QStringLiteral("/x");
        // Rejected rows: a missing or non-string mandant, a null name, a folder given as a bare
        // path, a URL with another scheme, or a file URL naming another host all make ausJson
        // throw.
        QTest::newRow("Mandant fehlt") << QByteArray("{\"name\":\"n\",\"ordner\":\"file:///x\"}") << QString();
        QTest::newRow("Name ist null") << QByteArray("{\"mandant\":\"m\",\"name\":null,\"ordner\":\"file:///x\"}") << QString();
        QTest::newRow("Mandant ist Zahl") << QByteArray("{\"mandant\":5,\"name\":\"n\",\"ordner\":\"file:///x\"}") << QString();
        QTest::newRow("Pfad statt URL") << QByteArray("{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"/x\"}") << QString();
        QTest::newRow("http") << QByteArray("{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"http://h/x\"}") << QString();
        QTest::newRow("fremder Rechner") << QByteArray("{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"file://h/x\"}") << QString();
    }
    void jsonLesen()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, ordner);
        const QJsonObject objekt = QJsonDocument::fromJson(json).object();
        // An empty expected folder marks a row that must fail to decode.
        if (ordner.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DekodierFehler, Firma::ausJson(objekt));
            return;
        }
        QCOMPARE(Firma::ausJson(objekt).ordner, ordner);
    }

    void listeMitFremdemEintrag()
    {
        // A single element that is not an object makes decoding of the whole list throw instead of
        // being skipped.
        const QJsonArray liste = QJsonDocument::fromJson("[{\"mandant\":\"m\",\"name\":\"n\",\"ordner\":\"file:///x\"},3]").array();
        QVERIFY_THROWS_EXCEPTION(DekodierFehler, Firma::ausJson(liste));
    }

    void richteEinLegtOrdnerUndKennungAn()
    {
        QTemporaryDir tmp;
        // The folder lies below two parents that do not exist yet, so richteEin must create the
        // whole chain.
        const Firma firma{QStringLiteral("mandant-42"), QStringLiteral("A"), tmp.filePath(QStringLiteral("a/b/Upload"))};
        firma.richteEin();
        QVERIFY(QFileInfo(firma.ordner).isDir());
        // The id file holds exactly the mandant bytes, with no trailing newline.
        QCOMPARE(lies(firma.ordner + QStringLiteral("/.quib")), QByteArray("mandant-42"));
        QCOMPARE(firma.kennung(), std::optional<QString>(QStringLiteral("mandant-42")));
        // Nothing but the id file is left behind.
        QCOMPARE(QDir(firma.ordner).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral(".quib")});
    }

    void richteEinErsetztFremdeKennung()
    {
        QTemporaryDir tmp;
        // The earlier content is longer than the new mandant, so a write without truncation would
        // leave its tail behind and this comparison would fail.
        schreibe(tmp.filePath(QStringLiteral(".quib")), "andere-firma-mit-langer-kennung\n");
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), tmp.path()};
        firma.richteEin();
        QCOMPARE(lies(tmp.filePath(QStringLiteral(".quib"))), QByteArray("m1"));
    }

    // The id file is a symbolic link to another file. richteEin must replace the link itself, so
    // the target keeps its content, and kennung, which refuses links, then finds the new mandant
    // in a plain file.
    void richteEinSchreibtNichtDurchLink()
    {
        QTemporaryDir tmp;
        const QString fremd = tmp.filePath(QStringLiteral("fremd.txt"));
        schreibe(fremd, "bleibt");
        QDir().mkdir(tmp.filePath(QStringLiteral("f")));
        QVERIFY(QFile::link(fremd, tmp.filePath(QStringLiteral("f/.quib"))));
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), tmp.filePath(QStringLiteral("f"))};
        firma.richteEin();
        QCOMPARE(lies(fremd), QByteArray("bleibt"));
        QCOMPARE(firma.kennung(), std::optional<QString>(QStringLiteral("m1")));
    }

    void richteEinMeldetFehler()
    {
        QTemporaryDir tmp;
        schreibe(tmp.filePath(QStringLiteral("datei")), "x");
        // A regular file stands where a parent folder is needed, so the folder cannot be created,
        // and richteEin reports this as std::system_error.
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), tmp.filePath(QStringLiteral("datei/unter"))};
        QVERIFY_THROWS_EXCEPTION(std::system_error, firma.richteEin());
    }

    void kennung_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<QString>("erwartet"); // "<keine>" for none
        const QString keine = QStringLiteral("<keine>");
        // kennung trims whitespace at both ends, including tabs and CR LF, and decodes the bytes
        // as UTF-8.
        QTest::newRow("mit Zeilenumbruch") << "datei" << QByteArray("abc-123\n") << QStringLiteral("abc-123");
        QTest::newRow("Leerraum an beiden Enden") << "datei" << QByteArray(" \t abc\r\n\n") << QStringLiteral("abc");
        QTest::newRow("UTF-8") << "datei" << QByteArray("m\xc3\xa4") << QStringLiteral("mä");
        // An empty file still yields an id, the empty string, unlike the rows that expect none.
        QTest::newRow("leer") << "datei" << QByteArray() << QString();
        // Bytes that are not valid UTF-8 give no id at all.
        QTest::newRow("kein UTF-8") << "datei" << QByteArray("ab\xff\xfe") << keine;
        // A multi-byte character cut off at the end is not UTF-8 either.
        QTest::newRow("UTF-8 mitten im Zeichen abgeschnitten") << "datei" << QByteArray("m-1\xe2\x82") << keine;
        // No id when the path is missing, a folder, a symbolic link (even to a file holding a
        // valid id) or a FIFO; for the FIFO, kennung must also return instead of waiting for a
        // writer.
        QTest::newRow("fehlt") << "fehlt" << QByteArray() << keine;
        QTest::newRow("Ordner") << "ordner" << QByteArray() << keine;
        QTest::newRow("Link") << "link" << QByteArray("m1") << keine;
        QTest::newRow("FIFO") << "fifo" << QByteArray() << keine;
        // 64 KiB of valid characters is over the size limit, so the content is rejected as a
        // whole.
        QTest::newRow("zu groß") << "datei" << QByteArray(64 * 1024, 'a') << keine;
    }
    void kennung()
    {
        QFETCH(QString, art);
        QFETCH(QByteArray, inhalt);
        QFETCH(QString, erwartet);
        QTemporaryDir tmp;
        const QString pfad = tmp.filePath(QStringLiteral(".quib"));
        // Builds the entry named by art at the id file's place; datei writes inhalt directly, and
        // fehlt creates nothing.
        if (art == u"datei") {
            schreibe(pfad, inhalt);
        } else if (art == u"ordner") {
            QVERIFY(QDir().mkdir(pfad));
        } else if (art == u"link") {
            schreibe(tmp.filePath(QStringLiteral("ziel")), inhalt);
            QVERIFY(QFile::link(tmp.filePath(QStringLiteral("ziel")), pfad));
        } else if (art == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(pfad).constData(), 0600), 0);
        }
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), tmp.path()};
        const std::optional<QString> kennung = firma.kennung();
        // A marker string is needed because the leer row expects a present but empty id, which an
        // empty expected value could not express.
        if (erwartet == u"<keine>") {
            QVERIFY(!kennung);
        } else {
            QVERIFY(kennung);
            QCOMPARE(*kennung, erwartet);
        }
    }

    void statischeNamen()
    {
        // Pins the id file name and the three target folder names, in this order.
        QCOMPARE(Firma::kennungsdatei, QStringLiteral(".quib"));
        const QStringList ziele = {QStringLiteral("Hochgeladen"), QStringLiteral("Schon vorhanden"),
                                   QStringLiteral("Nicht angenommen")};
        QCOMPARE(Firma::zielordner, ziele);
    }
};

QTEST_GUILESS_MAIN(FirmaTest)
#include "FirmaTest.moc"
