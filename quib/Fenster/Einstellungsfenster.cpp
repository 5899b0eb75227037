/*
 * Builds the settings window's content as one column of cards and keeps it in step with the model.
 * The constructor makes every widget once and fills the company card, the switches and the drive
 * warning. Only after that does it connect the model's signals. From then on each change redraws
 * just its own part: a new company list rebuilds the company card, a change of the stopped drives
 * shows or hides the warning, and a settings change resets the switches. Clicks go to the model or
 * to the shell's Fensteraktionen, and the answers from folder and login-item changes land in the
 * message line above the footer.
 */
#include "Fenster/Einstellungsfenster.h"

#include "Fenster/Farbflaeche.h"
#include "Fenster/Firmenzeile.h"
#include "Fenster/Textzeile.h"
#include "Fenster/Trennlinie.h"
#include "Marke/Erscheinung.h"
#include "Marke/Karte.h"
#include "Marke/LeiseKnopf.h"
#include "Marke/Marke.h"
#include "Marke/Schalter.h"
#include "Marke/Symbole.h"
#include "Marke/Version.h"
#include "Marke/ZweitKnopf.h"
#include "Modell/Autostart.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace quib {

namespace {

// The window's width in pixels; setFixedWidth in the constructor keeps it from growing or
// shrinking with its content.
constexpr int breite = 600;
// Side length in pixels of the warning symbol, used both for the label's fixed size and for the
// pixmap, so the picture fills the label exactly.
constexpr int warnsymbol = 14;

// A title above its card: the card sits 8 closer than the column's spacing.
QWidget *mitTitel(QWidget *titel, QWidget *karte)
{
    auto *teil = new QWidget;
    auto *spalte = new QVBoxLayout(teil); // owned by `teil`
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(8);
    spalte->addWidget(titel);
    spalte->addWidget(karte);
    return teil;
}

// The warning symbol in `warnung`, drawn again when light and dark switch.
QLabel *warnzeichen()
{
    auto *zeichen = new QLabel;
    zeichen->setObjectName(QStringLiteral("warnzeichen"));
    zeichen->setFixedSize(warnsymbol, warnsymbol);
    // The pixmap is baked in the current warning colour at the label's pixel ratio, so an
    // appearance switch needs a fresh one. With the label as the connection's context, the
    // connection ends when the label is destroyed.
    const auto male = [zeichen] {
        zeichen->setPixmap(Symbole::bild(QStringLiteral("exclamationmark.triangle.fill"), warnsymbol,
                                         Marke::warnung(), zeichen->devicePixelRatioF()));
    };
    male();
    QObject::connect(&Erscheinung::instanz(), &Erscheinung::geaendert, zeichen, male);
    return zeichen;
}

} // namespace

Einstellungsfenster::Einstellungsfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent)
    : QWidget(parent), modell_(modell), aktionen_(std::move(aktionen))
{
    setObjectName(QStringLiteral("Einstellungsfenster"));
    setFixedWidth(breite);

    auto *spalte = new QVBoxLayout(this); // owned by this widget
    spalte->setContentsMargins(20, 20, 20, 20);
    spalte->setSpacing(16);

    firmen_ = new Karte;
    firmen_->setObjectName(QStringLiteral("firmen"));
    spalte->addWidget(mitTitel(abschnitt(QStringLiteral("Firmen")), firmen_));

    auto *allgemein = new Karte;
    allgemein->setObjectName(QStringLiteral("allgemein"));
    allgemein->setzeInhalt(baueAllgemein());
    spalte->addWidget(mitTitel(abschnitt(QStringLiteral("Allgemein")), allgemein));

    // The message line starts hidden and is shown only while setzeMeldung holds a message; word
    // wrap lets a long error take several lines within the fixed width.
    meldungszeile_ = new Textzeile(QString(), Marke::schrift(12, QFont::Normal), Marke::Farbe::fehler);
    meldungszeile_->setObjectName(QStringLiteral("meldung"));
    meldungszeile_->setWordWrap(true);
    meldungszeile_->hide();
    spalte->addWidget(meldungszeile_);

    spalte->addWidget(baueFuss());

    // These fills come after all widgets exist, since baueAllgemein creates the switch and warning
    // pointers that zeigeSchalter and zeigeWarnung use.
    baueFirmen();
    zeigeSchalter();
    zeigeWarnung();

    // From here on the model drives the window, each signal refreshing only the part it concerns.
    connect(&modell_, &Modell::firmenGeaendert, this, &Einstellungsfenster::baueFirmen);
    connect(&modell_, &Modell::laufwerkAusGeaendert, this, &Einstellungsfenster::zeigeWarnung);
    connect(&modell_, &Modell::einstellungenGeaendert, this, &Einstellungsfenster::zeigeSchalter);
    // The ground colour is looked up in paintEvent, so a repaint is enough when light and dark
    // switch.
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
}

