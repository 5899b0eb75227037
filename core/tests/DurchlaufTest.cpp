// One company's rounds from end to end, as the application drives them:
// scan the "Upload" folder, upload, then mirror the portal's filing into the
// company folder. Real folders, a real queue file, the test portal over
// loopback, one injected clock for the pipeline, the mirror and the portal.
#include "hilfen/AblaufPortal.h"
#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Spiegelumgebung.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using hilfen::Firmenordner;
using hilfen::Spiegelumgebung;
using hilfen::zuKlaeren;

namespace {

// A complete one-page PDF with a correct cross-reference table.
QByteArray echtesPdf(const QByteArray &zeile)
{
    const QByteArray seite = "BT /F1 12 Tf 20 50 Td (" + zeile + ") Tj ET";
    const QList<QByteArray> objekte{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(seite.size()) + " >>\nstream\n" + seite + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> stellen;
    for (qsizetype i = 0; i < objekte.size(); ++i) {
        stellen.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objekte[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objekte.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype stelle : stellen)
        pdf += QByteArray::number(stelle).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objekte.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A complete baseline JPEG of one grey pixel.
QByteArray echtesJpeg()
{
    return QByteArray::fromHex(
        "ffd8ffe000104a46494600010101006000600000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d"
        "283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc0000b080001000101"
        "011100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b5100002010303020403"
        "050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a1617"
        "18191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a83"
        "8485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7"
        "d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00ccafffd9");
}

// What a round must leave alone: per item below the folder, its inode,
// modification time, mode and size.
QStringList abbild(const QString &ordner)
{
    QStringList zeilen;
    QDirIterator it(ordner, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const auto zeile = [&ordner](const QString &pfad) {
        struct stat info {};
        if (::lstat(QFile::encodeName(pfad).constData(), &info) != 0)
            return pfad + QStringLiteral(" <fehlt>");
        return QStringLiteral("%1 ino %2 mtime %3.%4 modus %5 groesse %6")
            .arg(QDir(ordner).relativeFilePath(pfad))
            .arg(info.st_ino)
            .arg(info.st_mtim.tv_sec)
            .arg(info.st_mtim.tv_nsec)
            .arg(info.st_mode & 07777, 0, 8)
            .arg(info.st_size);
    };
    zeilen.append(zeile(ordner));
    while (it.hasNext())
        zeilen.append(zeile(it.next()));
    zeilen.sort();
    return zeilen;
}

QStringList sortiert(QStringList pfade)
{
    pfade.sort();
    return pfade;
}

// One company as the application's round drives it: its folder (with
// ".quib" and "Upload") is the mirror's company folder, and its "Upload"
// folder the pipeline's source, both against the same test portal.
struct Durchlauf {
    Durchlauf()
        : u(s.client, s.token, s.firma)
    {
        s.portal.setzeUhr([this] { return portaluhr.load(); });
        stelleUhr(QDateTime(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    }

    void stelleUhr(double sekunden)
    {
        portaluhr = sekunden;
        s.zeit = sekunden;
        u.zeit = sekunden;
    }

    // The pipeline's part of a round: scan "Upload" without the wait, upload.
    void pipeline()
    {
        u.sichte();
        u.ladeHoch();
    }

    // One whole round of the company, a minute after the one before.
    void runde()
    {
        stelleUhr(portaluhr + 60);
        pipeline();
        s.runde();
    }

    // Files below the mirror roots, relative to the company folder, sorted.
    QStringList spiegeldateien() const
    {
        QStringList pfade;
        for (const QString &wurzel : {QStringLiteral("Belege"), QStringLiteral("Rechnungen"), zuKlaeren}) {
            QDirIterator it(s.ordner.pfad(wurzel), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                pfade.append(QDir(s.ordner.pfad()).relativeFilePath(it.next()));
        }
        pfade.sort();
        return pfade;
    }

    // The mirror's folders are locked between rounds; a user with the rights
    // drops a file into one anyway.
    void legeInSpiegel(const QString &relativ, const QByteArray &inhalt) const
    {
        const QString ordner = QFileInfo(s.ordner.pfad(relativ)).path();
        if (::chmod(QFile::encodeName(ordner).constData(), 0755) != 0)
            qFatal("cannot open %s", qPrintable(ordner));
        s.ordner.schreibe(relativ, inhalt);
    }

    // Read by the portal's threads, so it must be safe to read there.
    std::atomic<double> portaluhr{0};
    Spiegelumgebung s;
    AblaufUmgebung u;
};

// The first round's files: two PDFs and a JPEG the portal takes, and a
// kind the pipeline refuses.
const QByteArray foto = echtesJpeg();
const QByteArray quittung = echtesPdf("Quittung 12,50 EUR");
const QByteArray rechnung = echtesPdf("Rechnung Mai 480,00 EUR");

void legeErsteDateien(Durchlauf &d)
{
    d.u.lege("Foto Kasse.jpg", foto);
    d.u.lege("Quittung.pdf", quittung);
    d.u.lege("Rechnung Mai.pdf", rechnung);
    d.u.lege("Brief.docx", "PK\x03\x04 kein Beleg");
}

// Where the first round's documents lie in the mirror. The portal numbers
// the receipts in the order they were sent (by path: the photo 1, the
// receipt 2, the invoice 3) and dates them with its clock; with no partner
// or amount yet each is named by its date, and of the two PDFs of one day
// the one with the higher number carries it in its name.
const QString fotoName = QStringLiteral("2024-06-10.jpg");
const QString quittungName = QStringLiteral("2024-06-10.pdf");
const QString rechnungName = QStringLiteral("2024-06-10 (3).pdf");
const QString monatsordner = QStringLiteral("Belege/2024/06/");

} // namespace

class DurchlaufTest : public QObject {
    Q_OBJECT

private slots:
    // Files dropped into "Upload" reach the portal, their originals the
    // outcome folders, and the mirror brings the filed documents back,
    // byte for byte and locked; the same content dropped again stays local.
    void vomUploadInDenSpiegel()
    {
        Durchlauf d;
        QCOMPARE(d.s.ordner.lies(".quib"), QByteArray("1"));
        QCOMPARE(d.s.ordner.lies("Upload/.quib"), QByteArray("1"));
        legeErsteDateien(d);

        d.pipeline();

        // The portal got the three accepted files in one request and filed them.
        QCOMPARE(stapel(d.s.portal), QList<int>{3});
        const QList<Testportal::Dokument> ablage = d.s.portal.ablage(d.s.firmaNr);
        QCOMPARE(ablage.size(), 3);
        const QList<QPair<QString, QByteArray>> erwartet{
            {"Foto Kasse.jpg", foto}, {"Quittung.pdf", quittung}, {"Rechnung Mai.pdf", rechnung}};
        for (qsizetype i = 0; i < ablage.size(); ++i) {
            QCOMPARE(ablage[i].id, std::optional<qint64>(i + 1));
            QCOMPARE(ablage[i].name, erwartet[i].first);
            QCOMPARE(ablage[i].inhalt, erwartet[i].second);
            QCOMPARE(ablage[i].datum, std::optional<QString>("2024-06-10"));
            QCOMPARE(ablage[i].status, std::optional<QString>("pruefen"));
        }

        // Originals in the month folder of the clock, the refused kind apart.
        QCOMPARE(d.u.dateienIn("Hochgeladen/2024-06"),
                 (QStringList{"Foto Kasse.jpg", "Quittung.pdf", "Rechnung Mai.pdf"}));
        QCOMPARE(AblaufUmgebung::lies(d.u.upload + "/Hochgeladen/2024-06/Quittung.pdf"), quittung);
        QCOMPARE(d.u.dateienIn("Nicht angenommen"), QStringList{"Brief.docx"});
        QCOMPARE(d.u.dateienIn(""), QStringList{".quib"});
        QCOMPARE(d.u.meldungen,
                 (QList<Meldung>{{Fehlernummer::d2001, Fehlernummer(Fehlernummer::d2001).text("Brief.docx"),
                                  QStringLiteral("Brief.docx")}}));

        // Every row is final, the uploaded ones carry the portal's ids.
        QCOMPARE(d.u.alleZeilen().size(), 4);
        for (const Eintrag &zeile : d.u.alleZeilen())
            QVERIFY2(istEnde(zeile.zustand), qPrintable(zeile.name));
        const QStringList namen{"Brief.docx", "Foto Kasse.jpg", "Quittung.pdf", "Rechnung Mai.pdf"};
        QList<Zustand> zustaende;
        QList<std::optional<qint64>> belege;
        for (const QString &name : namen) {
            const std::optional<Eintrag> zeile = d.u.zeileFuer(d.u.upload + u'/' + name);
            QVERIFY2(zeile, qPrintable(name));
            zustaende.append(zeile->zustand);
            belege.append(zeile->belegID);
        }
        QCOMPARE(zustaende, (QList<Zustand>{Zustand::abgelehnt, Zustand::hochgeladen, Zustand::hochgeladen,
                                            Zustand::hochgeladen}));
        QCOMPARE(belege, (QList<std::optional<qint64>>{std::nullopt, 1, 2, 3}));
        QCOMPARE(d.u.zeileFuer(d.u.upload + "/Brief.docx").value_or(Eintrag{}).fehler,
                 std::optional<QString>("D-2001"));
        QVERIFY(d.u.arbeitskopien().isEmpty());

        d.s.runde();

        // Filed by date, and once more under "Zu klären" while the portal
        // still has them to check: one download each, the second a link.
        QCOMPARE(d.spiegeldateien(),
                 sortiert({monatsordner + fotoName, monatsordner + quittungName, monatsordner + rechnungName,
                           zuKlaeren + u'/' + fotoName, zuKlaeren + u'/' + quittungName,
                           zuKlaeren + u'/' + rechnungName}));
        QCOMPARE(d.s.downloads().size(), 3);
        const QList<QPair<QString, QByteArray>> inhalte{
            {fotoName, foto}, {quittungName, quittung}, {rechnungName, rechnung}};
        for (const auto &[name, inhalt] : inhalte) {
            QCOMPARE(d.s.ordner.lies(monatsordner + name), inhalt);
            QCOMPARE(d.s.ordner.lies(zuKlaeren + u'/' + name), inhalt);
            QCOMPARE(Firmenordner::inodeVon(d.s.ordner.pfad(monatsordner + name)),
                     Firmenordner::inodeVon(d.s.ordner.pfad(zuKlaeren + u'/' + name)));
            for (const QString &pfad : {monatsordner + name, zuKlaeren + u'/' + name}) {
                QCOMPARE(d.s.ordner.modus(pfad), 0444);
                if (const auto flagge = d.s.ordner.unveraenderlich(pfad); flagge && ::geteuid() == 0)
                    QVERIFY2(*flagge, qPrintable(pfad));
            }
        }
        for (const QString &ordner : {QStringLiteral("Belege"), QStringLiteral("Belege/2024"),
                                      QStringLiteral("Belege/2024/06"), QStringLiteral("Rechnungen"), zuKlaeren})
            QCOMPARE(d.s.ordner.modus(ordner), 0555);
        QCOMPARE(d.s.spiegler->stand("1"), (Spiegler::Stand{6, 6, std::nullopt}));

        // The receipt's content once more under another name: known to the
        // queue, so it goes to "Schon vorhanden" without asking the portal.
        const QString kopie = d.u.lege("Quittung Kopie.pdf", quittung);
        d.runde();
        QCOMPARE(stapel(d.s.portal), QList<int>{3});
        QCOMPARE(d.u.dateienIn("Schon vorhanden"), QStringList{"Quittung Kopie.pdf"});
        QCOMPARE(AblaufUmgebung::lies(d.u.upload + "/Schon vorhanden/Quittung Kopie.pdf"), quittung);
        QCOMPARE(d.u.zeileFuer(kopie).value_or(Eintrag{}).zustand, Zustand::dublette);
        QCOMPARE(d.s.portal.ablage(d.s.firmaNr).size(), 3);
        QCOMPARE(d.spiegeldateien().size(), 6);
        QCOMPARE(d.u.meldungen.size(), 1);
    }

    // A round with nothing new changes nothing; later rounds follow the
    // portal: removed documents go, renamed ones move without a download,
    // and a closed receipt leaves "Zu klären".
    void spiegelFolgtDerAblage()
    {
        Durchlauf d;
        legeErsteDateien(d);
        d.runde();
        QCOMPARE(d.spiegeldateien().size(), 6);

        const QStringList vorher = abbild(d.s.ordner.pfad());
        const qsizetype anfragen = d.s.portal.protokoll().size();
        d.runde();
        QCOMPARE(abbild(d.s.ordner.pfad()), vorher);
        // Only the feed was asked, with the marker of the round before.
        const QList<Testportal::Anfrage> neu = d.s.portal.protokoll().mid(anfragen);
        QCOMPARE(neu.size(), 1);
        QCOMPARE(neu.first().endpunkt, QStringLiteral("ablage"));
        QVERIFY(neu.first().abfragewert("seit"));

        // On the portal: the photo is deleted, the invoice gets its partner
        // and amount (and so a new name), the receipt is checked.
        const ino_t rechnungKnoten = Firmenordner::inodeVon(d.s.ordner.pfad(monatsordner + rechnungName));
        const ino_t quittungKnoten = Firmenordner::inodeVon(d.s.ordner.pfad(monatsordner + quittungName));
        QVERIFY(d.s.portal.entferne(d.s.firmaNr, "beleg", 1));
        Testportal::Dokument umbenannt = *d.s.portal.dokument(d.s.firmaNr, "beleg", 3);
        umbenannt.partner = QStringLiteral("Bäckerei Sonne");
        umbenannt.brutto = 480.0;
        umbenannt.geaendert.reset();
        QVERIFY(d.s.portal.aendere(d.s.firmaNr, umbenannt));
        Testportal::Dokument geprueft = *d.s.portal.dokument(d.s.firmaNr, "beleg", 2);
        geprueft.status = QStringLiteral("erledigt");
        geprueft.geaendert.reset();
        QVERIFY(d.s.portal.aendere(d.s.firmaNr, geprueft));

        const qsizetype downloads = d.s.downloads().size();
        d.runde();
        const QString neuerName = QStringLiteral("2024-06-10 Bäckerei Sonne 480,00 EUR.pdf");
        QCOMPARE(d.spiegeldateien(),
                 sortiert({monatsordner + neuerName, monatsordner + quittungName, zuKlaeren + u'/' + neuerName}));
        QCOMPARE(d.s.downloads().size(), downloads);
        QCOMPARE(d.s.ordner.lies(monatsordner + neuerName), rechnung);
        QCOMPARE(Firmenordner::inodeVon(d.s.ordner.pfad(monatsordner + neuerName)), rechnungKnoten);
        QCOMPARE(Firmenordner::inodeVon(d.s.ordner.pfad(zuKlaeren + u'/' + neuerName)), rechnungKnoten);
        QCOMPARE(Firmenordner::inodeVon(d.s.ordner.pfad(monatsordner + quittungName)), quittungKnoten);
        for (const QString &pfad : {monatsordner + neuerName, monatsordner + quittungName}) {
            QCOMPARE(d.s.ordner.modus(pfad), 0444);
            if (const auto flagge = d.s.ordner.unveraenderlich(pfad); flagge && ::geteuid() == 0)
                QVERIFY2(*flagge, qPrintable(pfad));
        }
        QCOMPARE(d.s.ordner.modus("Belege/2024/06"), 0555);
        QCOMPARE(d.s.ordner.modus(zuKlaeren), 0555);
        QCOMPARE(d.s.spiegler->stand("1"), (Spiegler::Stand{3, 3, std::nullopt}));
        // Nothing of this went through the user's "Upload" folder.
        QCOMPARE(d.u.dateienIn(""), QStringList{".quib"});
        QCOMPARE(stapel(d.s.portal), QList<int>{3});
    }

    // Files the user drops into the mirror between rounds go to "Upload";
    // the next round uploads a new one, which then comes back as a mirrored
    // document, and files a copy of known content as already there.
    void fremdeDateiGehtDenGanzenWeg()
    {
        Durchlauf d;
        legeErsteDateien(d);
        d.runde();
        const QByteArray notiz = echtesPdf("Notiz Parkschein 4,00 EUR");
        d.legeInSpiegel(monatsordner + "Notiz.pdf", notiz);
        d.legeInSpiegel(zuKlaeren + "/Kopie.pdf", quittung);

        d.runde();
        QCOMPARE(d.u.dateienIn(""), (QStringList{".quib", "Kopie.pdf", "Notiz.pdf"}));
        QCOMPARE(AblaufUmgebung::lies(d.u.upload + "/Notiz.pdf"), notiz);
        QCOMPARE(d.spiegeldateien().size(), 6);
        QVERIFY(!d.s.ordner.existiert(monatsordner + "Notiz.pdf"));
        QVERIFY(!d.s.ordner.existiert(zuKlaeren + "/Kopie.pdf"));
        QCOMPARE(d.s.ordner.modus("Belege/2024/06"), 0555);
        QCOMPARE(d.s.ordner.modus(zuKlaeren), 0555);

        // The next round: the note is uploaded alone, the copy stays local,
        // and the mirror fetches the note as the portal filed it.
        d.runde();
        QCOMPARE(stapel(d.s.portal), (QList<int>{3, 1}));
        QCOMPARE(d.u.dateienIn("Hochgeladen/2024-06"),
                 (QStringList{"Foto Kasse.jpg", "Notiz.pdf", "Quittung.pdf", "Rechnung Mai.pdf"}));
        QCOMPARE(d.u.dateienIn("Schon vorhanden"), QStringList{"Kopie.pdf"});
        QCOMPARE(d.u.dateienIn(""), QStringList{".quib"});
        const Eintrag notizZeile = d.u.zeileFuer(d.u.upload + "/Notiz.pdf").value_or(Eintrag{});
        QCOMPARE(notizZeile.zustand, Zustand::hochgeladen);
        QCOMPARE(notizZeile.belegID, std::optional<qint64>(4));
        QCOMPARE(d.u.zeileFuer(d.u.upload + "/Kopie.pdf").value_or(Eintrag{}).zustand, Zustand::dublette);
        QCOMPARE(d.s.portal.ablage(d.s.firmaNr).size(), 4);

        const QString notizName = QStringLiteral("2024-06-10 (4).pdf");
        QCOMPARE(d.spiegeldateien(),
                 sortiert({monatsordner + notizName, monatsordner + fotoName, monatsordner + quittungName,
                           monatsordner + rechnungName, zuKlaeren + u'/' + notizName, zuKlaeren + u'/' + fotoName,
                           zuKlaeren + u'/' + quittungName, zuKlaeren + u'/' + rechnungName}));
        QCOMPARE(d.s.ordner.lies(monatsordner + notizName), notiz);
        QCOMPARE(d.s.ordner.modus(monatsordner + notizName), 0444);
        QCOMPARE(d.s.spiegler->stand("1"), (Spiegler::Stand{8, 8, std::nullopt}));
        QCOMPARE(d.u.meldungen.size(), 1);
    }
};

QTEST_GUILESS_MAIN(DurchlaufTest)
#include "DurchlaufTest.moc"
