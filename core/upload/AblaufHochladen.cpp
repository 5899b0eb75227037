// The upload half of the pipeline: batches, the request, the answer per file
// and the mapping of every failure to row states and one message.
#include "upload/Ablauf.h"

#include "Text.h"
#include "upload/ApiFehler.h"
#include "upload/Arbeitskopie.h"
#include "upload/Dateiart.h"
#include "upload/Dateiname.h"
#include "upload/Format.h"
#include "upload/Portal.h"
#include "upload/Warteschlange.h"

#include <QCoroFuture>
#include <QSet>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace quib {

namespace {

// Per request: at most 20 files and 40 MiB of file data.
constexpr qsizetype maxDateien = 20;
constexpr qint64 maxStapelBytes = 40LL * 1024 * 1024;

// Whether the working copy is still there for the portal client to read (a
// cheap look; a copy that is there but cannot be read shows in the client's
// failure).
bool vorhanden(const QString &kopie)
{
    return bool(Format::oeffne(kopie));
}

} // namespace

QList<Eintrag> Ablauf::bildeStapel(QList<Eintrag> &liste)
{
    QList<Eintrag> stapel;
    QList<Eintrag> rest;
    QSet<QString> namen; // by canonical equivalence: two spellings of one name are one name
    QSet<QString> hashes;
    qint64 summe = 0;
    for (Eintrag &zeile : liste) {
        const QString name = Text::schluessel(zeile.name);
        const QString hash = zeile.hash.value_or(QString());
        if (stapel.size() >= maxDateien || (!stapel.isEmpty() && summe + zeile.groesse > maxStapelBytes)
            || namen.contains(name) || hashes.contains(hash)) {
            rest.append(std::move(zeile));
            continue;
        }
        summe += zeile.groesse;
        namen.insert(name);
        hashes.insert(hash);
        stapel.append(std::move(zeile));
    }
    liste = std::move(rest);
    return stapel;
}

QCoro::Task<void> Ablauf::ladeHoch(Firma firma)
{
    // The scan of this source has already said "D-4005".
    const std::optional<QString> kennung = firma.kennung();
    if (!kennung || *kennung != firma.mandant)
        co_return;
    QList<Eintrag> rest = schlange->sendebereit(firma.mandant, uhr());
    if (rest.isEmpty())
        co_return;

    const std::optional<QString> schluessel = token(firma.mandant);
    if (!schluessel) {
        for (const Eintrag &zeile : rest)
            schlange->setze(zeile.id, Zustand::angehalten, Fehlernummer(Fehlernummer::d4001).rawValue(), 0, 0,
                            std::nullopt, uhr());
        melde(Meldung{Fehlernummer::d4001, Fehlernummer(Fehlernummer::d4001).text({}, firma.name), std::nullopt});
        co_return;
    }

    while (!rest.isEmpty()) {
        QList<Eintrag> stapel = bildeStapel(rest);
        if (!co_await sende(std::move(stapel), *schluessel, firma))
            co_return;
        // Content that an earlier batch delivered is not sent a second time.
        QList<Eintrag> bleibt;
        for (Eintrag &zeile : rest) {
            if (zeile.hash && schlange->hashBekannt(firma.mandant, *zeile.hash)) {
                const QString ohneGrund;
                if (schlange->eintrag(zeile.id))
                    co_await schliesse(zeile.id, Zustand::dublette, std::nullopt, ohneGrund, firma);
            } else {
                bleibt.append(std::move(zeile));
            }
        }
        rest = std::move(bleibt);
    }
}

