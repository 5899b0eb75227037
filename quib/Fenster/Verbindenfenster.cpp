/*
 * Lays out the connect window from top to bottom: a header with the logo and titles, a card of
 * three numbered steps, the model's hint line and two buttons. Labels are made through
 * beschriftung, which records each one with its design colour in gefaerbt_ so faerbe can recolour
 * them. Pressing connect, by click or by Return anywhere in the window, runs verbinde, which
 * starts the model's browser connect. The window then follows the model through hinweisGeaendert
 * and firmenGeaendert.
 */
#include "Fenster/Verbindenfenster.h"

#include "Marke/Erscheinung.h"
#include "Marke/HauptKnopf.h"
#include "Marke/Karte.h"
#include "Marke/Logo.h"
#include "Marke/ZweitKnopf.h"
#include "Modell/Modell.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace quib {

namespace {

constexpr int breite = 460;
// The diameter of the step circles; schritt also uses it to find the number's baseline.
constexpr int kreis = 22;

const QString textVerbinden = QStringLiteral("Im Browser verbinden");
const QString textWarten = QStringLiteral("Warte auf den Browser …");

// The step number, centred on a filled circle.
class Schrittnummer : public QWidget {
public:
    Schrittnummer(int nummer, QWidget *parent) : QWidget(parent), text_(QString::number(nummer))
    {
        setFixedSize(kreis, kreis);
        setFont(Marke::schrift(12, QFont::Bold));
    }

protected:
    // Colours are read from Marke on each paint, so faerbe's update of all children is enough for
    // the circles to follow the appearance.
    void paintEvent(QPaintEvent *) override
    {
        QPainter maler(this);
        maler.setRenderHint(QPainter::Antialiasing);
        maler.setPen(Qt::NoPen);
        maler.setBrush(Marke::blauHell());
        maler.drawEllipse(QRectF(rect()));
        maler.setPen(Marke::blau());
        maler.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

} // namespace

// firmen_ starts at the count when the window opens, so only a later change closes it.
Verbindenfenster::Verbindenfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent)
    : QWidget(parent), modell_(modell), aktionen_(std::move(aktionen)), firmen_(modell.firmen().size())
{
    setObjectName(QStringLiteral("Verbindenfenster"));
    setFixedWidth(breite);

    auto *stapel = new QVBoxLayout(this); // owned by this widget
    stapel->setContentsMargins(20, 20, 20, 20);
    stapel->setSpacing(16);

    // Header: the logo beside the title and its line.
    auto *kopf = new QHBoxLayout;
    kopf->setSpacing(12);
    kopf->addWidget(new Logo(40, this), 0, Qt::AlignVCenter);
    auto *titel = new QVBoxLayout;
    titel->setSpacing(2);
    titel->addWidget(beschriftung(QStringLiteral("Rechner mit quib verbinden"), 18, QFont::Bold, Marke::Farbe::text));
    titel->addWidget(beschriftung(QStringLiteral("Danach lädt quib deine Belege von selbst hoch."), 13,
                                  QFont::Normal, Marke::Farbe::textZwei));
    kopf->addLayout(titel);
    kopf->addStretch(1);
    stapel->addLayout(kopf);

    // The card with the three steps.
    auto *karte = new Karte(this);
    karte->setObjectName(QStringLiteral("karte"));
    auto *inhalt = new QWidget;
    auto *schritte = new QVBoxLayout(inhalt); // owned by inhalt
    schritte->setContentsMargins(16, 16, 16, 16);
    schritte->setSpacing(10);
    schritte->addWidget(schritt(1, QStringLiteral("Im Browser bei quib anmelden, auch mit Zwei-Faktor.")));
    schritte->addWidget(schritt(2, QStringLiteral("„Diesen Rechner verbinden“ bestätigen.")));
    schritte->addWidget(schritt(3, QStringLiteral("Zurück in quib den Belegordner wählen.")));
    schritte->addSpacing(2);
    QLabel *passwort = beschriftung(QStringLiteral("Dein Passwort bleibt im Browser."), 12, QFont::Normal,
                                    Marke::Farbe::textGedaempft);
    passwort->setObjectName(QStringLiteral("passwort"));
    schritte->addWidget(passwort);
    karte->setzeInhalt(inhalt);
    stapel->addWidget(karte);

    // The model's hint line, as it stands, on as many lines as it needs.
    hinweis_ = beschriftung(QString(), 12, QFont::Normal, Marke::Farbe::fehler);
    hinweis_->setObjectName(QStringLiteral("hinweis"));
    hinweis_->setWordWrap(true);
    stapel->addWidget(hinweis_);

    auto *knoepfe = new QHBoxLayout;
    knoepfe->addStretch(1);
    auto *abbrechen = new ZweitKnopf(QStringLiteral("Abbrechen"), this);
    abbrechen->setObjectName(QStringLiteral("abbrechen"));
    // Closes the top-level window that holds this widget, not just this widget.
    connect(abbrechen, &QPushButton::clicked, this, [this] { window()->close(); });
    knoepfe->addWidget(abbrechen);
    knopf_ = new HauptKnopf(textVerbinden, this);
    knopf_->setObjectName(QStringLiteral("verbinden"));
    knopf_->setzeSymbol(QStringLiteral("safari"));
    connect(knopf_, &QPushButton::clicked, this, &Verbindenfenster::verbinde);
    knoepfe->addWidget(knopf_);
    stapel->addLayout(knoepfe);

    // Return presses the connect button wherever the focus is in the window.
    for (const int taste : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *kurz = new QShortcut(QKeySequence(taste), this); // owned by this widget
        // WindowShortcut makes the key work from any focused child of the window, and click goes
        // through clicked, so verbinde runs just as for a mouse press.
        kurz->setContext(Qt::WindowShortcut);
        connect(kurz, &QShortcut::activated, knopf_, &QPushButton::click);
    }

    // Shows the hint the model already holds before listening for changes.
    zeigeHinweis();
    connect(&modell_, &Modell::hinweisGeaendert, this, &Verbindenfenster::zeigeHinweis);
    connect(&modell_, &Modell::firmenGeaendert, this, &Verbindenfenster::zaehleFirmen);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, &Verbindenfenster::faerbe);
}

