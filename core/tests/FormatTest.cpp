/*
 * Tests Format's checks on receipt files. vollstaendig decides from the bytes whether a PDF, JPEG,
 * PNG, HEIC or XML file is complete, and lesesperre reports whether a shared lock can be had while
 * others hold flock locks. sha256 hashes the content, and oeffne opens a regular file as a
 * Deskriptor. Row data is written to a fresh QTemporaryDir, and each check runs both by path and
 * through an open descriptor; the two must agree, and the descriptor's offset must stay where it
 * was. Helpers build big-endian ISO base-media boxes and ftyp headers so that row sizes can be set
 * to the byte.
 */
#include "hilfen/Sonderpfad.h"
#include "upload/Format.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;

// Lets Dateiart be stored in QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(quib::Dateiart)

namespace {

// The process's present virtual size in bytes.
rlim_t adressraum()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/statm");
    // The first field of statm is the total program size in pages; multiplying by the page size
    // gives bytes, e.g. 5000 pages of 4096 bytes are 20480000 bytes.
    const rlim_t seiten = status.readAll().split(' ').value(0).toULongLong();
    return seiten * rlim_t(::sysconf(_SC_PAGESIZE));
}

QByteArray be32(quint32 wert)
{
    QByteArray b(4, '\0');
    // Fills from the last byte backwards while shifting right, so the most significant byte comes
    // first: 24 becomes 00 00 00 18.
    for (int i = 3; i >= 0; --i, wert >>= 8)
        b[i] = char(wert & 0xFF);
    return b;
}

QByteArray be64(quint64 wert)
{
    // High word first, then low word, giving the 8-byte big-endian form used by 64-bit box sizes.
    return be32(quint32(wert >> 32)) + be32(quint32(wert));
}

// An ISO base-media box with a 32-bit size field (or `feld` when given).
QByteArray box(const char *typ, qsizetype nutzlast, std::optional<quint32> feld = {})
{
    // The size field counts the 8-byte header plus the payload, so box("meta", 100) is 108 bytes
    // long with size 108. Passing feld writes a chosen size, such as 0 or a value below the header
    // size, without changing the bytes that follow.
    return be32(feld ? *feld : quint32(8 + nutzlast)) + QByteArray(typ, 4) + QByteArray(nutzlast, 'x');
}

QByteArray ftyp(const char *marke)
{
    // 24 bytes in all: size, type, the major brand under test, a zero minor version and two
    // compatible brands. The compatible brands are the same in every row, so the brand rows (avif
    // refused, the others accepted) depend on the major brand alone.
    return be32(24) + "ftyp" + QByteArray(marke, 4) + be32(0) + "mif1heic";
}

const QByteArray pngSignatur("\x89PNG\r\n\x1A\n", 8);
// A zero-length IEND chunk, the ending that the png rows append.
const QByteArray pngEnde = be32(0) + QByteArray("IEND\xAE\x42\x60\x82", 8);

QString schreibe(const QTemporaryDir &tmp, const QString &name, const QByteArray &inhalt)
{
    const QString pfad = tmp.filePath(name);
    QFile datei(pfad);
    // Unlike the Firma helper, a failure here stops the whole run with qFatal, because a row
    // without its file would test nothing.
    if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
        qFatal("Testdatei lässt sich nicht schreiben");
    return pfad;
}

} // namespace

