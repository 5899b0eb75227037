/*
 * Builds the drop zone: a drawn tile, a title and a subtitle, and two buttons in one row, plus
 * drag-and-drop handling for local files. Drag events switch ziehtDarueber_ through
 * setzeZiehtDarueber. That call animates anteil_ from its current value, so reversing in the
 * middle of a fade does not jump, and paintEvent uses both values to blend fill and border
 * colours. Dropped URLs are filtered to local paths and handed to the model on the next event-loop
 * turn. The drive button is shown only while the model has the drive on and at least one company.
 */
#include "Fenster/Ablagezone.h"

#include "Fenster/Textzeile.h"
#include "Marke/Erscheinung.h"
#include "Marke/HauptKnopf.h"
#include "Marke/Marke.h"
#include "Marke/Symbole.h"
#include "Marke/ZweitKnopf.h"
#include "Modell/Modell.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quib {

namespace {

const QString urlListe = QStringLiteral("text/uri-list");

// Linear blend per channel, alpha included: anteil 0 gives von and 1 gives nach. Example: a red
// channel of 0.2 towards 1.0 at 0.5 gives 0.6.
QColor mische(const QColor &von, const QColor &nach, qreal anteil)
{
    const auto kanal = [anteil](float a, float b) { return static_cast<float>(a + (b - a) * anteil); };
    return QColor::fromRgbF(kanal(von.redF(), nach.redF()), kanal(von.greenF(), nach.greenF()),
                            kanal(von.blueF(), nach.blueF()), kanal(von.alphaF(), nach.alphaF()));
}

} // namespace

Ablagezone::Ablagezone(Modell &modell, QWidget *parent) : QWidget(parent), modell_(modell)
{
    setObjectName(QStringLiteral("ablage"));
    setAcceptDrops(true);

    auto *anordnung = new QHBoxLayout(this);
    anordnung->setContentsMargins(16, 16, 16, 16);
    anordnung->setSpacing(16);

    // Drawn by paintEvent; the widget only holds the place.
    kachel_ = new QWidget(this);
    // paintEvent reads this geometry to place the tile's fill and icon.
    kachel_->setFixedSize(52, 52);
    anordnung->addWidget(kachel_, 0, Qt::AlignVCenter);

    auto *texte = new QVBoxLayout;
    texte->setSpacing(3);
    titel_ = new Textzeile(QStringLiteral("Belege hierher ziehen"),
                           Marke::schrift(16, QFont::Bold), Marke::Farbe::text, Qt::ElideNone, this);
    titel_->setObjectName(QStringLiteral("ablageTitel"));
    auto *unter = new Textzeile(QStringLiteral("Oder in den Ordner „Upload“ legen. quib lädt hoch und bucht."),
                                Marke::schrift(13, QFont::Normal), Marke::Farbe::textZwei, Qt::ElideNone, this);
    unter->setObjectName(QStringLiteral("ablageUnterzeile"));
    unter->setWordWrap(true);
    texte->addStretch();
    texte->addWidget(titel_);
    texte->addWidget(unter);
    texte->addStretch();
    anordnung->addLayout(texte, 1);
    anordnung->addSpacing(8);

    auto *knoepfe = new QVBoxLayout;
    knoepfe->setSpacing(8);
    auto *ordner = new HauptKnopf(QStringLiteral("Ordner öffnen"), this);
    ordner->setObjectName(QStringLiteral("oeffneOrdner"));
    ordner->setzeSymbol(QStringLiteral("folder"));
    ordner->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(ordner, &QPushButton::clicked, this, [this] { modell_.oeffneOrdner(); });
    laufwerkKnopf_ = new ZweitKnopf(QStringLiteral("Alle Belege ansehen"), this);
    laufwerkKnopf_->setObjectName(QStringLiteral("oeffneLaufwerk"));
    laufwerkKnopf_->setzeSymbol(QStringLiteral("externaldrive"));
    laufwerkKnopf_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only the first company is used. The emptiness check guards a click that arrives before the
    // button is hidden.
    connect(laufwerkKnopf_, &QPushButton::clicked, this, [this] {
        if (!modell_.firmen().isEmpty())
            modell_.oeffneLaufwerk(modell_.firmen().first());
    });
    knoepfe->addStretch();
    knoepfe->addWidget(ordner, 0, Qt::AlignRight);
    knoepfe->addWidget(laufwerkKnopf_, 0, Qt::AlignRight);
    knoepfe->addStretch();
    anordnung->addLayout(knoepfe);

    uebergang_.setDuration(150);
    uebergang_.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the value and repaints, which drives the blend in paintEvent.
    connect(&uebergang_, &QVariantAnimation::valueChanged, this, [this](const QVariant &wert) {
        anteil_ = wert.toReal();
        update();
    });

    // Either change can flip the drive button's visibility.
    connect(&modell_, &Modell::firmenGeaendert, this, &Ablagezone::aktualisiereKnoepfe);
    connect(&modell_, &Modell::einstellungenGeaendert, this, &Ablagezone::aktualisiereKnoepfe);
    connect(&Erscheinung::instanz(), &Erscheinung::geaendert, this, [this] { update(); });
    aktualisiereKnoepfe();
}