QWidget *Einstellungsfenster::abschnitt(const QString &text)
{
    auto *titel = new Textzeile(text.toUpper(), Marke::schrift(12, QFont::DemiBold), Marke::Farbe::textGedaempft);
    titel->setObjectName(QStringLiteral("abschnitt"));
    return titel;
}

// Builds a switch row with the title over an optional detail line on the left and the switch
// pushed to the right edge by the stretch. An empty detail, as for the start at login, leaves out
// the second line entirely.
QWidget *Einstellungsfenster::schalter(const QString &titel, const QString &detail, Schalter *knopf)
{
    auto *zeile = new QWidget;
    auto *anordnung = new QHBoxLayout(zeile); // owned by `zeile`
    anordnung->setContentsMargins(16, 12, 16, 12);
    anordnung->setSpacing(12);
    auto *texte = new QVBoxLayout; // owned by `anordnung`
    texte->setSpacing(2);
    auto *oben = new Textzeile(titel, Marke::schrift(13, QFont::Medium), Marke::Farbe::text);
    oben->setObjectName(QStringLiteral("titel"));
    texte->addWidget(oben);
    if (!detail.isEmpty()) {
        auto *unten = new Textzeile(detail, Marke::schrift(12, QFont::Normal), Marke::Farbe::textGedaempft);
        unten->setObjectName(QStringLiteral("detail"));
        texte->addWidget(unten);
    }
    anordnung->addLayout(texte);
    anordnung->addStretch(1);
    anordnung->addWidget(knopf, 0, Qt::AlignVCenter);
    return zeile;
}

// Builds the general card's rows in order: the drive switch, the warning strip, then the login
// start and the task bar, each after a separator line. The switches are kept in members for
// zeigeSchalter.
QWidget *Einstellungsfenster::baueAllgemein()
{
    auto *inhalt = new QWidget;
    auto *spalte = new QVBoxLayout(inhalt); // owned by `inhalt`
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);

    laufwerk_ = new Schalter;
    laufwerk_->setObjectName(QStringLiteral("laufwerk"));
    spalte->addWidget(schalter(QStringLiteral("Alle Belege als Laufwerk im Dateimanager"),
                               QStringLiteral("Belege nach Jahr und Monat, gebuchte nur lesbar."), laufwerk_));

    // The strip stays in the layout and only its visibility follows the model, through
    // zeigeWarnung. Its "Einschalten" button asks the model to start the drives.
    warnung_ = new Farbflaeche(Marke::Farbe::warnungFlaeche);
    warnung_->setObjectName(QStringLiteral("laufwerkWarnung"));
    auto *warnzeile = new QHBoxLayout(warnung_); // owned by `warnung_`
    warnzeile->setContentsMargins(16, 10, 16, 10);
    warnzeile->setSpacing(10);
    warnzeile->addWidget(warnzeichen(), 0, Qt::AlignVCenter);
    warnzeile->addWidget(new Textzeile(QStringLiteral("Das Laufwerk ist noch nicht eingehängt."),
                                       Marke::schrift(12, QFont::Normal), Marke::Farbe::text));
    warnzeile->addStretch(1);
    auto *einschalten = new ZweitKnopf(QStringLiteral("Einschalten"));
    einschalten->setObjectName(QStringLiteral("einschalten"));
    einschalten->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    warnzeile->addWidget(einschalten);
    spalte->addWidget(warnung_);

    spalte->addWidget(new Trennlinie());
    autostart_ = new Schalter;
    autostart_->setObjectName(QStringLiteral("autostart"));
    spalte->addWidget(schalter(QStringLiteral("Beim Anmelden am Rechner starten"), QString(), autostart_));

    spalte->addWidget(new Trennlinie());
    taskleiste_ = new Schalter;
    taskleiste_->setObjectName(QStringLiteral("taskleiste"));
    spalte->addWidget(schalter(QStringLiteral("In der Taskleiste zeigen"),
                               QStringLiteral("Hilft, wenn das Symbol in der Leiste fehlt."), taskleiste_));

    // A switch shows the state that holds afterwards, not merely the click.
    connect(laufwerk_, &QAbstractButton::clicked, this, [this](bool an) {
        // Once the model has taken the wish, the switch is set from the model's state. If
        // laufwerkAn() still reports the old value, the switch flips back.
        modell_.setzeLaufwerk(an);
        zeigeSchalter();
    });
    connect(einschalten, &QAbstractButton::clicked, this, [this] { modell_.schalteLaufwerkeEin(); });
    connect(autostart_, &QAbstractButton::clicked, this, [this](bool an) {
        // The model's answer goes to the message line, where nullopt hides the line and a text
        // shows it. The switch is then read back from the system's login item rather than kept as
        // clicked.
        setzeMeldung(modell_.setzeAutostart(an));
        zeigeSchalter();
    });
    connect(taskleiste_, &QAbstractButton::clicked, this, &Einstellungsfenster::setzeTaskleiste);
    return inhalt;
}