class FormatTest : public QObject {
    Q_OBJECT
private slots:
    void vollstaendig_data()
    {
        QTest::addColumn<Dateiart>("art");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<bool>("erwartet");

        // 9 header bytes plus 2000 filler bytes make the file longer than the 1 KiB tail that is
        // searched for the end marker.
        const QByteArray pdfKopf = "%PDF-1.7\n" + QByteArray(2000, 'a');
        QTest::newRow("pdf mit Zeilenumbruch nach dem Ende") << Dateiart(Dateiart::pdf) << pdfKopf + "%%EOF\n" << true;
        // %%EOF plus 1019 bytes is exactly 1024, so the marker starts at the first byte of the
        // last KiB; with 1020 it starts one byte earlier and the file counts as unfinished.
        QTest::newRow("pdf Ende gerade noch im letzten KiB")
            << Dateiart(Dateiart::pdf) << pdfKopf + "%%EOF" + QByteArray(1019, 'b') << true;
        QTest::newRow("pdf Ende knapp außerhalb")
            << Dateiart(Dateiart::pdf) << pdfKopf + "%%EOF" + QByteArray(1020, 'b') << false;
        QTest::newRow("pdf ohne Ende") << Dateiart(Dateiart::pdf) << pdfKopf << false;
        // The header needs the hyphen; a file with a wrong header is rejected even though it has
        // an end marker.
        QTest::newRow("pdf falscher Kopf") << Dateiart(Dateiart::pdf) << QByteArray("%PDF1.7\n%%EOF") << false;
        // A 10-byte file is shorter than the tail, so its header and its end marker are both found
        // within the same bytes.
        QTest::newRow("pdf klein, alles ist Schwanz") << Dateiart(Dateiart::pdf) << QByteArray("%PDF-%%EOF") << true;

        const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, 'j') + QByteArray("\xFF\xD9", 2);
        QTest::newRow("jpg") << Dateiart(Dateiart::jpg) << jpeg << true;
        // Zero padding after the end marker counts, as long as the marker is
        // still inside the last KiB.
        QTest::newRow("jpg mit Nullen danach") << Dateiart(Dateiart::jpg) << jpeg + QByteArray(1022, '\0') << true;
        QTest::newRow("jpg Ende hinter zu vielen Nullen") << Dateiart(Dateiart::jpg) << jpeg + QByteArray(1023, '\0') << false;
        // Only zero bytes may follow the jpg end marker, so a newline makes the file unfinished,
        // unlike the pdf case.
        QTest::newRow("jpg mit Zeilenumbruch danach") << Dateiart(Dateiart::jpg) << jpeg + "\n" << false;
        // Chopping one byte leaves only half of the end marker.
        QTest::newRow("jpg abgeschnitten") << Dateiart(Dateiart::jpg) << jpeg.chopped(1) << false;
        QTest::newRow("jpg nur Kopf und Nullen") << Dateiart(Dateiart::jpg) << QByteArray("\xFF\xD8\0\0", 4) << false;
        // Four bytes are enough when they hold the start marker and the end marker.
        QTest::newRow("jpg kürzeste") << Dateiart(Dateiart::jpg) << QByteArray("\xFF\xD8\xFF\xD9", 4) << true;

        // A png counts as complete only when its signature matches exactly and it ends with the
        // IEND chunk.
        const QByteArray png = pngSignatur + box("IHDR", 13) + box("IDAT", 4000);
        QTest::newRow("png") << Dateiart(Dateiart::png) << png + pngEnde << true;
        QTest::newRow("png vor IEND abgeschnitten") << Dateiart(Dateiart::png) << png << false;
        QTest::newRow("png falsche Signatur") << Dateiart(Dateiart::png) << "\x89PNX\r\n\x1A\n" + pngEnde << false;

        // ftyp 24 + meta 108 + mdat 5008 bytes: the boxes must fill the file exactly, so one byte
        // more or one byte less is rejected.
        const QByteArray heic = ftyp("heic") + box("meta", 100) + box("mdat", 5000);
        QTest::newRow("heic") << Dateiart(Dateiart::heic) << heic << true;
        QTest::newRow("heic ein Byte zu viel") << Dateiart(Dateiart::heic) << heic + "z" << false;
        QTest::newRow("heic ein Byte zu wenig") << Dateiart(Dateiart::heic) << heic.chopped(1) << false;
        // A size field of 0 means the last box runs to the end of the file.
        QTest::newRow("heic letzte Box bis zum Ende")
            << Dateiart(Dateiart::heic) << ftyp("heic") + box("mdat", 777, 0u) << true;
        // A size field of 1 means a 64-bit size follows, counting the 16-byte header; 16 + 300
        // matches the 300 payload bytes, while 16 + 301 overshoots by one.
        QTest::newRow("heic 64-Bit-Größe")
            << Dateiart(Dateiart::heic) << ftyp("mif1") + be32(1) + "mdat" + be64(16 + 300) + QByteArray(300, 'm') << true;
        QTest::newRow("heic 64-Bit-Größe zu groß")
            << Dateiart(Dateiart::heic) << ftyp("mif1") + be32(1) + "mdat" + be64(16 + 301) + QByteArray(300, 'm') << false;
        // The largest 64-bit size must be rejected even though adding it to the current offset
        // overflows.
        QTest::newRow("heic 64-Bit-Größe am Zahlenende")
            << Dateiart(Dateiart::heic) << ftyp("heic") + be32(1) + "mdat" + be64(~quint64(0)) + QByteArray(64, 'm') << false;
        // Only four of the eight bytes of the 64-bit size are present.
        QTest::newRow("heic 64-Bit-Kopf abgeschnitten")
            << Dateiart(Dateiart::heic) << ftyp("heic") + be32(1) + "mdat" + QByteArray(4, '\0') << false;
        // The ftyp box must use a 32-bit size, even though this 64-bit form, 16 + 4 + 4 + 8 = 32
        // bytes, describes it correctly.
        QTest::newRow("heic erste Box mit 64-Bit-Größe")
            << Dateiart(Dateiart::heic) << be32(1) + "ftyp" + be64(32) + "heic" + be32(0) + "mif1heic" << false;
        // A size of 7 is smaller than the 8-byte header itself.
        QTest::newRow("heic Box kleiner als ihr Kopf")
            << Dateiart(Dateiart::heic) << ftyp("heic") + box("free", 0, 7u) + QByteArray(100, 'x') << false;
        // The file must begin with an ftyp box.
        QTest::newRow("heic erste Box nicht ftyp") << Dateiart(Dateiart::heic) << box("meta", 16) + box("mdat", 10) << false;
        QTest::newRow("heic Marke avif") << Dateiart(Dateiart::heic) << ftyp("avif") + box("mdat", 10) << false;
        for (const char *marke : {"heix", "heim", "heis", "msf1", "hevc", "hevx"})
            QTest::addRow("heic Marke %s", marke) << Dateiart(Dateiart::heic) << ftyp(marke) + box("mdat", 10) << true;

