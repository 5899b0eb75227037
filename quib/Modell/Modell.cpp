/*
 * Builds the application model: the constructor creates settings, portal client, upload queue,
 * mirror and pipeline, and the pipeline hands its messages to a shared Meldungspuffer. The rest
 * turns stored state into what the user sees: aktualisiere copies the queue's lists and emits a
 * signal only for those that changed, while statuszeile and zustand derive the status text and
 * icon state from them. Small accessors read typed settings with defaults, and token checks per
 * company are cached until vergissVerbindungen clears them.
 */
#include "Modell/Modell.h"

#include "Modell/Beobachter.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Meldungspuffer.h"

#include "DekodierFehler.h"
#include "upload/Ablauf.h"
#include "upload/Gemeinsam.h"
#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"
#include "upload/Zustand.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace quib {

namespace {

double systemzeit()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The pipeline's size limit: 20 MiB.
constexpr qint64 groesstesBytes = 20971520;
// Downloads of the mirror within any 60 seconds, all companies together.
constexpr int downloadsJeMinute = 90;

} // namespace

Modell::Modell() : Modell(Optionen{}) {}

Modell::Modell(Optionen optionen, QObject *parent)
    : QObject(parent)
    , speicher_(Einstellungen::standardDatei(), optionen.uhr ? optionen.uhr : Uhr(systemzeit))
    , optionen_(std::move(optionen))
{
    // Fills in the system clock when none was given, so the mirror and the pipeline below always
    // get one.
    if (!optionen_.uhr)
        optionen_.uhr = systemzeit;
    puffer_ = std::make_shared<Meldungspuffer>();

    // The data folder, and the root of the company folders (made by starte).
    daten_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quib");
    // A stored "ordner" that is no local file URL falls back to "~/quib Belege".
    wurzel_ = speicher_.ordner(Einstellungsschluessel::ordner)
                  .value_or(QDir::homePath() + QStringLiteral("/quib Belege"));
    QDir().mkpath(daten_); // a failure shows when the queue opens

    portal_ = std::make_shared<PortalClient>(optionen_.basis.value_or(PortalClient::standardBasis()));
    // A queue that cannot be opened ends construction with Fehler carrying the queue's message.
    try {
        schlange_ = std::make_shared<Warteschlange>(daten_ + QStringLiteral("/warteschlange.sqlite"));
    } catch (const Warteschlange::Fehler &fehler) {
        throw Fehler(QStringLiteral("Warteschlange lässt sich nicht öffnen: ") + fehler.meldung());
    }
    // A factory in the options replaces the default mirror.
    if (optionen_.spiegler)
        spiegler_ = optionen_.spiegler(*portal_, daten_, optionen_.uhr);
    else
        spiegler_ = std::make_unique<Spiegler>(*portal_, daten_, downloadsJeMinute, optionen_.uhr);
    // The callback captures its own shared pointer, so the buffer lives as long as the pipeline
    // holds the callback, whatever happens to puffer_.
    const std::shared_ptr<Meldungspuffer> puffer = puffer_;
    ablauf_ = std::make_unique<Ablauf>(
        schlange_, portal_, daten_ + QStringLiteral("/arbeit"), groesstesBytes, optionen_.uhr, Gemeinsam::liesToken,
        [puffer](const Meldung &meldung) { puffer->nimm(meldung); });

    bool unlesbar = false;
    // A missing "firmen" key means no companies and no copy; a present value that is no array or
    // fails to decode leaves firmen_ empty and marks it unreadable.
    if (speicher_.enthaelt(Einstellungsschluessel::firmen)) {
        const std::optional<QJsonArray> liste = speicher_.liste(Einstellungsschluessel::firmen);
        try {
            if (!liste)
                throw DekodierFehler("\"firmen\" is no array");
            firmen_ = Firma::ausJson(*liste);
        } catch (const DekodierFehler &) {
            unlesbar = true; // no companies; the text is kept aside below
        }
    }
    // The stored list is kept aside before any save can replace it; so is a
    // settings file that was no JSON at all.
    if (unlesbar)
        speicher_.bewahreAuf();
    // The hint appears whenever a copy exists, also one made in the settings' constructor for a
    // file that was no JSON; a failed copy gives no hint.
    if (const std::optional<QString> kopie = speicher_.aufbewahrt())
        hinweis_ = QStringLiteral("Die gespeicherte Firmenliste ließ sich nicht lesen. Sie liegt unverändert in „")
            + *kopie + QStringLiteral("“.");

    // A "bestaetigt" value that is not an array of texts reads as no approvals.
    const QStringList bestaetigt = speicher_.texte(Einstellungsschluessel::bestaetigt).value_or(QStringList());
    bestaetigt_ = QSet<QString>(bestaetigt.begin(), bestaetigt.end());

    // Runs before the connections below, so filling the lists here does not also emit
    // zustandGeaendert.
    aktualisiere();

    // Changes to the companies or the open entries are also announced as zustandGeaendert.
    connect(this, &Modell::firmenGeaendert, this, &Modell::zustandGeaendert);
    connect(this, &Modell::offeneGeaendert, this, &Modell::zustandGeaendert);
}