// The footer is the version, the tip shortened at its right end, a stretch, and the update button
// at the far right.
QWidget *Einstellungsfenster::baueFuss()
{
    auto *fuss = new QWidget;
    fuss->setObjectName(QStringLiteral("fuss"));
    auto *zeile = new QHBoxLayout(fuss); // owned by `fuss`
    zeile->setContentsMargins(0, 0, 0, 0);
    zeile->setSpacing(8);
    auto *version = new Textzeile(Version::text(), Marke::schrift(12, QFont::Normal), Marke::Farbe::textGedaempft);
    version->setObjectName(QStringLiteral("version"));
    zeile->addWidget(version);
    auto *tipp = new Textzeile(QStringLiteral("· Tipp: Rechtsklick auf eine Datei, Öffnen mit, „An quib senden“"),
                               Marke::schrift(12, QFont::Normal), Marke::Farbe::textGedaempft, Qt::ElideRight);
    tipp->setObjectName(QStringLiteral("tipp"));
    zeile->addWidget(tipp);
    zeile->addStretch(1);
    auto *updates = new LeiseKnopf(QStringLiteral("Nach Updates suchen"));
    updates->setObjectName(QStringLiteral("updates"));
    updates->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    zeile->addWidget(updates);
    connect(updates, &QAbstractButton::clicked, this, [this] {
        // An empty std::function is checked first, since calling one throws
        // std::bad_function_call; without a shell action the button does nothing.
        if (aktionen_.sucheUpdates)
            aktionen_.sucheUpdates();
    });
    return fuss;
}

