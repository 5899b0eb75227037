/*
 * Assembles the queue window from top to bottom: header, drive hint, drop zone and the history
 * card, which takes the remaining height. aktualisiereKopf rewrites the header's lines and shows
 * or hides its pause and retry buttons on five model signals, and aktualisiereHinweis handles the
 * hint; both also run once at construction. The static helpers map queue entries to pill styles,
 * file symbols, sub-lines and list order, and decide whether the queue runs or has problems,
 * without touching any widget.
 */
#include "Fenster/Schlangenfenster.h"

#include "Fenster/Ablagezone.h"
#include "Fenster/Laufwerkhinweis.h"
#include "Fenster/Mehrknopf.h"
#include "Fenster/Textzeile.h"
#include "Fenster/Verlaufskarte.h"
#include "Marke/Erscheinung.h"
#include "Marke/LeiseKnopf.h"
#include "Marke/Logo.h"
#include "Marke/Version.h"
#include "Modell/Modell.h"

#include "upload/PortalClient.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quib {

Schlangenfenster::Schlangenfenster(Modell &modell, Fensteraktionen aktionen, QWidget *parent)
    : QWidget(parent), modell_(modell), aktionen_(std::move(aktionen))
{
    setObjectName(QStringLiteral("Schlangenfenster"));
    setMinimumSize(640, 520);

    auto *spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(16, 16, 16, 16);
    spalte->setSpacing(16);
    spalte->addWidget(baueKopf());
    laufwerkHinweis_ = new Laufwerkhinweis(modell_, this);
    spalte->addWidget(laufwerkHinweis_);
    ablage_ = new Ablagezone(modell_, this);
    spalte->addWidget(ablage_);
    verlauf_ = new Verlaufskarte(modell_, this);
    // Stretch factor 1 gives the card all the height left over.
    spalte->addWidget(verlauf_, 1);

    for (auto signal : {&Modell::firmenGeaendert, &Modell::offeneGeaendert, &Modell::pausiertGeaendert,
                        &Modell::netzGestoertGeaendert, &Modell::dateienGeaendert})
        connect(&modell_, signal, this, &Schlangenfenster::aktualisiereKopf);
    connect(&modell_, &Modell::laufwerkAusGeaendert, this, &Schlangenfenster::aktualisiereHinweis);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
    // Fills the header and the hint once at construction, before any change signal arrives.
    aktualisiereKopf();
    aktualisiereHinweis();
}

Schlangenfenster::~Schlangenfenster() = default;

QWidget *Schlangenfenster::baueKopf()
{
    auto *kopf = new QWidget(this);
    kopf->setObjectName(QStringLiteral("kopf"));
    auto *zeile = new QHBoxLayout(kopf);
    zeile->setContentsMargins(0, 0, 0, 0);
    zeile->setSpacing(12);
    zeile->addWidget(new Logo(32, kopf), 0, Qt::AlignVCenter);

    auto *texte = new QVBoxLayout;
    texte->setSpacing(1);
    statuszeile_ = new Textzeile(QString(),
                                 Marke::schrift(17, QFont::Bold), Marke::Farbe::text, Qt::ElideMiddle, kopf);
    statuszeile_->setObjectName(QStringLiteral("statuszeile"));
    firmenzeile_ = new Textzeile(QString(),
                                 Marke::schrift(12, QFont::Normal), Marke::Farbe::textGedaempft, Qt::ElideMiddle, kopf);
    firmenzeile_->setObjectName(QStringLiteral("firmenzeile"));
    texte->addWidget(statuszeile_);
    texte->addWidget(firmenzeile_);
    zeile->addLayout(texte, 1);

    pause_ = new LeiseKnopf(QStringLiteral("Pause"), kopf);
    pause_->setObjectName(QStringLiteral("pause"));
    connect(pause_, &QPushButton::clicked, this, [this] {
        // Toggles the model's current state rather than reading the button's label.
        modell_.setzePausiert(!modell_.pausiert());
        // A resumed queue starts at once; a paused model ignores the kick.
        modell_.stosseAn();
    });
    zeile->addWidget(pause_, 0, Qt::AlignVCenter);

    erneut_ = new LeiseKnopf(QStringLiteral("Erneut versuchen"), kopf);
    erneut_->setObjectName(QStringLiteral("erneut"));
    connect(erneut_, &QPushButton::clicked, this, [this] { modell_.versucheErneut(); });
    zeile->addWidget(erneut_, 0, Qt::AlignVCenter);

    auto *mehr = new Mehrknopf(kopf);
    mehr->setObjectName(QStringLiteral("mehr"));
    auto *menue = new QMenu(mehr); // owned by the button
    menue->setObjectName(QStringLiteral("mehrMenue"));
    baueMehrMenue(*menue);
    mehr->setMenu(menue);
    zeile->addWidget(mehr, 0, Qt::AlignVCenter);
    return kopf;
}