QCoro::Task<bool> Ablauf::sende(QList<Eintrag> zeilen, QString token, Firma firma)
{
    // A working copy that is gone would fail the whole request (and with it
    // up to 19 other files, round after round). Its row goes instead, so the
    // next scan takes the original in afresh.
    QList<Eintrag> stapel;
    for (Eintrag &zeile : zeilen) {
        if (zeile.kopie && !vorhanden(*zeile.kopie)) {
            verwirf(zeile);
            continue;
        }
        stapel.append(std::move(zeile));
    }
    if (stapel.isEmpty())
        co_return true;

    QList<Uploaddatei> dateien;
    for (const Eintrag &zeile : stapel) {
        const std::optional<Dateiart> art = Dateiart::aus(Dateiname::endung(zeile.name));
        if (zeile.kopie && zeile.hash && art)
            dateien.append(Uploaddatei{zeile.name, art->mime(), *zeile.kopie, *zeile.hash});
    }
    for (const Eintrag &zeile : stapel)
        schlange->setze(zeile.id, Zustand::laedt, std::nullopt, 0, 0, std::nullopt, uhr());

    std::optional<Uploadergebnisse> antwort;
    std::optional<ApiFehler> fehler;
    try {
        antwort = co_await portal->ladeHoch(std::move(dateien), token);
    } catch (const ApiFehler &f) {
        fehler = f;
    } catch (const std::exception &) {
        // Not the portal's answer (an answer that does not decode, say):
        // tried again like a lost connection, without a message.
    }

    if (fehler && fehler->status == -1) {
        // The client could not read a working copy after all: it went after
        // the check above, or it opens but cannot be read. Only that row
        // goes; the others are sent again. When every copy reads well, the
        // failure passed, and it is handled like any other below.
        QStringList kopien;
        for (const Eintrag &zeile : stapel)
            kopien.append(zeile.kopie.value_or(QString()));
        const auto job = [kopien] {
            QList<bool> gut;
            for (const QString &kopie : kopien)
                gut.append(kopie.isEmpty() || Arbeitskopie::lesbar(kopie));
            return gut;
        };
        QFuture<QList<bool>> zukunft = QtConcurrent::run(&pool, job);
        const QList<bool> gut = co_await zukunft;
        QList<Eintrag> uebrig;
        for (qsizetype i = 0; i < stapel.size(); ++i) {
            if (gut.at(i))
                uebrig.append(stapel.at(i));
            else
                verwirf(stapel.at(i));
        }
        if (uebrig.size() < stapel.size())
            co_return co_await sende(std::move(uebrig), std::move(token), std::move(firma));
    }

    if (antwort) {
        for (const Eintrag &zeile : stapel) {
            const auto eintragIt = zeile.hash ? antwort->find(*zeile.hash) : antwort->end();
            if (eintragIt == antwort->end()) {
                schlange->setze(zeile.id, Zustand::bereit, std::nullopt, 0, 0, std::nullopt, uhr());
                continue;
            }
            if (!schlange->eintrag(zeile.id))
                continue; // deleted while the request was under way
            const Uploadstatus &status = eintragIt->second;
            const Zustand ergebnis = status.istAngenommen() ? Zustand::hochgeladen
                : status.istDublette()                      ? Zustand::dublette
                                                            : Zustand::abgelehnt;
            const std::optional<qint64> beleg = status.id();
            const QString grund = status.grund();
            co_await schliesse(zeile.id, ergebnis, beleg, grund, firma);
        }
        co_return true;
    }
    if (!fehler) {
        for (const Eintrag &zeile : stapel) {
            const double jetzt = uhr();
            schlange->setze(zeile.id, Zustand::wartetAufNetz, Fehlernummer(Fehlernummer::d3001).rawValue(),
                            jetzt + netzStufen[0], 1, std::nullopt, jetzt);
        }
        co_return false;
    }
    const ApiFehler grund = *fehler;
    co_return co_await antwortFehlt(std::move(stapel), std::move(token), std::move(firma), grund.status,
                                    grund.meldung, grund.zeitgrenze);
}

QCoro::Task<bool> Ablauf::antwortFehlt(QList<Eintrag> zeilen, QString token, Firma firma, int status,
                                       QString meldung, bool zeitgrenze)
{
    if (status == 401 || status == 403) {
        const Fehlernummer nummer = status == 401 ? Fehlernummer::d4001 : Fehlernummer::d4002;
        for (const Eintrag &zeile : zeilen)
            schlange->setze(zeile.id, Zustand::angehalten, nummer.rawValue(), 0, 0, std::nullopt, uhr());
        melde(Meldung{nummer, nummer.text({}, firma.name, meldung), std::nullopt});
        co_return false;
    }
    if (status == 413 || status == 422) {
        if (zeilen.size() == 1) {
            const qint64 id = zeilen.first().id;
            co_await schliesse(id, Zustand::abgelehnt, std::nullopt, meldung, firma);
            co_return true;
        }
        // Too big or refused as a whole: one request per file finds out
        // which file the portal really refuses.
        for (const Eintrag &zeile : zeilen)
            schlange->setze(zeile.id, Zustand::bereit, std::nullopt, 0, 0, std::nullopt, uhr());
        bool weiter = true;
        for (const Eintrag &zeile : zeilen) {
            QList<Eintrag> einzeln;
            einzeln.append(zeile);
            weiter = co_await sende(std::move(einzeln), token, firma);
            if (!weiter)
                break;
        }
        co_return weiter;
    }
    if (status == 429)
        netzPause(zeilen, Fehlernummer::d3004);
    else if (status >= 500)
        netzPause(zeilen, Fehlernummer::d3002);
    else if (zeitgrenze)
        netzPause(zeilen, Fehlernummer::d3003);
    else
        netzPause(zeilen, Fehlernummer::d3001);
    co_return false;
}

void Ablauf::verwirf(const Eintrag &zeile)
{
    raeumeKopie(zeile.id);
    schlange->entferne(zeile.id);
    meldeFuer(Fehlernummer::d1001, zeile.name);
}

void Ablauf::netzPause(const QList<Eintrag> &zeilen, const Fehlernummer &nummer)
{
    for (const Eintrag &zeile : zeilen) {
        const double jetzt = uhr();
        const qint64 i = std::clamp<qint64>(zeile.versuche, 0, qint64(netzStufen.size() - 1));
        schlange->setze(zeile.id, Zustand::wartetAufNetz, nummer.rawValue(), jetzt + netzStufen[size_t(i)], 1,
                        std::nullopt, jetzt);
    }
    melde(Meldung{nummer, nummer.text(), std::nullopt});
}

} // namespace quib
