/*
 * Builds the tray menu from Modell's state. Each listed model signal schedules a rebuild for the
 * next turn of the event loop, and geplant_ merges several signals into one. baue clears the menu
 * and rebuilds every entry from scratch. Entries call back into the model, the window opener or
 * the update callback, and message lines are disabled QWidgetActions drawn by Menuezeile.
 */
#include "Programm/Menue.h"

#include "Marke/Version.h"
#include "Programm/Menuezeile.h"
#include "Modell/Modell.h"

#include "upload/PortalClient.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QTimer>
#include <QUrl>
#include <QWidgetAction>

namespace quib {

namespace {

// Menus grow with their longest line; a 300-character company name must not
// push the menu past the screen. Submenu titles keep to one line.
QString gekuerzt(const QMenu &menue, const QString &text)
{
    // Middle elision keeps the start and the end of a long name.
    return QFontMetrics(menue.font()).elidedText(text, Qt::ElideMiddle, Menuezeile::hoechstbreite);
}

} // namespace

Menue::Menue(Modell &modell, Fensteroeffner oeffneFenster, std::function<void()> sucheUpdates)
    : modell_(modell),
      oeffneFenster_(std::move(oeffneFenster)),
      sucheUpdates_(std::move(sucheUpdates)),
      menue_(std::make_unique<QMenu>())
{
    menue_->setObjectName(QStringLiteral("menue"));
    // Any of these changes makes the next build differ, so each of them schedules one.
    for (auto signal : {&Modell::firmenGeaendert, &Modell::bestaetigtGeaendert, &Modell::letzteGeaendert,
                        &Modell::offeneGeaendert, &Modell::pausiertGeaendert, &Modell::netzGestoertGeaendert,
                        &Modell::hinweisGeaendert, &Modell::dateienGeaendert, &Modell::spiegelStandGeaendert,
                        &Modell::laufwerkAusGeaendert, &Modell::einstellungenGeaendert})
        connect(&modell_, signal, this, &Menue::planeBau);
    // The first build runs at once, so the menu is never empty.
    baue();
}

Menue::~Menue() = default;

QString Menue::maskiert(const QString &text)
{
    QString ergebnis = text;
    // QMenu reads a single & as a shortcut marker; doubling it shows the character, e.g. "A&B"
    // becomes "A&&B".
    return ergebnis.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void Menue::planeBau()
{
    // Several signals within one turn lead to a single rebuild.
    if (geplant_)
        return;
    geplant_ = true;
    QTimer::singleShot(0, this, [this] {
        geplant_ = false;
        baue();
    });
}

QAction *Menue::zeile(QMenu &menue, const QString &text, const QString &name)
{
    // A message is shown whole, over several lines where it is long. A menu
    // that the desktop draws itself (a D-Bus tray) shows the action's text.
    auto *aktion = new QWidgetAction(&menue); // owned by the menu, deleted by clear()
    // Menuezeile gets the raw text; only the action's own text needs masking.
    aktion->setText(maskiert(text));
    aktion->setDefaultWidget(new Menuezeile(text, menue));
    aktion->setObjectName(name);
    // Disabled, so a message line can never be triggered.
    aktion->setEnabled(false);
    menue.addAction(aktion);
    return aktion;
}

QAction *Menue::eintrag(QMenu &menue, const QString &text, const QString &name, std::function<void()> handlung)
{
    QAction *aktion = menue.addAction(text);
    aktion->setObjectName(name);
    connect(aktion, &QAction::triggered, this, std::move(handlung));
    return aktion;
}

void Menue::baue()
{
    QMenu &m = *menue_;
    // Submenus are children of the menu and go with clear()'s actions only
    // as far as the actions are concerned; remove them explicitly.
    const QList<QMenu *> alteUntermenues = m.findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    // The submenus were collected before clear(), and they are deleted only after it.
    m.clear();
    qDeleteAll(alteUntermenues);

    zeile(m, modell_.statuszeile(), QStringLiteral("statuszeile"));
    if (modell_.hinweis())
        zeile(m, *modell_.hinweis(), QStringLiteral("hinweis"));
    if (!modell_.laufwerkAus().isEmpty())
        eintrag(m, QStringLiteral("Laufwerk einschalten"), QStringLiteral("laufwerkEinschalten"),
                [this] { modell_.schalteLaufwerkeEin(); });
    m.addSeparator();

    for (const Eintrag &e : modell_.letzte())
        zeile(m, e.name + QStringLiteral(": ") + Modell::zustandstext(e), QStringLiteral("letzte:%1").arg(e.id));
    // The separator appears only when there are recent entries above it.
    if (!modell_.letzte().isEmpty())
        m.addSeparator();

    eintrag(m, QStringLiteral("Warteschlange anzeigen"), QStringLiteral("warteschlange"),
            [this] { oeffneFenster_(QStringLiteral("warteschlange")); });
    eintrag(m, QStringLiteral("Neue Belege ablegen …"), QStringLiteral("oeffneOrdner"),
            [this] { modell_.oeffneOrdner(); });
    const bool laufwerkAn = modell_.laufwerkAn();
    // The top-level shortcut appears only with exactly one company; each company's submenu carries
    // its own.
    if (laufwerkAn && modell_.firmen().size() == 1) {
        // The company is copied into the lambda, so it stays valid whatever the model's list holds
        // after a rebuild.
        const Firma firma = modell_.firmen().first();
        eintrag(m, QStringLiteral("Alle Belege ansehen"), QStringLiteral("oeffneLaufwerk"),
                [this, firma] { modell_.oeffneLaufwerk(firma); });
    }
    eintrag(m, QStringLiteral("Portal öffnen"), QStringLiteral("portal"),
            [this] { QDesktopServices::openUrl(modell_.portal().portalBasis()); });
    m.addSeparator();

    for (const Firma &firma : modell_.firmen()) {
        const bool verbunden = modell_.istVerbunden(firma);
        QString titel = firma.name;
        if (!verbunden)
            titel += QStringLiteral(" (nicht verbunden)");
        QMenu *unter = new QMenu(&m); // owned by the menu, removed on the next build
        unter->setObjectName(QStringLiteral("firma:") + firma.mandant);
        // Elided before masking, so the width is measured on the text as it will be shown.
        unter->setTitle(maskiert(gekuerzt(m, titel)));
        m.addMenu(unter);
        eintrag(*unter, QStringLiteral("Neue Belege ablegen …"), QStringLiteral("oeffneOrdner"),
                [ordner = firma.ordner] { QDesktopServices::openUrl(QUrl::fromLocalFile(ordner)); });
        if (laufwerkAn)
            eintrag(*unter, QStringLiteral("Alle Belege ansehen"), QStringLiteral("oeffneLaufwerk"),
                    [this, firma] { modell_.oeffneLaufwerk(firma); });
        // Offered only while the company is not in the model's confirmed set.
        if (!modell_.bestaetigt().contains(firma.mandant))
            eintrag(*unter, QStringLiteral("Hochladen freigeben"), QStringLiteral("frageFreigabe"),
                    [this, firma] { modell_.frageFreigabe(firma); });
        if (!verbunden)
            eintrag(*unter, QStringLiteral("Neu verbinden"), QStringLiteral("neuVerbinden"),
                    [this] { oeffneFenster_(QStringLiteral("verbinden")); });
        eintrag(*unter, QStringLiteral("Abmelden"), QStringLiteral("meldeAb"),
                [this, firma] { modell_.meldeAb(firma); });
    }
    eintrag(m, QStringLiteral("Firma hinzufügen"), QStringLiteral("firmaHinzufuegen"),
            [this] { oeffneFenster_(QStringLiteral("verbinden")); });
    m.addSeparator();

    QAction *pause = m.addAction(QStringLiteral("Pause"));
    pause->setObjectName(QStringLiteral("pausiert"));
    pause->setCheckable(true);
    pause->setChecked(modell_.pausiert());
    // setChecked ran before this connection, so a rebuild never calls setzePausiert; only the
    // user's toggle does.
    connect(pause, &QAction::toggled, this, [this](bool an) { modell_.setzePausiert(an); });
    eintrag(m, QStringLiteral("Einstellungen"), QStringLiteral("einstellungen"),
            [this] { oeffneFenster_(QStringLiteral("einstellungen")); });
    eintrag(m, QStringLiteral("Nach Updates suchen"), QStringLiteral("updates"), [this] { sucheUpdates_(); });
    // The version line is a disabled message line, like the status line.
    zeile(m, Version::text(), QStringLiteral("version"));
    eintrag(m, QStringLiteral("Beenden"), QStringLiteral("beenden"), [] { QApplication::quit(); });
}

} // namespace quib
