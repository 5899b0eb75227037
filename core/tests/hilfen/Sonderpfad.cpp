/*
 * Gives a data-driven QTest table of path kinds and a maker that creates each kind inside a
 * temporary folder. The row values are exactly the kinds sonderpfad() accepts.
 */
#include "hilfen/Sonderpfad.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace quib::test {

void sonderpfadTabelle()
{
    QTest::addColumn<QString>("art");
    QTest::newRow("fehlt") << "fehlt";
    QTest::newRow("Ordner") << "ordner";
    QTest::newRow("Link auf Datei") << "link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("Gerät") << "geraet";
}

std::optional<QString> sonderpfad(const QTemporaryDir &tmp, const QString &art)
{
    const QString pfad = tmp.filePath(QStringLiteral("sonder"));
    bool gemacht = true;
    if (art == u"link") {
        const QByteArray pdf = "%PDF-1.4\n%%EOF\n";
        QFile ziel(tmp.filePath(QStringLiteral("ziel.pdf")));
        // The target is written and closed before linking, so the link points at an existing,
        // complete file.
        gemacht = ziel.open(QIODevice::WriteOnly) && ziel.write(pdf) == pdf.size();
        ziel.close();
        gemacht = gemacht && QFile::link(ziel.fileName(), pfad);
    } else if (art == u"fifo") {
        gemacht = ::mkfifo(QFile::encodeName(pfad).constData(), 0600) == 0;
    } else if (art == u"ordner") {
        gemacht = QDir().mkdir(pfad);
    } else if (art == u"geraet") {
        // The device is a fixed system path, so nothing is made in tmp.
        return QStringLiteral("/dev/zero");
    } else if (art != u"fehlt") {
        // Unknown kinds give no path; "fehlt" returns the path without creating anything.
        gemacht = false;
    }
    return gemacht ? std::optional(pfad) : std::nullopt;
}

} // namespace quib::test
