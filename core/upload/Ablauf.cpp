/*
 * Moves receipts from a company's source folder through the upload queue. sichte lists candidate
 * files on a one-thread pool, skips those already handled or not yet due, and waits once.
 * pruefeUndKopiere then checks each file is unchanged and makes a working copy on the pool.
 * Rejections, retries with growing delays and the final filing (uploaded, duplicate, rejected)
 * each update the queue row, report through melde and move the original into a target folder. The
 * injected clock decides every time value, including due times, the one-day limit and the month
 * folder.
 */
#include "upload/Ablauf.h"

#include "Text.h"
#include "upload/Arbeitskopie.h"
#include "upload/Dateiart.h"
#include "upload/Dateiname.h"
#include "upload/Format.h"
#include "upload/Portal.h"
#include "upload/Verschieben.h"
#include "upload/Warteschlange.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

// Compared against the lower-cased name: clutter files that are never taken.
const QStringList Ablauf::uebersprungen = {QStringLiteral("thumbs.db"), QStringLiteral("desktop.ini")};
// Endings of files still being downloaded, matched against the lower-cased extension.
const QStringList Ablauf::halbfertig = {QStringLiteral("crdownload"), QStringLiteral("part"),
                                        QStringLiteral("download"), QStringLiteral("tmp")};
// Delays in seconds indexed by attempt count; the last step repeats for every later attempt.
const std::array<double, 4> Ablauf::fertigStufen = {5, 15, 60, 300};
const std::array<double, 4> Ablauf::netzStufen = {60, 300, 900, 3600};

namespace {

// Wall-clock seconds since the epoch with a nanosecond fraction; used whenever no clock is passed
// in.
double systemzeit()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Foundation's UUID text: 36 characters, hexadecimal groups of 8-4-4-4-12.
bool istUuid(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t z = text.at(i).unicode();
        // Positions 8, 13, 18 and 23 must be dashes; every other character must be hexadecimal in
        // either case.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (z != u'-')
                return false;
        } else if (!((z >= u'0' && z <= u'9') || (z >= u'a' && z <= u'f') || (z >= u'A' && z <= u'F'))) {
            return false;
        }
    }
    return true;
}

template<typename T>
double stufe(const std::array<double, 4> &stufen, T versuche)
{
    // Attempts are clamped to 0..3, so 7 attempts read the last step (300 s in fertigStufen) and a
    // negative count reads the first.
    return stufen[size_t(std::clamp<T>(versuche, 0, T(stufen.size() - 1)))];
}

} // namespace

Ablauf::Ablauf(std::shared_ptr<Warteschlange> schlange, std::shared_ptr<Portal> portal, QString arbeit,
               qint64 maxBytes, Uhr uhr, TokenQuelle token, Melder melde)
    : schlange(std::move(schlange))
    , portal(std::move(portal))
    , arbeit(std::move(arbeit))
    , token(std::move(token))
    , melde(std::move(melde))
    , uhr(uhr ? std::move(uhr) : Uhr(systemzeit))
    , maxBytes(maxBytes)
{
    // With one thread, this object's file jobs never run in parallel with each other.
    pool.setMaxThreadCount(1);
    // The round comes back every minute: a kept thread sleeps until then,
    // one that expires in between is woken to end and made anew each round.
    pool.setExpiryTimeout(-1);
}

Ablauf::Ablauf(std::shared_ptr<Warteschlange> schlange, std::shared_ptr<Portal> portal, QString arbeit,
               qint64 maxBytes, TokenQuelle token, Melder melde)
    : Ablauf(std::move(schlange), std::move(portal), std::move(arbeit), maxBytes, Uhr(), std::move(token),
             std::move(melde))
{
}

Ablauf::~Ablauf()
{
    // The selection job captures this and calls kandidaten and the queue, so pending jobs are
    // awaited before members go away.
    pool.waitForDone();
}

QString Ablauf::anzeigename(const QString &name)
{
    // For example, "<uuid>__Rechnung__2024.pdf" gives "Rechnung__2024.pdf"; a name without a
    // leading UUID stays as it is.
    const QStringList teile = name.split(QStringLiteral("__"));
    if (teile.size() >= 2 && istUuid(teile.first()))
        return teile.mid(1).join(QStringLiteral("__"));
    return name;
}