void Schlangenfenster::baueMehrMenue(QMenu &menue)
{
    // Each action is named for lookup by objectName, and its handler is connected with this window
    // as context.
    const auto eintrag = [&](const QString &text, const QString &name, auto handlung) {
        QAction *aktion = menue.addAction(text);
        aktion->setObjectName(name);
        connect(aktion, &QAction::triggered, this, handlung);
    };
    eintrag(QStringLiteral("Firma hinzufügen"), QStringLiteral("firmaHinzufuegen"), [this] {
        // The handlers in Fensteraktionen may be empty, and then their entries do nothing.
        if (aktionen_.oeffneFenster)
            aktionen_.oeffneFenster(QStringLiteral("verbinden"));
    });
    eintrag(QStringLiteral("Einstellungen …"), QStringLiteral("einstellungen"), [this] {
        if (aktionen_.oeffneFenster)
            aktionen_.oeffneFenster(QStringLiteral("einstellungen"));
    });
    eintrag(QStringLiteral("Nach Updates suchen"), QStringLiteral("updates"), [this] {
        if (aktionen_.sucheUpdates)
            aktionen_.sucheUpdates();
    });
    eintrag(QStringLiteral("Portal öffnen"), QStringLiteral("portal"),
            [this] { QDesktopServices::openUrl(modell_.portal().portalBasis()); });
    menue.addSeparator();
    QAction *version = menue.addAction(Version::text());
    version->setObjectName(QStringLiteral("version"));
    // The version line is shown for information only and cannot be chosen.
    version->setEnabled(false);
}

void Schlangenfenster::aktualisiereKopf()
{
    statuszeile_->setText(modell_.statuszeile());
    firmenzeile_->setText(firmenzeile(modell_.firmen()));
    const bool pausiert = modell_.pausiert();
    pause_->setText(pausiert ? QStringLiteral("Fortsetzen") : QStringLiteral("Pause"));
    // Pause also stays visible while the queue is paused, so an idle paused queue can still be
    // resumed.
    pause_->setVisible(laeuft(modell_.offene()) || pausiert);
    erneut_->setVisible(probleme(modell_.offene()));
}

void Schlangenfenster::aktualisiereHinweis()
{
    laufwerkHinweis_->setVisible(!modell_.laufwerkAus().isEmpty());
}

void Schlangenfenster::showEvent(QShowEvent *ereignis)
{
    QWidget::showEvent(ereignis);
    // The model is asked to refresh each time the window is shown.
    modell_.aktualisiere();
}

void Schlangenfenster::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Marke::grund());
}