        QTest::newRow("xml") << Dateiart(Dateiart::xml)
                             << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rechnung><betrag>1</betrag></rechnung>\n")
                             << true;
        // The truncated document leaves its root element open.
        QTest::newRow("xml abgeschnitten") << Dateiart(Dateiart::xml) << QByteArray("<rechnung><betrag>1</betrag>") << false;
        // A document may have only one root element.
        QTest::newRow("xml zwei Wurzeln") << Dateiart(Dateiart::xml) << QByteArray("<a/><b/>") << false;
        // The entity names a loopback port nobody listens on; it must not be
        // fetched, and the document is still well-formed.
        QTest::newRow("xml mit externer Entität")
            << Dateiart(Dateiart::xml)
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e SYSTEM \"http://127.0.0.1:9/e\">]>\n<r>&e;</r>")
            << true;
        // Each entity refers ten times to the one before it, starting from 12 characters, so e9
        // would expand to 12 × 10^9 characters; the row expects the document to be refused.
        QByteArray bombe = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e0 \"hahahahahaha\">\n";
        for (int i = 1; i < 10; ++i) {
            bombe += "<!ENTITY e" + QByteArray::number(i) + " \"";
            for (int k = 0; k < 10; ++k)
                bombe += "&e" + QByteArray::number(i - 1) + ";";
            bombe += "\">\n";
        }
        bombe += "]>\n<r>&e9;</r>";
        QTest::newRow("xml Entitätenbombe") << Dateiart(Dateiart::xml) << bombe << false;
        // Well-formedness only: a prefix need not be declared.
        QTest::newRow("xml Präfix ohne Namensraum")
            << Dateiart(Dateiart::xml)
            << QByteArray("<?xml version=\"1.0\"?>\n<ubl:Invoice><cbc:ID>R-1</cbc:ID><cac:Party a:b=\"1\"/></ubl:Invoice>")
            << true;
        // A duplicate attribute is caught by its prefixed spelling, even though no namespace is
        // declared.
        QTest::newRow("xml Attribut doppelt") << Dateiart(Dateiart::xml) << QByteArray("<r x:a=\"1\" x:a=\"2\"/>") << false;
        // 80000 attributes on one element; the second row repeats a0 at the very end, so the
        // duplicate appears only after all the others.
        QByteArray attribute = "<r";
        for (int i = 0; i < 80000; ++i)
            attribute += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("xml 80000 Attribute") << Dateiart(Dateiart::xml) << attribute + "/>" << true;
        QTest::newRow("xml 80000 Attribute, das letzte doppelt")
            << Dateiart(Dateiart::xml) << attribute + " a0=\"\"/>" << false;
        // Builds tiefe nested elements; 1024 levels pass and 1025 fail, which fixes the depth
        // limit at 1024.
        const auto verschachtelt = [](int tiefe) {
            return QByteArray("<a>").repeated(tiefe) + QByteArray("</a>").repeated(tiefe);
        };
        QTest::newRow("xml 1024 Ebenen") << Dateiart(Dateiart::xml) << verschachtelt(1024) << true;
        QTest::newRow("xml 1025 Ebenen") << Dateiart(Dateiart::xml) << verschachtelt(1025) << false;
        // Bytes above 127 are valid in these declared single-byte encodings, although they would
        // not be valid UTF-8.
        QTest::newRow("xml windows-1252")
            << Dateiart(Dateiart::xml)
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>M\xfcller \x80 5</r>") << true;
        QTest::newRow("xml ISO-8859-15")
            << Dateiart(Dateiart::xml)
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><r>M\xfcller \xa4 5</r>") << true;
        // A byte-order mark with no declaration selects UTF-16; the explicit length of 18 keeps
        // the embedded zero bytes.
        QTest::newRow("xml UTF-16")
            << Dateiart(Dateiart::xml)
            << QByteArray("\xff\xfe<\0r\0>\0\xfc\0<\0/\0r\0>\0", 18) << true;
        // An encoding name that is not known makes the file count as unfinished.
        QTest::newRow("xml unbekannte Kodierung")
            << Dateiart(Dateiart::xml) << QByteArray("<?xml version=\"1.0\" encoding=\"x-quib-nichts\"?><r/>") << false;
        // With UTF-8 declared, a lone byte above 127 is malformed, so the file is refused.
        QTest::newRow("xml UTF-8 fehlerhaft")
            << Dateiart(Dateiart::xml) << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xfc</r>") << false;

        // For every kind, an empty file and a one-byte file are incomplete; rawValue supplies each
        // row's name.
        for (const Dateiart::Fall fall : {Dateiart::pdf, Dateiart::jpg, Dateiart::png, Dateiart::xml, Dateiart::heic}) {
            const QByteArray name = Dateiart(fall).rawValue().toLatin1();
            QTest::addRow("%s leer", name.constData()) << Dateiart(fall) << QByteArray() << false;
            QTest::addRow("%s ein Byte", name.constData()) << Dateiart(fall) << QByteArray("<") << false;
        }
    }
    void vollstaendig()
    {
        QFETCH(Dateiart, art);
        QFETCH(QByteArray, inhalt);
        QFETCH(bool, erwartet);
        QTemporaryDir tmp;
        const QString pfad = schreibe(tmp, QStringLiteral("beleg"), inhalt);
        QCOMPARE(Format::vollstaendig(pfad, art), erwartet);

        // The descriptor variant gives the same answer and leaves the offset alone.
        const Deskriptor fd = Format::oeffne(pfad);
        QVERIFY(fd);
        QCOMPARE(::lseek(fd.fd(), off_t(std::min<qsizetype>(inhalt.size(), 3)), SEEK_SET),
                 off_t(std::min<qsizetype>(inhalt.size(), 3)));
        QCOMPARE(Format::vollstaendig(fd.fd(), art), erwartet);
        QCOMPARE(::lseek(fd.fd(), 0, SEEK_CUR), off_t(std::min<qsizetype>(inhalt.size(), 3)));
    }

    // 4 MiB of nothing but opening tags: the check answers without taking
    // memory many times the file's size (the address space is capped a good
    // deal below what a tree of 1.4 million open elements would need).
    void tiefeVerschachtelungMitBegrenztemSpeicher()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than the cap allows");