QStringList Ablauf::kandidaten(const Firma &firma) const
{
    QStringList ergebnis;
    // Depth-first walk with an explicit stack: takeLast visits the folder added most recently.
    QStringList arbeitsliste{firma.ordner};
    while (!arbeitsliste.isEmpty()) {
        const QString ordner = arbeitsliste.takeLast();
        // Target folders are skipped only at the top level; a folder of the same name deeper down
        // is still walked.
        const bool istQuelle = ordner == firma.ordner;
        // closedir runs on every exit from this iteration, including the continue below.
        const std::unique_ptr<DIR, int (*)(DIR *)> verzeichnis(::opendir(QFile::encodeName(ordner).constData()),
                                                               ::closedir);
        // A folder that cannot be opened is skipped silently.
        if (!verzeichnis)
            continue;
        while (const dirent *e = ::readdir(verzeichnis.get())) {
            const QString name = QFile::decodeName(e->d_name);
            // Also "." and ".."; hidden files such as ".quib"; Office lock files.
            if (name.startsWith(u'.') || name.startsWith(QStringLiteral("~$")))
                continue;
            const QString pfad = ordner + u'/' + name;
            unsigned char typ = e->d_type;
            // Some file systems leave d_type empty; lstat classifies without following links, and
            // anything else stays unknown and is dropped.
            if (typ == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat(QFile::encodeName(pfad).constData(), &info) != 0)
                    continue;
                typ = S_ISLNK(info.st_mode) ? DT_LNK
                    : S_ISDIR(info.st_mode) ? DT_DIR
                    : S_ISREG(info.st_mode) ? DT_REG
                                            : DT_UNKNOWN;
            }
            if (typ == DT_DIR) {
                if (!(istQuelle && Firma::zielordner.contains(name)))
                    arbeitsliste.append(pfad);
            } else if (typ == DT_REG) {
                if (!uebersprungen.contains(name.toLower())
                    && !halbfertig.contains(Dateiname::endung(name).toLower()))
                    ergebnis.append(pfad);
            }
            // Symbolic links are never followed; FIFOs, sockets and devices never read.
        }
    }
    // Sorting fixes the processing order regardless of the order readdir returns.
    std::sort(ergebnis.begin(), ergebnis.end(), Text::Kleiner());
    return ergebnis;
}

QCoro::Task<void> Ablauf::sichte(Firma firma, double wartezeit)
{
    // Missing source folder: report d1004 with no file name and take nothing.
    if (!QFileInfo::exists(firma.ordner)) {
        meldeFuer(Fehlernummer::d1004, {});
        co_return;
    }
    const std::optional<QString> kennung = firma.kennung();
    // The kennung read for the company must exist and equal its mandant; otherwise d4005 is
    // reported and nothing is taken.
    if (!kennung || *kennung != firma.mandant) {
        melde(Meldung{Fehlernummer::d4005, Fehlernummer(Fehlernummer::d4005).text({}, firma.name), std::nullopt});
        co_return;
    }

    struct Faellig {
        QString datei;
        Stand vorher;
        std::optional<Eintrag> alt;
    };
    // Walking a large "Upload" tree and sampling each file is long file
    // work: it runs on the pool, never on the event loop. The queue and the
    // clock may be used from any thread.
    const auto waehle = [this, firma] {
        QList<Faellig> faellig;
        for (const QString &datei : kandidaten(firma)) {
            std::optional<Eintrag> alt = schlange->offenFuer(datei);
            // An open row is retried only while it waits for the file to settle and its next
            // attempt time has come; rows in any other state are left alone.
            if (alt && (alt->zustand != Zustand::wartetAufFertig || alt->naechsterVersuch > uhr()))
                continue;
            const std::optional<Stand> stand = Stand::von(datei);
            // Files that cannot be read, or are still empty, are not due yet.
            if (!stand || stand->groesse == 0)
                continue;
            // A file with no open row is skipped when the queue reports this Stand as done.
            if (!alt && schlange->erledigt(datei, *stand))
                continue;
            faellig.append(Faellig{datei, *stand, std::move(alt)});
        }
        return faellig;
    };
    QFuture<QList<Faellig>> auswahl = QtConcurrent::run(&pool, waehle);
    const QList<Faellig> faellig = co_await auswahl;
    if (faellig.isEmpty())
        co_return;

    // One wait for the whole scan: a file that changes meanwhile is still
    // being written.
    if (std::isfinite(wartezeit) && wartezeit > 0) {
        // Seconds become milliseconds, capped at INT_MAX and rounded up: 2.0004 s sleeps 2001 ms.
        // Non-finite or non-positive waits do not sleep.
        const double ms = std::min(wartezeit * 1000.0, double(std::numeric_limits<int>::max()));
        const std::chrono::milliseconds dauer(qint64(std::ceil(ms)));
        co_await QCoro::sleepFor(dauer);
    }
    for (const Faellig &f : faellig)
        co_await pruefeUndKopiere(f.datei, f.vorher, f.alt, firma);
}

