// Format::sha256 against `openssl dgst -sha256` on the same 512 MiB file, both
// with the file in the page cache. Last line: "sha256 ratio: X" (quib time /
// openssl time); about 1 means the fingerprint costs no more than OpenSSL's
// own tool.
#include "upload/Format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace quib;

namespace {

// The MiB/s figures in main divide 512 by the seconds, which holds only for this size.
constexpr qint64 dateiGroesse = 512LL * 1024 * 1024;
// Each tool is timed this many times, and its fastest run counts.
constexpr int durchgaenge = 3;

// Any failure ends the bench here with the reason on stderr and exit status 1.
[[noreturn]] void scheitere(const char *was)
{
    std::fprintf(stderr, "bench-sha256: %s\n", was);
    std::exit(1);
}

void erzeuge(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly))
        scheitere("Testdatei lässt sich nicht anlegen");
    // A 1 MiB buffer of 131,072 64-bit words; each pass of the outer loop writes it once, so the
    // file takes 512 passes.
    std::vector<quint64> stueck(1024 * 1024 / sizeof(quint64));
    // Any nonzero seed serves: a xorshift state of zero would stay zero and produce only zero
    // bytes.
    quint64 zustand = 0x9E3779B97F4A7C15ULL;
    for (qint64 geschrieben = 0; geschrieben < dateiGroesse;) {
        for (quint64 &wert : stueck) { // xorshift64: cheap bytes that do not compress
            zustand ^= zustand << 13;
            zustand ^= zustand >> 7;
            zustand ^= zustand << 17;
            wert = zustand;
        }
        const qint64 n = qint64(stueck.size() * sizeof(quint64));
        // A short write aborts, because a shorter file would change both hashes and the MiB/s
        // figures.
        if (datei.write(reinterpret_cast<const char *>(stueck.data()), n) != n)
            scheitere("Testdatei lässt sich nicht schreiben");
        geschrieben += n;
    }
}

QString mitQuib(const QString &pfad, double &sekunden)
{
    QElapsedTimer uhr;
    uhr.start();
    // Only the call itself is timed; if it gives no hash, the bench aborts.
    const std::optional<QString> hash = Format::sha256(pfad);
    sekunden = double(uhr.nsecsElapsed()) / 1e9;
    if (!hash)
        scheitere("Format::sha256 gibt keinen Hash");
    return *hash;
}

QString mitOpenssl(const QString &pfad, double &sekunden)
{
    QProcess prozess;
    QElapsedTimer uhr;
    // The openssl time includes starting the process and waiting for it, which is the tool's full
    // cost as a user would pay it.
    uhr.start();
    prozess.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), pfad});
    if (!prozess.waitForFinished(-1) || prozess.exitStatus() != QProcess::NormalExit || prozess.exitCode() != 0)
        scheitere("openssl dgst scheitert");
    sekunden = double(uhr.nsecsElapsed()) / 1e9;
    // "SHA2-256(<file>)= <hex>"
    const QString ausgabe = QString::fromUtf8(prozess.readAllStandardOutput()).trimmed();
    // Keeps the text after the last "= ", the hex digest, for comparison with quib's hash.
    return ausgabe.section(QStringLiteral("= "), -1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        scheitere("kein temporärer Ordner");
    const QString pfad = tmp.filePath(QStringLiteral("512mib.bin"));
    erzeuge(pfad);

    // One untimed pass each fills the page cache and checks both agree.
    double verworfen = 0;
    // The openssl hash of this first pass is the reference that every later result must equal.
    const QString erwartet = mitOpenssl(pfad, verworfen);
    if (mitQuib(pfad, verworfen) != erwartet)
        scheitere("Format::sha256 und openssl sind sich nicht einig");

    double besteQuib = std::numeric_limits<double>::max();
    double besteOpenssl = std::numeric_limits<double>::max();
    for (int i = 0; i < durchgaenge; ++i) {
        double q = 0;
        double o = 0;
        // Each timed run checks both hashes again, so a wrong result can never count as a fast
        // one.
        if (mitQuib(pfad, q) != erwartet || mitOpenssl(pfad, o) != erwartet)
            scheitere("Hash weicht ab");
        std::printf("Durchgang %d: quib %.3f s, openssl %.3f s\n", i + 1, q, o);
        besteQuib = std::min(besteQuib, q);
        besteOpenssl = std::min(besteOpenssl, o);
    }
    // For example, 0.5 s gives 512 / 0.5 = 1024 MiB/s.
    std::printf("512 MiB, beste von %d: quib %.3f s (%.0f MiB/s), openssl %.3f s (%.0f MiB/s)\n", durchgaenge,
                besteQuib, 512 / besteQuib, besteOpenssl, 512 / besteOpenssl);
    std::printf("sha256 ratio: %.3f\n", besteQuib / besteOpenssl);
    return 0;
}