// The members go in reverse order: first the kick channel with a loop still
// waiting on it, then the timer and the watcher, the mirror before the portal
// client it refers to.
Modell::~Modell() = default;

void Modell::setzePausiert(bool pausiert)
{
    // Each setter emits its signal only on a real change.
    if (pausiert_ == pausiert)
        return;
    pausiert_ = pausiert;
    emit pausiertGeaendert();
}

void Modell::setzeHinweis(const std::optional<QString> &hinweis)
{
    if (hinweis_ == hinweis)
        return;
    hinweis_ = hinweis;
    emit hinweisGeaendert();
}

void Modell::setzeNetzGestoert(bool gestoert)
{
    if (netzGestoert_ == gestoert)
        return;
    netzGestoert_ = gestoert;
    emit netzGestoertGeaendert();
}

void Modell::sichere()
{
    speicher_.setze(Einstellungsschluessel::firmen, QJsonValue(Firma::alsJson(firmen_)));
    // Sorted so the stored array does not depend on set order, which lets setze skip the write
    // when the approvals are unchanged; write failures are not reported.
    QStringList bestaetigt(bestaetigt_.begin(), bestaetigt_.end());
    bestaetigt.sort();
    speicher_.setze(Einstellungsschluessel::bestaetigt, bestaetigt);
}

void Modell::aktualisiere()
{
    // Three queries each time: the last 10 entries, the open ones and the last 50 for the history;
    // each list is replaced and announced only when it differs.
    QList<Eintrag> letzte = schlange_->letzte(10);
    if (letzte != letzte_) {
        letzte_ = std::move(letzte);
        emit letzteGeaendert();
    }
    QList<Eintrag> offene = schlange_->offene();
    if (offene != offene_) {
        offene_ = std::move(offene);
        emit offeneGeaendert();
    }
    QList<Eintrag> verlauf = schlange_->letzte(50);
    if (verlauf != verlauf_) {
        verlauf_ = std::move(verlauf);
        emit verlaufGeaendert();
    }
}

QString Modell::statuszeile() const
{
    // Rejected or halted entries count as problems; other open entries not in an end state count
    // as uploads.
    qsizetype probleme = 0;
    qsizetype uploads = 0;
    for (const Eintrag &zeile : offene_) {
        if (zeile.zustand == Zustand::abgelehnt || zeile.zustand == Zustand::angehalten)
            ++probleme;
        else if (!istEnde(zeile.zustand))
            ++uploads;
    }
    qsizetype downloads = 0;
    // Downloads are files chosen for a local copy but not yet local, across all companies.
    for (const QList<Spiegler::Datei> &liste : dateien_)
        for (const Spiegler::Datei &datei : liste)
            if (datei.gewaehlt && !datei.lokal)
                ++downloads;

    // The first matching line wins. Example: 2 rejected files and 3 uploads give "2 Dateien
    // brauchen dich"; a network fault shows only when nothing needs the user and nothing uploads.
    if (firmen_.isEmpty())
        return QStringLiteral("Noch mit keiner Firma verbunden");
    if (pausiert_)
        return QStringLiteral("Pausiert");
    if (probleme == 1)
        return QStringLiteral("1 Datei braucht dich");
    if (probleme > 1)
        return QString::number(probleme) + QStringLiteral(" Dateien brauchen dich");
    if (uploads == 1)
        return QStringLiteral("1 Datei wird hochgeladen");
    if (uploads > 1)
        return QString::number(uploads) + QStringLiteral(" Dateien werden hochgeladen");
    if (netzGestoert_)
        return QStringLiteral("Keine Verbindung, quib versucht es weiter");
    if (downloads == 0)
        return QStringLiteral("Alles aktuell");
    if (downloads == 1)
        return QStringLiteral("1 Beleg wird geladen");
    return QString::number(downloads) + QStringLiteral(" Belege werden geladen");
}