QStringList Ablagezone::dateipfade(const QList<QUrl> &adressen)
{
    QStringList pfade;
    for (const QUrl &adresse : adressen) {
        if (!adresse.isLocalFile())
            continue;
        const QString pfad = adresse.toLocalFile();
        if (pfad.isEmpty())
            continue;
        // A folder's URL ends in "/"; paths here never do.
        pfade.append(QDir::cleanPath(pfad));
    }
    return pfade;
}

void Ablagezone::aktualisiereKnoepfe()
{
    laufwerkKnopf_->setVisible(modell_.laufwerkAn() && !modell_.firmen().isEmpty());
}

void Ablagezone::setzeZiehtDarueber(bool an)
{
    // A repeated enter does not restart the fade.
    if (an == ziehtDarueber_)
        return;
    ziehtDarueber_ = an;
    titel_->setText(an ? QStringLiteral("Loslassen zum Hochladen") : QStringLiteral("Belege hierher ziehen"));
    uebergang_.stop();
    // The fade starts from wherever the current one has reached.
    uebergang_.setStartValue(anteil_);
    uebergang_.setEndValue(an ? 1.0 : 0.0);
    uebergang_.start();
    update();
}

// Only a drag that brings local files is taken: web links would light the
// zone up and then be dropped without a word.
bool Ablagezone::bringtDateien(const QMimeData &daten)
{
    return daten.hasFormat(urlListe) && !dateipfade(daten.urls()).isEmpty();
}

void Ablagezone::dragEnterEvent(QDragEnterEvent *ereignis)
{
    // Ignoring means no highlight and no drop.
    if (!bringtDateien(*ereignis->mimeData())) {
        ereignis->ignore();
        return;
    }
    ereignis->acceptProposedAction();
    setzeZiehtDarueber(true);
}

void Ablagezone::dragMoveEvent(QDragMoveEvent *ereignis)
{
    // Each move repeats the enter check.
    if (bringtDateien(*ereignis->mimeData()))
        ereignis->acceptProposedAction();
    else
        ereignis->ignore();
}

void Ablagezone::dragLeaveEvent(QDragLeaveEvent *ereignis)
{
    setzeZiehtDarueber(false);
    ereignis->accept();
}

void Ablagezone::dropEvent(QDropEvent *ereignis)
{
    // The highlight goes off whether or not the drop is taken.
    setzeZiehtDarueber(false);
    const QStringList pfade = dateipfade(ereignis->mimeData()->urls());
    if (pfade.isEmpty()) {
        ereignis->ignore();
        return;
    }
    ereignis->acceptProposedAction();
    // Sending may ask which company gets the files; that question must not
    // run inside the drop, which the dragging program waits for.
    QTimer::singleShot(0, this, [this, pfade] { modell_.sende(pfade); });
}

void Ablagezone::paintEvent(QPaintEvent *)
{
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);

    QPainterPath rahmen;
    // Insets by half the line width so the stroke stays inside the widget: 0.5 for the 1 px line,
    // 1.0 for the 2 px dashed one.
    const qreal halbe = ziehtDarueber_ ? 1.0 : 0.5;
    rahmen.addRoundedRect(QRectF(rect()).adjusted(halbe, halbe, -halbe, -halbe), 14, 14);
    maler.fillPath(rahmen, mische(Marke::flaeche(), Marke::blauHell(), anteil_));
    if (ziehtDarueber_) {
        QPen stift(mische(Marke::rand(), Marke::blau(), anteil_), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // In units of the line width: 6 on, 4 off.
        stift.setDashPattern({3, 2});
        stift.setMiterLimit(10);
        maler.strokePath(rahmen, stift);
    } else {
        maler.strokePath(rahmen, QPen(mische(Marke::rand(), Marke::blau(), anteil_), 1, Qt::SolidLine, Qt::FlatCap,
                                      Qt::MiterJoin));
    }

    QPainterPath kachel;
    // kachel_ is a child of this widget, so its geometry is already in this painter's coordinates.
    const QRectF k = kachel_->geometry();
    kachel.addRoundedRect(k, 12, 12);
    maler.fillPath(kachel, Marke::blauHell());
    constexpr int seite = 24;
    const QPixmap symbol =
        Symbole::bild(QStringLiteral("tray.and.arrow.down.fill"), seite, Marke::blau(), devicePixelRatioF());
    // Centres the 24 px icon: for a 52 px tile at x = 16, the centre is 42 and the icon is drawn
    // at 30.
    maler.drawPixmap(QPointF(k.center().x() - seite / 2.0, k.center().y() - seite / 2.0), symbol);
}

} // namespace quib