// Rebuilds the company card from scratch on each call. It adds the empty hint when there is no
// company, then one row per company followed by a separator line, and the add button at the end in
// every case. The lambdas capture each Firma by value, so they still hold that company's data
// after the model's list has changed.
void Einstellungsfenster::baueFirmen()
{
    auto *inhalt = new QWidget;
    auto *spalte = new QVBoxLayout(inhalt); // owned by `inhalt`
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);

    // With no companies the hint stands alone above the add button, and the loop below adds
    // nothing.
    if (modell_.firmen().isEmpty()) {
        auto *leer = new Textzeile(QStringLiteral("Noch keine Firma verbunden."), Marke::schrift(13, QFont::Normal),
                                   Marke::Farbe::textGedaempft);
        leer->setObjectName(QStringLiteral("leer"));
        leer->setContentsMargins(16, 16, 16, 16);
        spalte->addWidget(leer);
    }
    for (const Firma &firma : modell_.firmen()) {
        auto *zeile = new Firmenzeile(firma);
        connect(zeile, &Firmenzeile::ordnerOeffnen, this,
                [firma] { QDesktopServices::openUrl(QUrl::fromLocalFile(firma.ordner)); });
        connect(zeile, &Firmenzeile::ordnerAendern, this, [this, firma] { aendereOrdner(firma); });
        // No question first: the company can be connected again at any time.
        connect(zeile, &Firmenzeile::abmelden, this, [this, firma] { modell_.meldeAb(firma); });
        spalte->addWidget(zeile);
        spalte->addWidget(new Trennlinie());
    }

    auto *hinzufuegen = new QWidget;
    hinzufuegen->setObjectName(QStringLiteral("hinzufuegen"));
    auto *zeile = new QHBoxLayout(hinzufuegen); // owned by `hinzufuegen`
    zeile->setContentsMargins(8, 6, 8, 6);
    auto *knopf = new LeiseKnopf(QStringLiteral("Firma hinzufügen"));
    knopf->setObjectName(QStringLiteral("firmaHinzufuegen"));
    knopf->setzeSymbol(QStringLiteral("plus"));
    knopf->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    zeile->addWidget(knopf);
    zeile->addStretch(1);
    spalte->addWidget(hinzufuegen);
    // The add button asks the shell to open the "verbinden" window, if the shell provided that
    // action.
    connect(knopf, &QAbstractButton::clicked, this, [this] {
        if (aktionen_.oeffneFenster)
            aktionen_.oeffneFenster(QStringLiteral("verbinden"));
    });

    // The old rows may be the ones whose click led here: they go once the
    // event loop turns, and are out of sight at once.
    if (QWidget *alt = firmen_->inhalt())
        alt->hide();
    firmen_->setzeInhalt(inhalt);
}

// Sets the three switches from their sources: the model for the drive and the task bar, the
// system's login item for the start at login. setChecked emits no clicked, so this never runs the
// click handlers again.
void Einstellungsfenster::zeigeSchalter()
{
    laufwerk_->setChecked(modell_.laufwerkAn());
    autostart_->setChecked(Autostart::standard().istAn());
    taskleiste_->setChecked(modell_.imDock());
}

void Einstellungsfenster::zeigeWarnung()
{
    // The strip is visible whenever modell_.laufwerkAus() is not empty.
    warnung_->setVisible(!modell_.laufwerkAus().isEmpty());
}

void Einstellungsfenster::setzeMeldung(const std::optional<QString> &meldung)
{
    // The message is kept for meldung() and mirrored into the line. A value, even an empty string,
    // shows the line; nullopt clears the text and hides it.
    meldung_ = meldung;
    meldungszeile_->setText(meldung.value_or(QString()));
    meldungszeile_->setVisible(meldung.has_value());
}

void Einstellungsfenster::aendereOrdner(const Firma &firma)
{
    // A cancelled dialog returns before the message is touched, so the last message stays.
    // Otherwise the model's answer to the chosen folder becomes the new message.
    const std::optional<QString> ordner = modell_.ordnerDialog(firma);
    if (!ordner)
        return;
    setzeMeldung(modell_.waehleOrdner(*ordner, firma, true));
}

void Einstellungsfenster::setzeTaskleiste(bool an)
{
    // The window writes the setting itself, lets the shell apply it, and then emits the model's
    // einstellungenGeaendert. That signal runs, among other things, this window's zeigeSchalter,
    // which sets the task-bar switch from modell_.imDock().
    modell_.speicher().setze(Einstellungsschluessel::dock, QJsonValue(an));
    if (aktionen_.setzeTaskleiste)
        aktionen_.setzeTaskleiste(an);
    emit modell_.einstellungenGeaendert();
}

void Einstellungsfenster::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    // The whole window is filled with the ground colour on each paint.
    maler.fillRect(rect(), Marke::grund());
}

void Einstellungsfenster::showEvent(QShowEvent *ereignis)
{
    QWidget::showEvent(ereignis);
    // The login item may have changed outside quib while the window was away.
    zeigeSchalter();
}

} // namespace quib
