// A company's folder, the approval of its "Upload" folder, sending files to
// it, cloud-only paths, and opening folders and portal pages.

#include "Modell/Modell.h"

#include "Modell/Einstellungsschluessel.h"

#include "ablage/Spiegel.h"
#include "ablage/Spiegler.h"
#include "upload/Ablauf.h"
#include "upload/Fehlernummer.h"
#include "upload/Ordnerwahl.h"
#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <system_error>

namespace quib {

namespace {

Firma uploadVon(Firma firma)
{
    firma.ordner += u'/' + Spiegel::uploadOrdner;
    return firma;
}

} // namespace

void Modell::setzeDialoge(std::unique_ptr<Dialoge> dialoge)
{
    dialoge_ = dialoge ? std::move(dialoge) : std::make_unique<KeineDialoge>();
}

std::optional<QString> Modell::ordnerDialog(const Firma &firma)
{
    return dialoge_->waehleOrdner(QStringLiteral("Wähle den Ordner, aus dem Belege an ") + firma.name
                                      + QStringLiteral(" gehen."),
                                  firma.ordner);
}

// Checks run in this order: an unknown company returns none without a message, then unsuitable
// folders, then overlap with the other companies' folders. The company itself is left out of that
// overlap check, so picking its own folder again passes.
std::optional<QString> Modell::waehleOrdner(QString ordner, Firma firma, bool fragen)
{
    const auto stelle = std::find_if(firmen_.cbegin(), firmen_.cend(),
                                     [&](const Firma &f) { return f.mandant == firma.mandant; });
    if (stelle == firmen_.cend())
        return std::nullopt;
    if (Ordnerwahl::ungeeignet(ordner))
        return QStringLiteral(
            "Nimm einen eigenen Ordner, nicht den Benutzerordner, „Downloads“ oder einen Systemordner.");
    QList<Firma> andere;
    for (const Firma &f : firmen_)
        if (f.mandant != firma.mandant)
            andere.append(f);
    if (const std::optional<Firma> fremd = Ordnerwahl::konflikt(ordner, andere))
        return QStringLiteral("Dieser Ordner gehört schon zu ") + fremd->name
               + QStringLiteral(" oder liegt darin. Jede Firma braucht einen eigenen Ordner.");

    Firma neu = firma;
    neu.ordner = QDir::cleanPath(QFileInfo(ordner).absoluteFilePath());
    // A folder that already carries a non-empty ID belonging to another company is refused. An
    // empty ID, or this company's own, passes.
    if (const std::optional<QString> kennung = neu.kennung(); kennung && !kennung->isEmpty() && *kennung != firma.mandant)
        return QStringLiteral("In diesem Ordner war schon eine andere Firma eingerichtet. Nimm einen anderen Ordner.");
    if (const std::optional<QString> dienst = Ordnerwahl::syncDienst(ordner)) {
        const std::optional<int> antwort = dialoge_->frage(
            QStringLiteral("Dieser Ordner liegt in ") + *dienst,
            QStringLiteral("Dort können Dateien als Platzhalter oder doppelt erscheinen. Empfohlen ist ein Ort außerhalb."),
            {QStringLiteral("Trotzdem verwenden"), QStringLiteral("Abbrechen")});
        // A closed window (none) and "Abbrechen" (1) both count as a cancel. The result is none
        // with no reason, so the company keeps its old folder.
        if (antwort != 0)
            return std::nullopt;
    }

    // The old folder loses its protection and its mirror state whatever the
    // set-up below brings.
    gibFreiUndVergiss(firma);
    try {
        neu.richteEin();
    } catch (const std::system_error &) {
        // Set-up failed, but the old folder was already released above. The company keeps its old
        // entry in firmen_ and its approval.
        return QStringLiteral("quib darf in diesem Ordner nicht schreiben. (D-1004)");
    }
    // Dropping the unfinished rows here means no row from the old folder carries on into the new
    // one.
    entferneUnfertige(firma.mandant);

    // A fresh, mutable search. If the company is gone by now, nothing is replaced.
    const auto jetzt = std::find_if(firmen_.begin(), firmen_.end(),
                                    [&](const Firma &f) { return f.mandant == firma.mandant; });
    if (jetzt != firmen_.end()) {
        *jetzt = neu;
        emit firmenGeaendert();
    }
    // The new folder needs its own approval. Until frageFreigabe gets "Hochladen", the rounds skip
    // this company.
    if (bestaetigt_.remove(firma.mandant))
        emit bestaetigtGeaendert();
    sichere();
    beobachteNeu();
    aktualisiere();
    // frageFreigabe passes false because it asks again itself. This avoids a nested question.
    if (fragen)
        frageFreigabe(neu);
    return std::nullopt;
}

QCoro::Task<void> Modell::gibFreiUndVergiss(Firma firma)
{
    // The counter keeps beschaeftigt() true until release and forget have both finished, since
    // callers start this task without awaiting it.
    const Beschaeftigt zaehler(this);
    co_await spiegler_->gibFrei(firma);
    co_await spiegler_->vergiss(firma.mandant);
}

void Modell::frageFreigabe(Firma firma)
{
    // The question repeats after each folder change until the user uploads, cancels, or the
    // company disappears.
    for (;;) {
        // The rounds upload from the "Upload" folder, so that is the folder
        // the question names and counts.
        const Firma upload = uploadVon(firma);
        // Counts what the pipeline would take. For example, 3 gives "Dort liegen 3 Dateien. Sie
        // werden jetzt hochgeladen."
        const qsizetype n = ablauf_->kandidaten(upload).size();
        QString text = QStringLiteral("Ordner: ") + upload.ordner + u'\n';
        if (n == 0)
            text += QStringLiteral("Der Ordner ist leer.");
        else if (n == 1)
            text += QStringLiteral("Dort liegt 1 Datei. Sie wird jetzt hochgeladen.");
        else
            text += QStringLiteral("Dort liegen ") + QString::number(n)
                    + QStringLiteral(" Dateien. Sie werden jetzt hochgeladen.");
        const std::optional<int> antwort =
            dialoge_->frage(QStringLiteral("Belege aus diesem Ordner gehen an ") + firma.name, text,
                            {QStringLiteral("Hochladen"), QStringLiteral("Anderen Ordner wählen"),
                             QStringLiteral("Abbrechen")});
        // "Hochladen": the company is approved, the approval is saved, and a round is asked for
        // right away.
        if (antwort == 0) {
            if (!bestaetigt_.contains(firma.mandant)) {
                bestaetigt_.insert(firma.mandant);
                emit bestaetigtGeaendert();
            }
            sichere();
            stosseAn();
            return;
        }
        // A closed window (none) or "Abbrechen" (2) ends the question without approving.
        if (antwort != 1)
            return;

        const std::optional<QString> ordner = ordnerDialog(firma);
        // Cancelling the chooser goes back to the question instead of leaving.
        if (!ordner)
            continue;
        // A refused folder is shown both as the hint and in a window. The loop then asks again for
        // whatever folder the company now has.
        if (const std::optional<QString> grund = waehleOrdner(*ordner, firma, false)) {
            setzeHinweis(grund);
            dialoge_->frage(QStringLiteral("Dieser Ordner geht nicht"), *grund, {QStringLiteral("OK")});
        }
        const auto stelle = std::find_if(firmen_.cbegin(), firmen_.cend(),
                                         [&](const Firma &f) { return f.mandant == firma.mandant; });
        if (stelle == firmen_.cend())
            return;
        // The company is re-read because waehleOrdner may have replaced its entry with the new
        // folder.
        firma = *stelle;
    }
}

void Modell::sende(QStringList dateien)
{
    if (dateien.isEmpty())
        return;
    // Only approved companies can receive files. With exactly one, no choice is asked.
    QList<Firma> freigegeben;
    for (const Firma &f : firmen_)
        if (bestaetigt_.contains(f.mandant))
            freigegeben.append(f);
    if (freigegeben.isEmpty()) {
        setzeHinweis(QStringLiteral("Verbinde zuerst eine Firma, dann geht „An quib senden“."));
        return;
    }

    Firma ziel = freigegeben.first();
    if (freigegeben.size() > 1) {
        QStringList namen;
        for (const Firma &f : freigegeben)
            namen.append(f.name);
        const QString titel = dateien.size() == 1
                                  ? QStringLiteral("An welche Firma geht die Datei?")
                                  : QStringLiteral("An welche Firma gehen die ") + QString::number(dateien.size())
                                        + QStringLiteral(" Dateien?");
        const std::optional<int> wahl = dialoge_->waehleFirma(titel, namen);
        // A closed chooser, or an index outside the list, drops the whole send with no hint.
        if (!wahl || *wahl < 0 || *wahl >= freigegeben.size())
            return;
        ziel = freigegeben.at(*wahl);
    }

    const Firma upload = uploadVon(ziel);
    try {
        upload.richteEin();
    } catch (const std::system_error &) {
        // The copy below reports what is wrong with the folder.
    }
    QStringList kopien;
    try {
        kopien = Ordnerwahl::sende(dateien, upload);
    } catch (const std::system_error &) {
        // The error message names only the first file, even when several were handed over.
        const QString datei = QFileInfo(dateien.first()).fileName();
        setzeHinweis(Fehlernummer(Fehlernummer::d1001).text(datei));
        return;
    }
    // The message counts the copies Ordnerwahl::sende returned, not the files asked for. For
    // example, 2 gives "2 Dateien an X übergeben."
    const qsizetype k = kopien.size();
    setzeHinweis(k == 1 ? QStringLiteral("1 Datei an ") + ziel.name + QStringLiteral(" übergeben.")
                        : QString::number(k) + QStringLiteral(" Dateien an ") + ziel.name
                              + QStringLiteral(" übergeben."));
    stosseAn();
}

// Example with nurCloud {"a", "a/b", "c/d"}. A call with ("a", true) drops "a/b" and "a" and keeps
// "c/d". A call with ("c/d/e", true) drops the ancestor "c/d". A call with ("x", false) adds "x".
// Sorting keeps the stored list in a stable order.
void Modell::setzeLokal(QString pfad, bool lokal, Firma firma)
{
    QSet<QString> liste = nurCloud(firma);
    const auto unter = [](const QString &p, const QString &oben) { return p.startsWith(oben + u'/'); };
    QSet<QString> neu;
    for (const QString &eintrag : liste) {
        if (unter(eintrag, pfad))
            continue;
        if (lokal && (eintrag == pfad || unter(pfad, eintrag)))
            continue;
        neu.insert(eintrag);
    }
    if (!lokal)
        neu.insert(pfad);
    QStringList sortiert(neu.begin(), neu.end());
    std::sort(sortiert.begin(), sortiert.end());
    speicher_.setze(Einstellungsschluessel::nurCloud(firma.mandant), sortiert);
    // Not awaited. dateien and spiegelStand update once the overview has been read.
    ladeUebersicht(firma);
    stosseAn();
}

void Modell::oeffneOrdner()
{
    QStringList ordner;
    for (const Firma &f : firmen_)
        ordner.append(f.ordner);
    // With no companies, the root folder is opened instead.
    if (ordner.isEmpty())
        ordner.append(wurzel_);
    for (const QString &pfad : ordner) {
        QDir().mkpath(pfad); // a failure shows in the file manager
        QDesktopServices::openUrl(QUrl::fromLocalFile(pfad));
    }
}

void Modell::oeffneImPortal(const Eintrag &zeile)
{
    // A row with a receipt ID opens that receipt's page, for example "belege/42". Without one, it
    // opens the receipts list.
    const QString pfad = zeile.belegID ? QStringLiteral("belege/") + QString::number(*zeile.belegID)
                                       : QStringLiteral("belege");
    QDesktopServices::openUrl(PortalClient::mitPfad(portal_->portalBasis(), pfad));
}

void Modell::versucheErneut()
{
    // Every company's queue is resumed, not only the one that failed. The lists are then refreshed
    // and a round is asked for.
    for (const Firma &f : firmen_)
        schlange_->setzeFort(f.mandant);
    aktualisiere();
    stosseAn();
}

} // namespace quib
