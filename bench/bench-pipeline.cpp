// The upload pipeline end to end: 1,000 generated receipts (mostly PDFs of
// 100-500 KB, some JPEGs of 1-3 MB) in an "Upload" folder are taken in
// (checked, copied, hashed, queued) and uploaded to the local test portal on
// loopback with no wait, until every row is final. Baseline in the same run:
// `cp` + `sha256sum` + `curl` doing the same work for the same files in the
// same 20-file multipart batches to the same kind of portal. Last line:
// "pipeline ratio: X" (quib time / baseline time).
#include "Testportal.h"
#include "upload/Ablauf.h"
#include "upload/Firma.h"
#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <unistd.h>

using namespace quib;

namespace {

// The count each run must deliver: mitQuib fails unless exactly this many rows end in hochgeladen,
// and main fails unless the portal's filing holds this many.
constexpr int anzahl = 1000;
// With i % 10 < 1, receipts 0, 10, 20 and so on are JPEGs, which makes 100 of the 1,000.
constexpr int jpegJeZehn = 1; // one receipt in ten is a photo
// With names in order, each batch of 20 holds two JPEGs and 18 PDFs, at most 2 × 3 MiB + 18 × 500
// KiB, about 14.8 MiB, so only the file limit splits batches here: 1,000 / 20 = 50 requests.
constexpr qsizetype maxDateienJeAnfrage = 20;
constexpr qint64 maxBytesJeAnfrage = 40LL * 1024 * 1024;
// Both sides are timed in each run, and main keeps each side's minimum over the runs.
constexpr int durchgaenge = 2; // the best of each counts

// Every check in this bench ends here: the reason goes to stderr and the process exits with status
// 1.
[[noreturn]] void scheitere(const QString &was)
{
    std::fprintf(stderr, "bench-pipeline: %s\n", qPrintable(was));
    std::exit(1);
}

// One generated receipt; its size feeds the batch byte sums and its JPEG flag picks the MIME type
// in the curl form.
struct Beleg {
    QString name;
    qint64 groesse = 0;
    bool jpeg = false;
};

// Receipts whose content does not compress and is unique per file.
std::vector<Beleg> erzeuge(const QString &ordner)
{
    // A fixed seed gives the same sizes and bytes in every build, so results from different runs
    // stay comparable.
    std::mt19937_64 zufall(20240517);
    std::uniform_int_distribution<qint64> pdfGroesse(100 * 1024, 500 * 1024);
    std::uniform_int_distribution<qint64> jpegGroesse(1024 * 1024, 3 * 1024 * 1024);
    std::vector<Beleg> belege;
    for (int i = 0; i < anzahl; ++i) {
        Beleg b;
        b.jpeg = i % 10 < jpegJeZehn;
        b.groesse = b.jpeg ? jpegGroesse(zufall) : pdfGroesse(zufall);
        // Four-digit zero padding, as in "Beleg 0007.pdf", makes name order equal creation order,
        // so sorting by name keeps the JPEG every tenth file.
        b.name = QStringLiteral("Beleg %1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(b.jpeg ? "jpg" : "pdf");
        // Leading and trailing bytes follow the type the extension names, so a check of the
        // content sees the same type as the name.
        const QByteArray kopf = b.jpeg ? QByteArray::fromHex("ffd8ffe000104a464946") : QByteArray("%PDF-1.7\n%");
        const QByteArray ende = b.jpeg ? QByteArray::fromHex("ffd9") : QByteArray("\n%%EOF\n");
        QByteArray inhalt = kopf;
        // The content is cut to the size minus the trailer so that the size is exact after the
        // trailer is appended: a 102,400-byte PDF becomes 102,393 bytes plus its 7-byte trailer.
        inhalt.resize(b.groesse - ende.size());
        // Each 8-byte word comes from the generator, so files neither compress nor repeat one
        // another.
        for (qsizetype p = kopf.size(); p + 8 <= inhalt.size(); p += 8) {
            const quint64 wert = zufall();
            std::memcpy(inhalt.data() + p, &wert, 8);
        }
        inhalt.append(ende);
        QFile datei(ordner + u'/' + b.name);
        // Anything short of a full write aborts, because the size recorded in the Beleg must match
        // the file.
        if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
            scheitere(QStringLiteral("Beleg lässt sich nicht schreiben"));
        belege.push_back(b);
    }
    return belege;
}

// The pipeline's batch rule: path order, at most 20 files and 40 MiB (the
// first file of a batch always joins).
std::vector<std::vector<Beleg>> stapel(std::vector<Beleg> belege)
{
    // Sorting by name gives the path order the pipeline uses; the caller's list stays as it is
    // because it is passed by value.
    std::sort(belege.begin(), belege.end(), [](const Beleg &a, const Beleg &b) { return a.name < b.name; });
    std::vector<std::vector<Beleg>> ergebnis;
    for (const Beleg &b : belege) {
        // A new batch opens when there is none yet or the last one holds 20 files; a file that
        // opens a batch joins it even if it alone exceeds 40 MiB.
        if (ergebnis.empty() || qsizetype(ergebnis.back().size()) >= maxDateienJeAnfrage) {
            ergebnis.emplace_back();
        } else {
            // The open batch's bytes are summed again for each file; with at most 20 files this
            // stays cheap.
            qint64 summe = 0;
            for (const Beleg &x : ergebnis.back())
                summe += x.groesse;
            if (summe + b.groesse > maxBytesJeAnfrage)
                ergebnis.emplace_back();
        }
        ergebnis.back().push_back(b);
    }
    return ergebnis;
}

// Blocks without a timeout. A start failure, a crash or a nonzero exit aborts the bench with the
// program's stderr; stdout is read only when ausgabe is given.
void fuehreAus(const QString &programm, const QStringList &argumente, QByteArray *ausgabe = nullptr)
{
    QProcess prozess;
    prozess.start(programm, argumente);
    if (!prozess.waitForFinished(-1) || prozess.exitStatus() != QProcess::NormalExit || prozess.exitCode() != 0)
        scheitere(programm + QStringLiteral(" scheitert: ") + QString::fromUtf8(prozess.readAllStandardError()));
    if (ausgabe)
        *ausgabe = prozess.readAllStandardOutput();
}

// cp + sha256sum + curl, one request per batch, one batch after the other.
double grundlinie(const QString &upload, const QString &arbeit, const std::vector<std::vector<Beleg>> &stapelListe,
                  const QString &basis, const QString &token)
{
    // The clock covers the copying, hashing and uploading of every batch, including the start of
    // every process.
    QElapsedTimer uhr;
    uhr.start();
    int nummer = 0;
    for (const std::vector<Beleg> &s : stapelListe) {
        // Each batch is copied into its own folder stapel-N, so curl uploads the copies, not the
        // files in the Upload folder.
        const QString ziel = arbeit + QStringLiteral("/stapel-%1").arg(nummer++);
        QDir().mkpath(ziel);
        QStringList cp;
        QStringList summen;
        // --fail makes an HTTP error a nonzero exit, which fuehreAus turns into an abort; the
        // response body is thrown away.
        QStringList curl{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-o"),
                         QStringLiteral("/dev/null"), QStringLiteral("-H"),
                         QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("-H"),
                         QStringLiteral("Accept: application/json"), QStringLiteral("-F"),
                         QStringLiteral("quelle=desktop")};
        for (const Beleg &b : s) {
            cp << upload + u'/' + b.name;
            summen << ziel + u'/' + b.name;
            // One multipart part per file, under the field files[], with its type and only its
            // bare name as the filename.
            curl << QStringLiteral("-F")
                 << QStringLiteral("files[]=@%1;type=%2;filename=%3")
                        .arg(ziel + u'/' + b.name, b.jpeg ? "image/jpeg" : "application/pdf", b.name);
        }
        // cp's last argument is the target folder, so one cp call copies the whole batch.
        cp << ziel;
        curl << basis + QStringLiteral("/belege");
        fuehreAus(QStringLiteral("cp"), cp);
        QByteArray hashes;
        // One sha256sum call hashes every copy in the batch; one output line per file is expected,
        // so the newlines are counted against the batch size.
        fuehreAus(QStringLiteral("sha256sum"), summen, &hashes);
        if (hashes.count('\n') != qsizetype(s.size()))
            scheitere(QStringLiteral("sha256sum gibt nicht jede Datei"));
        // The upload comes only after hashing, and batches are sent strictly one after the other.
        fuehreAus(QStringLiteral("curl"), curl);
    }
    return double(uhr.nsecsElapsed()) / 1e9;
}

// sichte + ladeHoch with no wait, until no row of the company is open.
double mitQuib(const QString &wurzel, const QString &upload, const QString &basis, const QString &token)
{
    QDir().mkpath(wurzel);
    // The queue database and the work folder live under wurzel, so each run starts with an empty
    // queue.
    auto schlange = std::make_shared<Warteschlange>(wurzel + QStringLiteral("/warteschlange.sqlite"));
    auto client = std::make_shared<PortalClient>(QUrl(basis));
    int meldungen = 0;
    Ablauf ablauf(
        schlange, client, wurzel + QStringLiteral("/arbeit"), 20 * 1024 * 1024,
        [token](const QString &) { return std::optional<QString>(token); },
        [&meldungen](const Meldung &m) {
            ++meldungen;
            std::fprintf(stderr, "Meldung: %s\n", qPrintable(m.text));
        });
    const Firma firma{QStringLiteral("1"), QStringLiteral("Muster GmbH"), upload};
    // The company is set up before the clock starts, so its cost is not counted.
    firma.richteEin();

    QElapsedTimer uhr;
    uhr.start();
    // Each round looks at the folder, then uploads; the loop ends once every open row of the
    // company is final by istEnde, or after 100 rounds, when the checks below decide.
    for (int runde = 0; runde < 100; ++runde) {
        QCoro::waitFor(ablauf.sichte(firma, 0));
        QCoro::waitFor(ablauf.ladeHoch(firma));
        const QList<Eintrag> offen = schlange->offene(firma.mandant);
        if (std::all_of(offen.begin(), offen.end(), [](const Eintrag &e) { return istEnde(e.zustand); }))
            break;
    }
    const double sekunden = double(uhr.nsecsElapsed()) / 1e9;
    // Messages are checked only after the timing, so printing them does not stop the clock early.
    if (meldungen != 0)
        scheitere(QStringLiteral("die Pipeline meldet Fehler"));
    int hochgeladen = 0;
    // Asking for twice the receipt count leaves room for every row; anything other than exactly
    // 1,000 rows in hochgeladen fails.
    for (const Eintrag &e : schlange->letzte(2 * anzahl))
        hochgeladen += e.zustand == Zustand::hochgeladen;
    if (hochgeladen != anzahl)
        scheitere(QStringLiteral("nur %1 Belege hochgeladen").arg(hochgeladen));
    return sekunden;
}

// A fresh "Upload" folder holding the receipts as hard links to the
// generated ones (the pipeline moves its originals away).
QString frischerOrdner(const QString &wurzel, const QString &vorlage, const std::vector<Beleg> &belege)
{
    const QString upload = wurzel + QStringLiteral("/Muster GmbH/Upload");
    if (!QDir().mkpath(upload))
        scheitere(QStringLiteral("Upload-Ordner lässt sich nicht anlegen"));
    for (const Beleg &b : belege) {
        // A hard link copies no data, so filling a fresh folder is cheap and the template outlives
        // the pipeline moving its originals away; ::link returns 0 on success.
        if (::link(QFile::encodeName(vorlage + u'/' + b.name).constData(),
                   QFile::encodeName(upload + u'/' + b.name).constData())
            != 0)
            scheitere(QStringLiteral("Beleg lässt sich nicht verlinken"));
    }
    return upload;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        scheitere(QStringLiteral("kein temporärer Ordner"));
    const QString vorlage = tmp.path() + QStringLiteral("/vorlage");
    QDir().mkpath(vorlage);
    // The receipts are generated once and reused through links in every run of both sides.
    const std::vector<Beleg> belege = erzeuge(vorlage);
    qint64 bytes = 0;
    for (const Beleg &b : belege)
        bytes += b.groesse;
    // The batches are worked out once; by the limits above there are 50 of them.
    const std::vector<std::vector<Beleg>> stapelListe = stapel(belege);
    std::printf("%d Belege, %.0f MiB, %zu Anfragen je Durchgang\n", anzahl, double(bytes) / (1024 * 1024),
                stapelListe.size());

    // Each run gets a fresh portal, so no run finds another's receipts known.
    double besteBasis = std::numeric_limits<double>::max();
    double besteQuib = std::numeric_limits<double>::max();
    for (int durchgang = 1; durchgang <= durchgaenge; ++durchgang) {
        const QString runde = tmp.path() + QStringLiteral("/runde-%1").arg(durchgang);
        double basisZeit = 0;
        {
            // Each portal lives in its own block, so it is gone before the next side starts.
            Testportal portal;
            portal.neueFirma({});
            if (!portal.starte())
                scheitere(QStringLiteral("Testportal startet nicht"));
            const QString upload = frischerOrdner(runde + QStringLiteral("/grundlinie"), vorlage, belege);
            const QString arbeit = runde + QStringLiteral("/grundlinie/arbeit");
            QDir().mkpath(arbeit);
            basisZeit = grundlinie(upload, arbeit, stapelListe, portal.apiBasis(), portal.tokenFuer(0));
            // The baseline must also deliver every receipt, or its time would not be comparable.
            if (portal.ablage(0).size() != anzahl)
                scheitere(QStringLiteral("die Grundlinie lieferte nicht jeden Beleg ab"));
        }
        double quibZeit = 0;
        {
            Testportal portal;
            portal.neueFirma({});
            if (!portal.starte())
                scheitere(QStringLiteral("Testportal startet nicht"));
            const QString upload = frischerOrdner(runde + QStringLiteral("/quib"), vorlage, belege);
            quibZeit = mitQuib(runde + QStringLiteral("/quib"), upload, portal.apiBasis(), portal.tokenFuer(0));
            if (portal.ablage(0).size() != anzahl)
                scheitere(QStringLiteral("die Pipeline lieferte nicht jeden Beleg ab"));
        }
        // The run's folders are removed so the next run does not start with the previous run's
        // files on the disk.
        QDir(runde).removeRecursively();
        std::printf("Durchgang %d: cp + sha256sum + curl %.2f s, quib %.2f s\n", durchgang, basisZeit, quibZeit);
        // Flushed so each run's line shows at once, even when stdout is a pipe.
        std::fflush(stdout);
        besteBasis = std::min(besteBasis, basisZeit);
        besteQuib = std::min(besteQuib, quibZeit);
    }

    std::printf("cp + sha256sum + curl: %.2f s, %.0f Dateien/s\n", besteBasis, anzahl / besteBasis);
    std::printf("quib Ablauf:           %.2f s, %.0f Dateien/s\n", besteQuib, anzahl / besteQuib);
    // quib's best time over the baseline's best time: below 1 means the pipeline was faster than
    // cp, sha256sum and curl.
    std::printf("pipeline ratio: %.3f\n", besteQuib / besteBasis);
    return 0;
}
