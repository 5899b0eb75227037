// The XML completeness check on files that made the old check slow or large:
// one element with 80,000 attributes, and 20 MiB of invoice-like elements,
// each against hashing the same file in the same run.
#include "upload/Format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quib;

namespace {

// Each file is measured this many times; the best hash time and the best check time are kept.
constexpr int laeufe = 5;

double zeit(const std::function<void()> &lauf)
{
    QElapsedTimer uhr;
    uhr.start();
    lauf();
    return double(uhr.nsecsElapsed()) / 1e9;
}

// Stops the program if the file cannot be opened or fewer bytes are written than given, so no
// measurement runs on a truncated file.
QString schreibe(const QTemporaryDir &ordner, const QString &name, const QByteArray &inhalt)
{
    const QString pfad = ordner.filePath(name);
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
        qFatal("cannot write %s", qPrintable(pfad));
    return pfad;
}

// Both times start at 1e30 so the first run replaces them through std::min. vollstaendig holds the
// result of the last check.
struct Messung {
    double pruefung = 1e30;
    double basis = 1e30;
    bool vollstaendig = false;
};

// Hashing and the check alternate within each run, so both read the file under similar cache
// conditions.
Messung miss(const QString &pfad)
{
    Messung m;
    for (int i = 0; i < laeufe; ++i) {
        m.basis = std::min(m.basis, zeit([&] { Format::sha256(pfad); }));
        m.pruefung = std::min(m.pruefung, zeit([&] { m.vollstaendig = Format::vollstaendig(pfad, Dateiart::xml); }));
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir ordner;
    if (!ordner.isValid())
        qFatal("no temporary folder");

    // One empty element of the form <r a0="0" a1="1" … a79999="79999"/>.
    QByteArray attribute = "<r";
    for (int i = 0; i < 80000; ++i)
        attribute += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    attribute += "/>";

    QByteArray rechnung = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ubl:Invoice>\n";
    const QByteArray zeile = "  <cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode=\"C62\">2</cbc:InvoicedQuantity>"
                             "<cbc:LineExtensionAmount currencyID=\"EUR\">12.50</cbc:LineExtensionAmount></cac:InvoiceLine>\n";
    // A line is appended only while size + line + 20 stays below Format::maxBytes. After the last
    // append the size is below maxBytes − 20, so the 15-byte closing tag still keeps the file
    // under maxBytes.
    while (rechnung.size() + zeile.size() + 20 < Format::maxBytes)
        rechnung += zeile;
    rechnung += "</ubl:Invoice>\n";

    const Messung viele = miss(schreibe(ordner, QStringLiteral("attribute.xml"), attribute));
    const Messung gross = miss(schreibe(ordner, QStringLiteral("rechnung.xml"), rechnung));

    std::printf("80,000 attributes (%lld bytes): sha256 (baseline) %.4f s, check %.4f s, complete: %s\n",
                static_cast<long long>(attribute.size()), viele.basis, viele.pruefung, viele.vollstaendig ? "yes" : "no");
    std::printf("invoice lines (%lld bytes): sha256 (baseline) %.4f s, check %.4f s, complete: %s\n",
                static_cast<long long>(rechnung.size()), gross.basis, gross.pruefung, gross.vollstaendig ? "yes" : "no");
    // Check time over hash time for the same file; above 1 means the check is slower than hashing.
    std::printf("invoice check ratio: %.2f\n", gross.pruefung / gross.basis);
    std::printf("attribute check ratio: %.2f\n", viele.pruefung / viele.basis);
    return 0;
}