Symbolzustand Modell::zustand()
{
    // Reconnecting wins over everything: no companies, a company without a stored token, or any
    // halted entry; then rejected, then active.
    if (firmen_.isEmpty())
        return Symbolzustand::neuVerbinden;
    for (const Firma &firma : firmen_)
        if (!istVerbunden(firma))
            return Symbolzustand::neuVerbinden;
    const auto gibt = [this](auto bedingung) {
        return std::any_of(offene_.begin(), offene_.end(), bedingung);
    };
    if (gibt([](const Eintrag &z) { return z.zustand == Zustand::angehalten; }))
        return Symbolzustand::neuVerbinden;
    if (gibt([](const Eintrag &z) { return z.zustand == Zustand::abgelehnt; }))
        return Symbolzustand::abgewiesen;
    if (gibt([](const Eintrag &z) { return !istEnde(z.zustand); }))
        return Symbolzustand::aktiv;
    return Symbolzustand::ruhig;
}

bool Modell::laufwerkAn() const
{
    // Absent, or not a Bool, reads as off.
    return speicher_.wahrheitswert(Einstellungsschluessel::laufwerk).value_or(false);
}

bool Modell::imDock() const
{
    // Absent, or not a Bool, reads as on.
    return speicher_.wahrheitswert(Einstellungsschluessel::dock).value_or(true);
}

QString Modell::firmenname(const QString &mandant) const
{
    for (const Firma &firma : firmen_)
        if (firma.mandant == mandant)
            return firma.name;
    // An unknown mandant is shown as itself.
    return mandant;
}

void Modell::vergissAblage(const QString &mandant)
{
    // Each map emits its signal only when it held the company.
    if (dateien_.remove(mandant))
        emit dateienGeaendert();
    if (spiegelStand_.remove(mandant))
        emit spiegelStandGeaendert();
    if (belegung_.remove(mandant))
        emit belegungGeaendert();
    // The next approved round asks for the figures at once.
    speicherAbgefragt_.remove(mandant);
}

bool Modell::gehoertDazu(const Firma &firma) const
{
    // Matching needs both the mandant and the folder, so the same mandant at another folder does
    // not count.
    return std::any_of(firmen_.cbegin(), firmen_.cend(), [&](const Firma &f) {
        return f.mandant == firma.mandant && f.ordner == firma.ordner;
    });
}

void Modell::vergissVerbindungen()
{
    // Every company's token is read again on its next istVerbunden call.
    verbundenCache_.clear();
    // A new token may be accepted where the old one was refused.
    spiegelAbgewiesen_.clear();
    emit zustandGeaendert();
}

bool Modell::istVerbunden(const Firma &firma)
{
    const auto gefunden = verbundenCache_.constFind(firma.mandant);
    if (gefunden != verbundenCache_.constEnd())
        return *gefunden;
    // The token's presence is cached per mandant, so liesToken runs once per mandant until
    // vergissVerbindungen.
    const bool verbunden = Gemeinsam::liesToken(firma.mandant).has_value();
    verbundenCache_.insert(firma.mandant, verbunden);
    return verbunden;
}

QString Modell::zustandstext(const Eintrag &zeile)
{
    switch (zeile.zustand) {
    case Zustand::wartetAufFertig:
        return QStringLiteral("wird noch geschrieben");
    case Zustand::bereit:
        return QStringLiteral("wartet");
    case Zustand::laedt:
        return QStringLiteral("lädt hoch");
    case Zustand::wartetAufNetz:
        return QStringLiteral("wartet auf Verbindung");
    case Zustand::angehalten:
        return QStringLiteral("angehalten, bitte neu verbinden");
    case Zustand::hochgeladen:
        return QStringLiteral("hochgeladen");
    case Zustand::dublette:
        return QStringLiteral("schon vorhanden");
    case Zustand::abgelehnt:
        if (zeile.fehler)
            return QStringLiteral("nicht angenommen (") + *zeile.fehler + QLatin1Char(')');
        return QStringLiteral("nicht angenommen");
    }
    // Reached only for a value outside the listed states; it gives an empty text.
    return {};
}

QSet<QString> Modell::nurCloud(const Firma &firma) const
{
    // A missing or malformed list means no paths are kept online only.
    const QStringList pfade =
        speicher_.texte(Einstellungsschluessel::nurCloud(firma.mandant)).value_or(QStringList());
    return QSet<QString>(pfade.begin(), pfade.end());
}

} // namespace quib
