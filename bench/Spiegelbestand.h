#pragma once

// What the mirror benchmarks share: the test portal's many documents, the
// files a mirror's downloads would have placed, and the `find` baseline.

#include "Deskriptor.h"
#include "Testportal.h"
#include "ablage/Spiegel.h"
#include "ablage/Spiegelschutz.h"
#include "ablage/Spiegelzugriff.h"
#include "ablage/Spiegler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace quib::Spiegelbestand {

// The i-th of the portal's documents; every fifth is an invoice.
inline Testportal::Dokument dokument(int i)
{
    Testportal::Dokument d;
    d.art = i % 5 == 0 ? QStringLiteral("rechnung") : QStringLiteral("beleg");
    d.name = QStringLiteral("scan-%1.pdf").arg(i);
    d.datum = QStringLiteral("%1-%2-%3")
                  .arg(2019 + i % 7)
                  .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                  .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    d.partner = QStringLiteral("Lieferant %1").arg(i % 500);
    d.brutto = (i % 100000) / 100.0;
    d.mime = QStringLiteral("application/pdf");
    d.inhalt = QByteArray("%PDF-1.4 ") + QByteArray::number(i);
    return d;
}

// Every target of `stand` without a record put in place under `ordner` and
// recorded, as the mirror's downloads would have; false when a write failed.
inline bool legeAlleAb(Spiegler::Gespeichert &stand, const QString &ordner, const Testportal &portal, int firmaNr)
{
    const Spiegelzugriff zugriff(ordner);
    Spiegelschutz::ordnerSchutz(zugriff, false);
    for (const Spiegel::Ziel &z : Spiegel::ziele(stand.eintraege)) {
        if (stand.merk.contains(z.pfad))
            continue;
        const QString eltern = z.pfad.left(z.pfad.lastIndexOf(QLatin1Char('/')));
        const Deskriptor o = zugriff.oeffneOrdner(eltern, true);
        const QByteArray name = QFile::encodeName(z.pfad.mid(eltern.size() + 1));
        const Deskriptor datei(::openat(o.fd(), name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const QByteArray inhalt = portal.dokument(firmaNr, z.eintrag.art, z.eintrag.id)->inhalt;
        if (::write(datei.fd(), inhalt.constData(), size_t(inhalt.size())) != inhalt.size())
            return false;
        const auto s = zugriff.stempel(z.pfad);
        zugriff.sperre(z.pfad);
        stand.merk.insert(z.pfad, Spiegel::Merk{z.version, z.eintrag.schluessel(), s->groesse, s->zeit});
    }
    Spiegelschutz::ordnerSchutz(zugriff, true);
    return true;
}

// The baseline: `find -printf '%s %T@\n'` over `ordner`, in seconds.
inline double findZeit(const QString &ordner)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer uhr;
    uhr.start();
    find.start(QStringLiteral("find"), {ordner, QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
    find.waitForFinished(-1);
    return uhr.nsecsElapsed() / 1e9;
}

} // namespace quib::Spiegelbestand
