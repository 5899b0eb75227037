#include "Programm/Schale.h"

#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"

#include "upload/PortalClient.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace quib {

namespace {

// A plain placeholder until the icon of the user interface comes: a filled
// circle in the tray.
QIcon platzhalter()
{
    QPixmap bild(64, 64);
    bild.fill(Qt::transparent);
    QPainter maler(&bild);
    maler.setRenderHint(QPainter::Antialiasing);
    maler.setBrush(QColor(0x2f, 0x6f, 0xeb));
    maler.setPen(Qt::NoPen);
    maler.drawEllipse(6, 6, 52, 52);
    return QIcon(bild);
}

} // namespace

Schale::Schale(Modell &modell, Einzelinstanz &instanz)
    : modell_(modell), instanz_(instanz), aktualisierer_(modell.portal().portalBasis())
{
    connect(&instanz_, &Einzelinstanz::auftragErhalten, this, &Schale::bearbeite);
}

Schale::~Schale() = default;

void Schale::planeStart()
{
    QTimer::singleShot(0, this, &Schale::starte);
}

void Schale::richteSymbolEin()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    menue_ = std::make_unique<QMenu>();
    QAction *beenden = menue_->addAction(QStringLiteral("Beenden"));
    connect(beenden, &QAction::triggered, qApp, &QApplication::quit);
    symbol_ = std::make_unique<QSystemTrayIcon>(platzhalter());
    symbol_->setToolTip(QStringLiteral("quib"));
    symbol_->setContextMenu(menue_.get());
    connect(symbol_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason grund) {
        if (grund == QSystemTrayIcon::Trigger)
            zeige();
    });
    symbol_->show();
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
    fenster_.setzeTaskleiste(imDock || !symbol_);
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
