// The drives of the companies and the login item, over the Laufwerke and
// Autostart layers.

#include "Modell/Modell.h"

#include "Modell/Autostart.h"
#include "Modell/Einstellungsschluessel.h"

#include <QDesktopServices>
#include <QDeadlineTimer>
#include <QUrl>

#include <QCoroTimer>

namespace quib {

namespace {

// How long a drive that was just started may take to answer "bereit".
constexpr std::chrono::milliseconds anlauf{5000};

} // namespace

Laufwerke &Modell::laufwerke()
{
    if (!laufwerke_)
        laufwerke_ = std::make_unique<Laufwerke>(Laufwerke::standardOrte(daten_));
    return *laufwerke_;
}

void Modell::setzeLaufwerksorte(Laufwerke::Orte orte)
{
    laufwerke_ = std::make_unique<Laufwerke>(std::move(orte));
}

QCoro::Task<void> Modell::richteLaufwerkeEin()
{
    const Beschaeftigt zaehler(this);
    // An unreadable registry removes nothing and adds every wanted drive.
    const QList<Laufwerke::Domaene> da = laufwerke().alle().value_or(QList<Laufwerke::Domaene>());
    QList<Firma> gewollt;
    if (laufwerkAn())
        for (const Firma &firma : firmen_)
            if (istVerbunden(firma))
                gewollt.append(firma);

    for (const Laufwerke::Domaene &domaene : da) {
        const bool bleibt = std::any_of(gewollt.cbegin(), gewollt.cend(),
                                        [&](const Firma &f) { return f.mandant == domaene.mandant; });
        if (!bleibt) {
            const QString mandant = domaene.mandant;
            co_await laufwerke().entferne(mandant); // a failure is skipped
        }
    }
    for (const Firma &firma : gewollt) {
        const bool hat = std::any_of(da.cbegin(), da.cend(),
                                     [&](const Laufwerke::Domaene &d) { return d.mandant == firma.mandant; });
        if (!hat) {
            const QString mandant = firma.mandant;
            const QString name = firma.name;
            co_await laufwerke().fuegeHinzu(mandant, name); // a failure is skipped
        }
    }
    // Registered drives that do not run (after a login, or a crash) start
    // here, as the system would start them.
    if (!gewollt.isEmpty()) {
        co_await laufwerke().starteFehlende();
        co_await warteAufAnlauf();
    }
    co_await pruefeLaufwerke();
}

QCoro::Task<void> Modell::warteAufAnlauf()
{
    // A drive started a moment ago answers once it is mounted; until then
    // it would count as switched off for nothing. Bounded, since a drive
    // may never answer.
    const Beschaeftigt zaehler(this);
    const QList<Laufwerke::Domaene> da = laufwerke().alle().value_or(QList<Laufwerke::Domaene>());
    const QDeadlineTimer frist(anlauf);
    for (const Laufwerke::Domaene &domaene : da) {
        const QString mandant = domaene.mandant;
        while (!co_await laufwerke().istAn(mandant)) {
            if (frist.hasExpired())
                co_return;
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        }
    }
}

QCoro::Task<void> Modell::pruefeLaufwerke()
{
    const Beschaeftigt zaehler(this);
    const QList<Laufwerke::Domaene> da = laufwerke().alle().value_or(QList<Laufwerke::Domaene>());
    QStringList aus;
    for (const Laufwerke::Domaene &domaene : da) {
        const QString mandant = domaene.mandant;
        if (!co_await laufwerke().istAn(mandant))
            aus.append(domaene.name);
    }
    if (aus != laufwerkAus_) {
        laufwerkAus_ = aus;
        emit laufwerkAusGeaendert();
    }
}

QCoro::Task<void> Modell::meldeLaufwerkeAn()
{
    const Beschaeftigt zaehler(this);
    const QList<Laufwerke::Domaene> da = laufwerke().alle().value_or(QList<Laufwerke::Domaene>());
    for (const Laufwerke::Domaene &domaene : da) {
        const QString mandant = domaene.mandant;
        co_await laufwerke().melde(mandant); // a failure is skipped
    }
    co_await pruefeLaufwerke();
}

QCoro::Task<void> Modell::oeffneLaufwerk(Firma firma)
{
    const Beschaeftigt zaehler(this);
    const QList<Laufwerke::Domaene> da = laufwerke().alle().value_or(QList<Laufwerke::Domaene>());
    for (const Laufwerke::Domaene &domaene : da) {
        if (domaene.mandant != firma.mandant)
            continue;
        const QString mandant = domaene.mandant;
        if (co_await laufwerke().istAn(mandant)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(domaene.ziel));
            co_return;
        }
        break;
    }
    setzeHinweis(QStringLiteral("Das Laufwerk ist noch nicht bereit. Schalte es in den Einstellungen ein."));
}

void Modell::setzeLaufwerk(bool an)
{
    speicher_.setze(Einstellungsschluessel::laufwerk, QJsonValue(an));
    emit einstellungenGeaendert();
    richteLaufwerkeEin();
}

QCoro::Task<void> Modell::schalteLaufwerkeEin()
{
    const Beschaeftigt zaehler(this);
    co_await laufwerke().starteFehlende();
    co_await warteAufAnlauf();
    co_await pruefeLaufwerke();
}

std::optional<QString> Modell::setzeAutostart(bool an)
{
    speicher_.setze(Einstellungsschluessel::autostart, QJsonValue(an));
    const bool gelungen = Autostart::standard().setze(an);
    emit einstellungenGeaendert();
    if (an && !gelungen)
        return QStringLiteral("Der Autostart ließ sich nicht einrichten. Prüfe den Ordner „~/.config/autostart“ "
                              "und versuche es noch einmal.");
    return std::nullopt;
}

} // namespace quib