QCoro::Task<void> Ablauf::pruefeUndKopiere(QString datei, Stand vorher, std::optional<Eintrag> alt, Firma firma)
{
    const QString dateiname = QFileInfo(datei).fileName();
    const QString anzeige = anzeigename(dateiname);
    // The Stand is read again after the wait; a file gone by now also drops its open row.
    const std::optional<Stand> jetzt = Stand::von(datei);
    if (!jetzt) {
        if (alt)
            schlange->entferne(alt->id);
        co_return;
    }

    qint64 id = 0;
    double gesehen = 0;
    std::optional<qint64> versuche; // none for a row made in this call
    if (alt) {
        id = alt->id;
        gesehen = alt->gesehen;
        versuche = alt->versuche;
    } else {
        // The first sighting starts the one-day limit that nochNichtFertig checks.
        gesehen = uhr();
        const std::optional<qint64> neu =
            schlange->neu(firma.mandant, datei, anzeige, *jetzt, gesehen);
        if (!neu)
            co_return; // without a row there is nothing to keep track of; the next scan tries again
        id = *neu;
    }

    // Stable over the wait (sizes and times equal); the rest is file work
    // for the pool, all on one descriptor.
    if (*jetzt != vorher) {
        // A file that changed during the wait is still being written, so the row is scheduled
        // again with backoff.
        co_await nochNichtFertig(id, gesehen, versuche, datei, firma);
        co_return;
    }
    const std::optional<Dateiart> art = Dateiart::aus(Dateiname::endung(dateiname));
    const QString kopie =
        arbeit + u'/' + firma.mandant + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const qint64 grenze = maxBytes;
    // The job is a named local: GCC 12 destroys a capturing lambda inside a
    // co_await expression once too often.
    const auto job = [datei, kopie, vorher, art, grenze] {
        return Arbeitskopie::mache(datei, kopie, vorher, art, grenze);
    };
    QFuture<Arbeitskopie::Ergebnis> zukunft = QtConcurrent::run(&pool, job);
    const Arbeitskopie::Ergebnis ergebnis = co_await zukunft;
    // Wrong type maps to d2001 and oversize to d2002; both reject the file for good.
    if (ergebnis.art == Arbeitskopie::Ergebnis::falscheArt || ergebnis.art == Arbeitskopie::Ergebnis::zuGross) {
        const Fehlernummer nummer =
            ergebnis.art == Arbeitskopie::Ergebnis::falscheArt ? Fehlernummer::d2001 : Fehlernummer::d2002;
        co_await lehneAb(id, nummer, datei, firma);
        co_return;
    }
    if (ergebnis.art != Arbeitskopie::Ergebnis::fertig) {
        // Other unfinished results retry later. Only a fehler result is reported: d1005 when the
        // error means no space is left, otherwise d1001.
        if (ergebnis.art == Arbeitskopie::Ergebnis::fehler)
            meldeFuer(Arbeitskopie::platzFehlt(ergebnis.fehlernummer) ? Fehlernummer::d1005 : Fehlernummer::d1001,
                      anzeige);
        co_await nochNichtFertig(id, gesehen, versuche, datei, firma);
        co_return;
    }

    // The row becomes ready with copy path and hash; reading it back afterwards catches a row
    // deleted during the copy.
    schlange->bereit(id, kopie, ergebnis.hash, vorher, uhr());
    if (!schlange->eintrag(id)) {
        // The row was deleted meanwhile: no copy of a receipt is left behind
        // without a row that would ever clear it.
        const QByteArray pfad = QFile::encodeName(kopie);
        ::chmod(pfad.constData(), 0600);
        ::unlink(pfad.constData());
        co_return;
    }
    // A hash already known for this mandant closes the row at once as a duplicate.
    if (schlange->hashBekannt(firma.mandant, ergebnis.hash)) {
        const QString ohneGrund;
        co_await schliesse(id, Zustand::dublette, std::nullopt, ohneGrund, firma);
    }
}

QCoro::Task<void> Ablauf::lehneAb(qint64 id, Fehlernummer nummer, QString datei, Firma firma)
{
    schlange->setze(id, Zustand::abgelehnt, nummer.rawValue(), 0, 0, std::nullopt, uhr());
    meldeFuer(nummer, QFileInfo(datei).fileName());
    // A failure leaves the original where it is; the row already says why.
    const QStringList ziel{Firma::zielordner.at(2)};
    co_await verschiebeAufPool(datei, firma.ordner, ziel);
    // The working copy goes after the move, so a rejected row keeps none.
    raeumeKopie(id);
}