Schlangenfenster::Stil Schlangenfenster::stil(const Eintrag &eintrag)
{
    using F = Marke::Farbe;
    switch (eintrag.zustand) {
    case Zustand::wartetAufFertig:
        return {QStringLiteral("Wird geschrieben"), F::textZwei, F::flaecheHover};
    case Zustand::bereit:
    case Zustand::laedt:
        return {QStringLiteral("Lädt hoch"), F::blau, F::blauHell};
    case Zustand::wartetAufNetz:
        return {QStringLiteral("Wartet auf Verbindung"), F::warnung, F::warnungFlaeche};
    case Zustand::angehalten:
        return {QStringLiteral("Neu verbinden"), F::fehler, F::fehlerFlaeche};
    case Zustand::hochgeladen:
        return {QStringLiteral("Hochgeladen"), F::graphit, F::mint};
    case Zustand::dublette:
        return {QStringLiteral("Schon vorhanden"), F::textZwei, F::flaecheHover};
    // abgelehnt leaves the switch for the shared code below, which appends the refusal reason when
    // there is one, e.g. "Nicht angenommen · " plus the reason.
    case Zustand::abgelehnt:
        break;
    }
    QString text = QStringLiteral("Nicht angenommen");
    if (eintrag.fehler)
        text += QStringLiteral(" · ") + *eintrag.fehler;
    return {text, F::fehler, F::fehlerFlaeche};
}

QString Schlangenfenster::dateisymbol(const QString &name)
{
    // The extension of the last path component; a leading dot starts a
    // hidden name, not an extension.
    const QString letzter = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype punkt = letzter.lastIndexOf(u'.');
    // punkt > 0 rules out both a name without a dot (-1) and a leading dot: ".pdf" has no
    // extension, and "a.PDF" gives "pdf".
    const QString endung = punkt > 0 ? letzter.mid(punkt + 1).toLower() : QString();
    if (endung == u"pdf")
        return QStringLiteral("doc.richtext");
    if (endung == u"jpg" || endung == u"jpeg" || endung == u"png" || endung == u"heic" || endung == u"heif")
        return QStringLiteral("photo");
    if (endung == u"xml")
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    return QStringLiteral("doc");
}

QString Schlangenfenster::unterzeile(const Eintrag &eintrag, const Modell &modell)
{
    // zeit is in seconds; it is turned into milliseconds, and any fraction of a millisecond is cut
    // off.
    const QDateTime zeit = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(eintrag.zeit * 1000.0));
    const QString datum = QLocale().toString(zeit, QLocale::ShortFormat);
    if (modell.firmen().size() >= 2)
        return modell.firmenname(eintrag.mandant) + QStringLiteral(" · ") + datum;
    return datum;
}

QList<Eintrag> Schlangenfenster::sortiert(const QList<Eintrag> &verlauf)
{
    QList<Eintrag> vorn;
    QList<Eintrag> hinten;
    for (const Eintrag &e : verlauf) {
        // Entries for which istEnde is false, and refused ones, go first; the rest follow, and
        // each group keeps its input order.
        if (!istEnde(e.zustand) || e.zustand == Zustand::abgelehnt)
            vorn.append(e);
        else
            hinten.append(e);
    }
    return vorn + hinten;
}

bool Schlangenfenster::laeuft(const QList<Eintrag> &offene)
{
    return std::any_of(offene.cbegin(), offene.cend(), [](const Eintrag &e) {
        // A stopped entry is not final but does not count as running.
        return !istEnde(e.zustand) && e.zustand != Zustand::angehalten;
    });
}

bool Schlangenfenster::probleme(const QList<Eintrag> &offene)
{
    return std::any_of(offene.cbegin(), offene.cend(), [](const Eintrag &e) {
        return e.zustand == Zustand::abgelehnt || e.zustand == Zustand::angehalten
               || e.zustand == Zustand::wartetAufNetz;
    });
}

QString Schlangenfenster::firmenzeile(const QList<Firma> &firmen)
{
    QStringList namen;
    for (const Firma &f : firmen)
        namen.append(f.name);
    const QString zeile = namen.join(QStringLiteral(", "));
    // Also gives the fallback text when the only company has an empty name.
    return zeile.isEmpty() ? QStringLiteral("Keine Firma verbunden") : zeile;
}

} // namespace quib