#else
        QTemporaryDir tmp;
        // 4 MiB / 3 gives 1398101 opening tags that are never closed, so the file is also not
        // well-formed.
        const QString pfad = schreibe(tmp, QStringLiteral("tief.xml"), QByteArray("<a>").repeated(4 * 1024 * 1024 / 3));
        const Deskriptor fd = Format::oeffne(pfad);
        QVERIFY(fd);

        rlimit vorher{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &vorher), 0);
        // Caps the address space at its present size plus 64 MiB and keeps the hard limit, so that
        // the old soft limit can be restored afterwards.
        const rlimit deckel{adressraum() + 64 * 1024 * 1024, vorher.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_AS, &deckel), 0);
        const bool vollstaendig = Format::vollstaendig(fd.fd(), Dateiart::xml);
        // The limit is restored before any QVERIFY, which on failure would return early and leave
        // the cap in place for the rest of the run.
        QCOMPARE(::setrlimit(RLIMIT_AS, &vorher), 0);
        QVERIFY(!vollstaendig);
#endif
    }

    void lesesperre()
    {
        QTemporaryDir tmp;
        const QString pfad = schreibe(tmp, QStringLiteral("scan.pdf"), "%PDF-");
        // With no other locks on the file, the read lock is granted.
        QVERIFY(Format::lesesperre(pfad));

        // A writer holding an exclusive lock on its own descriptor.
        Deskriptor schreiber(::open(QFile::encodeName(pfad).constData(), O_RDWR | O_CLOEXEC));
        QVERIFY(schreiber);
        // flock locks belong to the open file description, so this writer's lock is separate from
        // the one lesesperre takes on its own open.
        QCOMPARE(::flock(schreiber.fd(), LOCK_EX | LOCK_NB), 0);
        QVERIFY(!Format::lesesperre(pfad));

        // Another reader's shared lock does not get in the way.
        QCOMPARE(::flock(schreiber.fd(), LOCK_SH | LOCK_NB), 0);
        QVERIFY(Format::lesesperre(pfad));
        QCOMPARE(::flock(schreiber.fd(), LOCK_EX | LOCK_NB), 0);
        QVERIFY(!Format::lesesperre(pfad));

        QCOMPARE(::flock(schreiber.fd(), LOCK_UN), 0);
        QVERIFY(Format::lesesperre(pfad));
        // The check released its own lock again.
        QCOMPARE(::flock(schreiber.fd(), LOCK_EX | LOCK_NB), 0);
    }

    // The checks must answer "no" at once.
    void keineRegulaereDatei_data() { test::sonderpfadTabelle(); }
    void keineRegulaereDatei()
    {
        QFETCH(QString, art);
        QTemporaryDir tmp;
        const std::optional<QString> sonder = test::sonderpfad(tmp, art);
        QVERIFY(sonder);
        const QString pfad = *sonder;
        // Every check must refuse such a path, not only oeffne.
        QVERIFY(!Format::oeffne(pfad));
        QVERIFY(!Format::lesesperre(pfad));
        QVERIFY(!Format::vollstaendig(pfad, Dateiart::pdf));
        QVERIFY(!Format::vollstaendig(pfad, Dateiart::xml));
        QVERIFY(!Format::sha256(pfad));
    }

    void sha256_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<QString>("erwartet");
        // Known digests for empty input and for abc; the empty row requires that an empty file
        // yields a digest rather than none.
        QTest::newRow("leer") << QByteArray()
                              << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc")
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // 3 MiB + 5 bytes, so reading in MiB pieces ends with a 5-byte piece; the expected digest
        // is computed in memory with QCryptographicHash.
        QByteArray gross(3 * 1024 * 1024 + 5, '\0');
        // Multiplying by a prime and shifting gives bytes that vary along the file, so a piece
        // read twice or skipped changes the digest.
        for (qsizetype i = 0; i < gross.size(); ++i)
            gross[i] = char((i * 7919) >> 3);
        QTest::newRow("über mehrere MiB-Stücke")
            << gross << QString::fromLatin1(QCryptographicHash::hash(gross, QCryptographicHash::Sha256).toHex());
    }
    void sha256()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(QString, erwartet);
        QTemporaryDir tmp;
        const QString pfad = schreibe(tmp, QStringLiteral("kopie"), inhalt);
        QCOMPARE(Format::sha256(pfad), std::optional<QString>(erwartet));

        const Deskriptor fd = Format::oeffne(pfad);
        QVERIFY(fd);
        QCOMPARE(Format::sha256(fd.fd()), std::optional<QString>(erwartet));
        // Hashing through the descriptor must leave its offset at 0.
        QCOMPARE(::lseek(fd.fd(), 0, SEEK_CUR), off_t(0));
    }

    void verschwundeneDatei()
    {
        QTemporaryDir tmp;
        const QString pfad = schreibe(tmp, QStringLiteral("weg.pdf"), "%PDF-1.4\n%%EOF");
        const Deskriptor fd = Format::oeffne(pfad);
        QVERIFY(fd);
        // Unlinking removes only the name; the open descriptor still refers to the file's data.
        QVERIFY(QFile::remove(pfad));
        // The checks by path now find no file and answer no.
        QVERIFY(!Format::vollstaendig(pfad, Dateiart::pdf));
        QVERIFY(!Format::sha256(pfad));
        // What was opened before stays readable through its descriptor.
        QVERIFY(Format::vollstaendig(fd.fd(), Dateiart::pdf));
        QVERIFY(Format::sha256(fd.fd()));
    }
};

QTEST_GUILESS_MAIN(FormatTest)
#include "FormatTest.moc"