QCoro::Task<void> Ablauf::nochNichtFertig(qint64 id, double gesehen, std::optional<qint64> versuche, QString datei,
                                          Firma firma)
{
    const double jetzt = uhr();
    // More than 86400 s since first seen turns waiting into rejection d1003; seen at 1000 and now
    // 87401 rejects.
    if (jetzt - gesehen > 86400) {
        const Fehlernummer nummer = Fehlernummer::d1003;
        co_await lehneAb(id, nummer, datei, firma);
        co_return;
    }
    // A new row or 0 attempts waits 5 s, 1 attempt waits 15, 2 wait 60, and 3 or more wait 300.
    const double warte = stufe(fertigStufen, versuche.value_or(0));
    schlange->setze(id, Zustand::wartetAufFertig, std::nullopt, jetzt + warte, 1, std::nullopt, jetzt);
}

QCoro::Task<void> Ablauf::schliesse(qint64 id, Zustand ergebnis, std::optional<qint64> beleg, QString grund,
                                    Firma firma)
{
    const std::optional<Eintrag> zeile = schlange->eintrag(id);
    // If the row is gone by now, nothing is filed or reported.
    if (!zeile)
        co_return;
    std::optional<Fehlernummer> nummer;
    if (ergebnis == Zustand::abgelehnt)
        nummer = Fehlernummer::d2003;

    // Only the file that was uploaded is filed; one that changed since stays.
    if (Stand::von(zeile->quelle) == Stand{zeile->groesse, zeile->geaendert}) {
        QStringList ziel;
        if (ergebnis == Zustand::hochgeladen)
            ziel = QStringList{Firma::zielordner.at(0), monatsordner()};
        else if (ergebnis == Zustand::dublette)
            ziel = QStringList{Firma::zielordner.at(1)};
        else
            ziel = QStringList{Firma::zielordner.at(2)};
        const int fehler = co_await verschiebeAufPool(zeile->quelle, firma.ordner, ziel);
        // A failed move counts only after an upload: it reports d1002 while the row still records
        // hochgeladen.
        if (fehler != 0 && ergebnis == Zustand::hochgeladen)
            nummer = Fehlernummer::d1002;
    }
    // Hashes are remembered for uploads and duplicates but not for rejections, so hashBekannt will
    // not flag rejected content as a duplicate later.
    if (ergebnis != Zustand::abgelehnt && zeile->hash)
        schlange->merkeHash(zeile->mandant, *zeile->hash);
    schlange->setze(id, ergebnis, nummer ? std::optional<QString>(nummer->rawValue()) : std::nullopt, 0, 0, beleg,
                    uhr());
    if (nummer)
        meldeFuer(*nummer, zeile->name, grund);
    // The copy is removed last, once the row holds its final state.
    raeumeKopie(id);
}

QCoro::Task<int> Ablauf::verschiebeAufPool(QString datei, QString quelle, QStringList ordner)
{
    // Move errors come back as the system_error code, with 0 meaning the file was moved.
    const auto job = [datei, quelle, ordner] {
        try {
            verschiebe(datei, quelle, ordner);
            return 0;
        } catch (const std::system_error &e) {
            return e.code().value();
        }
    };
    QFuture<int> zukunft = QtConcurrent::run(&pool, job);
    co_return co_await zukunft;
}

QString Ablauf::verschiebe(const QString &datei, const QString &quelle, const QStringList &ordner)
{
    return Verschieben::verschiebe(datei, quelle, ordner);
}

void Ablauf::raeumeKopie(qint64 id)
{
    const std::optional<Eintrag> zeile = schlange->eintrag(id);
    // With no row or no copy path there is nothing to remove; after unlinking, ohneKopie clears
    // the row's copy path.
    if (!zeile || !zeile->kopie)
        return;
    const QByteArray pfad = QFile::encodeName(*zeile->kopie);
    ::chmod(pfad.constData(), 0600);
    ::unlink(pfad.constData());
    schlange->ohneKopie(id);
}

QString Ablauf::monatsordner() const
{
    // Clock seconds are floored to milliseconds and shown in local time; the C locale keeps the
    // digits ASCII.
    const QDateTime zeit = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(uhr() * 1000.0))).toLocalTime();
    return QLocale::c().toString(zeit, QStringLiteral("yyyy-MM"));
}

void Ablauf::meldeFuer(const Fehlernummer &nummer, const QString &datei, const QString &grund)
{
    std::optional<QString> name;
    // An empty file name is reported without a name.
    if (!datei.isEmpty())
        name = datei;
    melde(Meldung{nummer, nummer.text(datei, {}, grund), name});
}

} // namespace quib
