#include "Programm/Schale.h"

#include "Fenster/Einstellungsfenster.h"
#include "Fenster/Schlangenfenster.h"
#include "Fenster/Verbindenfenster.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"

#include "upload/PortalClient.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace quib {

Schale::Schale(Modell &modell, Einzelinstanz &instanz, Leistenwaechter::Pruefung leisteDa)
    : modell_(modell), instanz_(instanz), aktualisierer_(modell.portal().portalBasis()), leiste_(std::move(leisteDa))
{
    connect(&leiste_, &Leistenwaechter::geaendert, this, &Schale::leisteGeaendert);
    connect(&instanz_, &Einzelinstanz::auftragErhalten, this, &Schale::bearbeite);
    fenster_.setzeBau(QStringLiteral("warteschlange"),
                      [this] { return std::make_unique<Schlangenfenster>(modell_, aktionen()); });
    fenster_.setzeBau(QStringLiteral("einstellungen"),
                      [this] { return std::make_unique<Einstellungsfenster>(modell_, aktionen()); });
    fenster_.setzeBau(QStringLiteral("verbinden"),
                      [this] { return std::make_unique<Verbindenfenster>(modell_, aktionen()); });
}

Fensteraktionen Schale::aktionen()
{
    Fensteraktionen a;
    a.oeffneFenster = [this](const QString &id) { fenster_.oeffne(id); };
    a.sucheUpdates = [this] { aktualisierer_.suche(); };
    // Without a tray there is no way back to hidden windows.
    a.setzeTaskleiste = [this](bool an) { fenster_.setzeTaskleiste(an || !leiste_.da()); };
    return a;
}

Schale::~Schale() = default;

void Schale::planeStart()
{
    QTimer::singleShot(0, this, &Schale::starte);
}

void Schale::richteSymbolEin()
{
    // Made even without a tray, and shown as soon as there is one.
    menue_ = std::make_unique<Menue>(
        modell_, [this](const QString &id) { fenster_.oeffne(id); }, [this] { aktualisierer_.suche(); });
    symbol_ = std::make_unique<Symbol>(modell_, menue_->menue());
    connect(symbol_.get(), &Symbol::angeklickt, this, &Schale::zeige);
    if (leiste_.da())
        symbol_->leiste().show();
}

void Schale::starte()
{
    if (gestartet_)
        return;
    gestartet_ = true;
    richteSymbolEin();
    // Without a tray there is no way back to hidden windows, so they stay
    // in the task bar whatever the setting says.
    const bool imDock = modell_.imDock();
    modell_.speicher().setze(Einstellungsschluessel::dock, QJsonValue(imDock));
    fenster_.setzeTaskleiste(imDock || !leiste_.da());
    emit modell_.einstellungenGeaendert();
    aktualisierer_.starte();
    modell_.starte();
    // Hand-overs are heard from now on: the model is there to take them.
    if (!instanz_.lausche())
        std::fprintf(stderr, "quib: Der Übergabe-Socket ließ sich nicht öffnen.\n");
    zeige();
    if (qEnvironmentVariableIsSet("QUIB_DEMO") && modell_.firmen().isEmpty()) {
        // The demo has nobody to press the button of the connect window.
        std::fprintf(stderr, "quib (Demo): starte die Verbindung im Browser\n");
        modell_.starteVerbindung();
    }
    const QList<Einzelinstanz::Auftrag> wartend = std::exchange(wartend_, {});
    for (const Einzelinstanz::Auftrag &auftrag : wartend)
        bearbeite(auftrag);
    emit startErledigt();
}

void Schale::leisteGeaendert(bool da)
{
    // Once shown, the icon stays shown: Qt docks it again into an X11 tray
    // that comes back and registers it again with a D-Bus tray that restarts.
    if (da && symbol_)
        symbol_->leiste().show();
    // Without a tray there is no way back to hidden windows.
    if (gestartet_)
        fenster_.setzeTaskleiste(modell_.imDock() || !da);
}

void Schale::zeige()
{
    fenster_.oeffne(modell_.firmen().isEmpty() ? QStringLiteral("verbinden") : QStringLiteral("warteschlange"));
}

void Schale::bearbeite(const Einzelinstanz::Auftrag &auftrag)
{
    if (!gestartet_) {
        // A callback before the start has no pending connect to fit.
        if (auftrag.art != Einzelinstanz::Auftrag::Art::adresse)
            wartend_.append(auftrag);
        return;
    }
    switch (auftrag.art) {
    case Einzelinstanz::Auftrag::Art::zeigen:
        zeige();
        break;
    case Einzelinstanz::Auftrag::Art::adresse:
        modell_.empfange(auftrag.werte.value(0));
        break;
    case Einzelinstanz::Auftrag::Art::senden:
        modell_.sende(auftrag.werte);
        break;
    }
}

} // namespace quib
