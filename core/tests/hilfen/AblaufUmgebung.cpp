/*
 * A pipeline test harness inside a temporary root, holding a company source folder, an SQLite
 * queue file, a working-copy folder and an Ablauf. The Ablauf's clock, token lookup and message
 * sink are lambdas over this object's fields. Tests write fixtures with lege, run sichte or
 * ladeHoch to their end, then inspect queue rows, folders and collected messages.
 */
#include "hilfen/AblaufUmgebung.h"

#include "upload/Portal.h"

#include "hilfen/Dateiinhalt.h"
#include "hilfen/Warte.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace quib {

AblaufUmgebung::AblaufUmgebung(std::shared_ptr<Portal> portal_, std::optional<QString> token_)
    : portal(std::move(portal_))
    , token(std::move(token_))
{
    // The default company has mandant "7" and a folder under the temporary root, which richteEin
    // creates.
    richteEin(
        Firma{QStringLiteral("7"), QStringLiteral("Muster GmbH"), wurzel.path() + QStringLiteral("/Muster GmbH")});
}

AblaufUmgebung::AblaufUmgebung(std::shared_ptr<Portal> portal_, std::optional<QString> token_,
                               const Firma &unternehmen)
    : portal(std::move(portal_))
    , token(std::move(token_))
{
    // The existing company folder gets its own setup first; its "Upload" subfolder then becomes
    // the source.
    unternehmen.richteEin();
    richteEin(unternehmen);
}

void AblaufUmgebung::richteEin(const Firma &unternehmen)
{
    firmenordner = unternehmen.ordner;
    upload = firmenordner + QStringLiteral("/Upload");
    arbeit = wurzel.path() + QStringLiteral("/daten/arbeit");
    // The source record points at "Upload", not at the company folder, so the pipeline sees only
    // that subtree.
    firma = Firma{unternehmen.mandant, unternehmen.name, upload};
    firma.richteEin();
    // The queue file's parent must exist before Warteschlange opens it.
    QDir().mkpath(wurzel.path() + QStringLiteral("/daten"));
    schlange = std::make_shared<Warteschlange>(wurzel.path() + QStringLiteral("/daten/warteschlange.sqlite"));
    // The lambdas capture `this`, so this object must outlive `ablauf`. The size limit is 20 ×
    // 1024 × 1024 = 20971520 bytes.
    ablauf = std::make_unique<Ablauf>(
        schlange, portal, arbeit, qint64(20 * 1024 * 1024),
        [this] {
            // The hook runs before `zeit` is read, so a hook that moves `zeit` changes this very
            // reading.
            if (beimUhrLesen)
                beimUhrLesen();
            return zeit;
        },
        [this](const QString &mandant) { return mandant == firma.mandant ? token : std::nullopt; },
        [this](const Meldung &meldung) { meldungen.append(meldung); });
}

void AblaufUmgebung::sichte()
{
    test::warte(ablauf->sichte(firma, 0));
}

void AblaufUmgebung::ladeHoch()
{
    test::warte(ablauf->ladeHoch(firma));
}

QString AblaufUmgebung::lege(const QString &relativ, const QByteArray &inhalt) const
{
    const QString pfad = upload + u'/' + relativ;
    QDir().mkpath(QFileInfo(pfad).path());
    QFile datei(pfad);
    // A short or failed write aborts the run rather than leave a partial fixture.
    if (!datei.open(QIODevice::WriteOnly) || datei.write(inhalt) != inhalt.size())
        qFatal("cannot write the fixture %s", qPrintable(pfad));
    return pfad;
}

std::optional<Eintrag> AblaufUmgebung::zeileFuer(const QString &pfad) const
{
    for (const Eintrag &zeile : alleZeilen()) {
        if (zeile.quelle == pfad)
            return zeile;
    }
    return std::nullopt;
}

QList<Eintrag> AblaufUmgebung::alleZeilen() const
{
    QList<Eintrag> zeilen = schlange->letzte(1'000'000);
    // Sorting by id descending lets zeileFuer return the newest row of a path first.
    std::sort(zeilen.begin(), zeilen.end(), [](const Eintrag &a, const Eintrag &b) { return a.id > b.id; });
    return zeilen;
}

QStringList AblaufUmgebung::dateienIn(const QString &relativ) const
{
    // Hidden and system entries are included so dot files show up; sorting makes comparisons
    // stable.
    QStringList namen = QDir(upload + u'/' + relativ).entryList(QDir::Files | QDir::Hidden | QDir::System);
    namen.sort();
    return namen;
}

QString AblaufUmgebung::monat() const
{
    // Seconds become floored milliseconds, for example 1718000000.5 becomes 1718000000500. The
    // month is that instant in local time, formatted with the C locale.
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(zeit * 1000))).toLocalTime(),
                                 QStringLiteral("yyyy-MM"));
}

QStringList AblaufUmgebung::arbeitskopien() const
{
    return QDir(arbeit + u'/' + firma.mandant).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QByteArray AblaufUmgebung::pdf(const QByteArray &marke, qsizetype groesse)
{
    const QByteArray kopf = "%PDF-1.4\n% " + marke + "\n";
    const QByteArray ende = "\n%%EOF\n";
    QByteArray inhalt = kopf;
    // Filler equals groesse minus header and trailer. For marke "a" the header has 13 bytes and
    // the trailer 7, so groesse 2000 gives 1980 'x'. Filler is clamped at 0, so a too-small
    // groesse yields more bytes than asked.
    inhalt.append(std::max<qsizetype>(0, groesse - kopf.size() - ende.size()), 'x');
    inhalt.append(ende);
    return inhalt;
}

QByteArray AblaufUmgebung::jpeg(const QByteArray &marke, qsizetype groesse)
{
    QByteArray inhalt = QByteArray::fromHex("ffd8ffe0") + marke;
    // Four marker bytes plus marke, then filler, then the two-byte end marker; the filler is
    // clamped at 0 as in pdf.
    inhalt.append(std::max<qsizetype>(0, groesse - inhalt.size() - 2), 'j');
    inhalt.append(QByteArray::fromHex("ffd9"));
    return inhalt;
}

QString AblaufUmgebung::sha256(const QByteArray &inhalt)
{
    return test::sha256(inhalt);
}

QByteArray AblaufUmgebung::lies(const QString &pfad)
{
    return test::lies(pfad);
}

} // namespace quib