QWidget *Verbindenfenster::schritt(int nummer, const QString &text)
{
    auto *zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("schritt"));
    auto *anordnung = new QHBoxLayout(zeile); // owned by zeile
    anordnung->setContentsMargins(0, 0, 0, 0);
    anordnung->setSpacing(10);
    auto *zahl = new Schrittnummer(nummer, zeile);
    QLabel *beschrieben = beschriftung(text, 13, QFont::Normal, Marke::Farbe::text);
    beschrieben->setWordWrap(true);

    // Both on the first baseline: the number's sits where the circle centres it.
    const QFontMetrics klein(zahl->font());
    const QFontMetrics gross(beschrieben->font());
    // For example, a number font 16 high with ascent 12 puts its baseline at (22 − 16) / 2 + 12 =
    // 15; with a text ascent of 13 the offset is 2, so the text gets a top margin of 2 pixels.
    const int linieZahl = (kreis - klein.height()) / 2 + klein.ascent();
    const int versatz = linieZahl - gross.ascent();
    if (versatz >= 0) {
        beschrieben->setContentsMargins(0, versatz, 0, 0);
        anordnung->addWidget(zahl, 0, Qt::AlignTop);
    } else {
        // The text's baseline lies lower: lower the circle instead.
        auto *spalte = new QVBoxLayout;
        // The negated offset moves the circle down by that amount, and the stretch keeps it at the
        // top of its column.
        spalte->setContentsMargins(0, -versatz, 0, 0);
        spalte->addWidget(zahl);
        spalte->addStretch(1);
        anordnung->addLayout(spalte);
    }
    // Stretch 1 gives the wrapping text all the width the circle leaves.
    anordnung->addWidget(beschrieben, 1, Qt::AlignTop);
    return zeile;
}

QLabel *Verbindenfenster::beschriftung(const QString &text, int groesse, QFont::Weight gewicht, Marke::Farbe farbe)
{
    auto *label = new QLabel(this);
    // The hint comes from the portal or the file system: never guess rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Marke::schrift(groesse, gewicht));
    // Stored so faerbe can set this colour again after an appearance change; the palette only
    // holds the resolved colour value.
    gefaerbt_.append({label, farbe});
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Marke::farbwert(farbe));
    label->setPalette(p);
    return label;
}

void Verbindenfenster::verbinde()
{
    // The hint is cleared before starteVerbindung runs, so a hint the start itself sets is not
    // wiped out.
    modell_.setzeHinweis(std::nullopt);
    wartet_ = true;
    knopf_->setText(textWarten);
    modell_.starteVerbindung();
}

void Verbindenfenster::zeigeHinweis()
{
    const std::optional<QString> &hinweis = modell_.hinweis();
    hinweis_->setText(hinweis.value_or(QString()));
    // A hint that is present but empty still shows the label, with no text in it.
    hinweis_->setVisible(hinweis.has_value());
}

void Verbindenfenster::zaehleFirmen()
{
    // A name change sends the same signal; only a company more or less ends
    // the window.
    const qsizetype jetzt = modell_.firmen().size();
    if (jetzt == firmen_)
        return;
    firmen_ = jetzt;
    // A hidden window only takes the new count and stays as it is.
    if (isVisible())
        window()->close();
}

void Verbindenfenster::faerbe()
{
    for (const auto &[label, farbe] : std::as_const(gefaerbt_)) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Marke::farbwert(farbe));
        label->setPalette(p);
    }
    update();
    // Children repaint too, so widgets that read colours while painting, such as the step circles,
    // follow without a connection of their own.
    for (QWidget *kind : findChildren<QWidget *>())
        kind->update();
}

void Verbindenfenster::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    // The window paints its own background in the design's ground colour.
    maler.fillRect(rect(), Marke::grund());
}

} // namespace quib
