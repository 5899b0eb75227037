/*
 * Draws the brand's widgets on a Buehne window filled with Marke::grund(): three button styles, a
 * card, a pill, the logo and the version text. Each widget is grabbed as an image, and the test
 * checks its font, size hint and the colours of chosen pixels against the Marke palette; ueber()
 * predicts what translucent colours blend to. Most tests first choose the light or dark scheme
 * through the application palette and skip when Marke::schema() does not follow. cleanup()
 * restores the palette saved in initTestCase(). Pictures are saved as PNG under QUIB_ARTEFAKTE.
 * Colour checks allow a difference of 2 in each channel.
 */
#include "Marke/HauptKnopf.h"
#include "Marke/Karte.h"
#include "Marke/LeiseKnopf.h"
#include "Marke/Logo.h"
#include "Marke/Marke.h"
#include "Marke/Pille.h"
#include "Marke/Symbole.h"
#include "Marke/Version.h"
#include "Marke/ZweitKnopf.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace quib;

namespace {

// A window on the `grund` background that holds what is drawn.
class Buehne : public QWidget {
public:
    // Every test adds its widgets to this layout, 12 px from the edge and 10 px apart.
    Buehne()
    {
        // Makes the window paint its palette's Window colour behind all children, so the grabs
        // show the widgets on the brand background.
        setAutoFillBackground(true);
        auto *anordnung = new QVBoxLayout(this);
        anordnung->setContentsMargins(12, 12, 12, 12);
        anordnung->setSpacing(10);
        faerbe();
    }

    // Reads Marke::grund() anew each time, so the background follows the current scheme.
    void faerbe()
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, Marke::grund());
        setPalette(p);
    }

    // The cast holds because the constructor installs a QVBoxLayout on this window.
    QVBoxLayout *anordnung() { return static_cast<QVBoxLayout *>(layout()); }

    // What `teil` shows, as drawn on this window.
    QImage bildVon(QWidget *teil)
    {
        // Recoloured before each grab, because the scheme may have changed since construction, as
        // in pilleFolgtSchema.
        faerbe();
        const QImage ganz = grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect r(teil->mapTo(this, QPoint(0, 0)), teil->size());
        // The grab holds physical pixels, so the rectangle is scaled by the pixel ratio: at ratio
        // 2, a 10x10 widget at (12, 12) is copied from (24, 24) with size 20x20.
        return ganz.copy(QRect(r.topLeft() * ganz.devicePixelRatio(), r.size() * ganz.devicePixelRatio()));
    }
};

QColor ueber(const QColor &oben, const QColor &unten)
{
    const qreal a = oben.alphaF();
    return QColor::fromRgbF(static_cast<float>(oben.redF() * a + unten.redF() * (1 - a)),
                            static_cast<float>(oben.greenF() * a + unten.greenF() * (1 - a)),
                            static_cast<float>(oben.blueF() * a + unten.blueF() * (1 - a)));
}

// The border's pixel row: the surface covers half of it (it starts half a
// pixel in), the 1-pixel `rand` line all of it.
QColor randpixel(const QColor &grund)
{
    QColor halb = Marke::flaeche();
    halb.setAlphaF(0.5f);
    // The half surface is blended onto the background first, and then the border colour over that.
    return ueber(Marke::rand(), ueber(halb, grund));
}

// Largest difference of any one channel, with alpha ignored: (10, 20, 30) against (12, 25, 30)
// gives 5.
int abstand(QColor a, QColor b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Passes when each channel differs by at most 2. On failure it prints both colours as #rrggbb.
#define PRUEFE_FARBE(ist, soll)                                                                    \
    QVERIFY2(abstand((ist), (soll)) <= 2,                                                          \
             qPrintable(QStringLiteral("%1 statt %2").arg(QColor(ist).name(), QColor(soll).name())))

// The largest distance of any pixel from `grund`: how strongly text stands out.
int staerksterKontrast(const QImage &bild, const QColor &grund)
{
    // Starts at 0, so an empty image counts as having no contrast.
    int am = 0;
    for (int y = 0; y < bild.height(); ++y)
        for (int x = 0; x < bild.width(); ++x)
            am = qMax(am, abstand(bild.pixelColor(x, y), grund));
    return am;
}

// Stops at the first pixel within the tolerance, measured with abstand().
bool hatPixelNahe(const QImage &bild, const QColor &farbe, int toleranz)
{
    for (int y = 0; y < bild.height(); ++y)
        for (int x = 0; x < bild.width(); ++x)
            if (abstand(bild.pixelColor(x, y), farbe) <= toleranz)
                return true;
    return false;
}

// Only the Window colour changes, dark or light gray, and Marke::schema() is expected to follow
// it.
QPalette palette(bool dunkel)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dunkel ? QColor(0x24, 0x24, 0x28) : QColor(0xEF, 0xEF, 0xEF));
    return p;
}

// Gives the scheme part of the saved file names.
QString schemaname(bool dunkel)
{
    return dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell");
}

void speichere(const QImage &bild, const QString &name)
{
    // The result of mkpath is not checked; the QVERIFY on save() fails if the directory is
    // missing. QVERIFY inside this helper returns only from the helper, but the failure still
    // counts for the running test.
    QDir().mkpath(QStringLiteral(QUIB_ARTEFAKTE));
    QVERIFY(bild.save(QDir(QStringLiteral(QUIB_ARTEFAKTE)).filePath(name + QStringLiteral(".png"))));
}

// Maps a style to its button class. A value outside the three styles returns an empty pointer.
std::unique_ptr<Knopf> neuerKnopf(Knopf::Stil stil, const QString &text)
{
    switch (stil) {
    case Knopf::Stil::haupt:
        return std::make_unique<HauptKnopf>(text);
    case Knopf::Stil::zweit:
        return std::make_unique<ZweitKnopf>(text);
    case Knopf::Stil::leise:
        return std::make_unique<LeiseKnopf>(text);
    }
    return {};
}

} // namespace

class MarkeBausteineTest : public QObject {
    Q_OBJECT

private:
    // The palette at start, restored after each test so no scheme carries over.
    QPalette urspruenglich_;

    // The scheme follows the palette here (the test bus has no portal).
    static bool setzeSchema(bool dunkel)
    {
        // Returns whether Marke derived the requested scheme from the new palette.
        QApplication::setPalette(palette(dunkel));
        return Marke::schema() == (dunkel ? Marke::Schema::dunkel : Marke::Schema::hell);
    }

private slots:
    void initTestCase()
    {
        urspruenglich_ = QApplication::palette();
        // Registered once, before any test asks Marke::schrift for the brand font.
        Marke::registriereSchrift();
    }

    void cleanup() { QApplication::setPalette(urspruenglich_); }

    void knopf_data()
    {
        QTest::addColumn<int>("stil");
        QTest::addColumn<bool>("dunkel");
        QTest::addColumn<int>("groesse");
        QTest::addColumn<int>("gewicht");
        QTest::addColumn<int>("breit");
        QTest::addColumn<int>("hoch");
        for (bool dunkel : {false, true}) {
            const char *s = dunkel ? "dunkel" : "hell";
            // The columns are style, scheme, point size, weight, and the horizontal and vertical
            // padding on each side.
            QTest::addRow("haupt %s", s) << int(Knopf::Stil::haupt) << dunkel << 13 << int(QFont::DemiBold) << 14 << 8;
            QTest::addRow("zweit %s", s) << int(Knopf::Stil::zweit) << dunkel << 13 << int(QFont::Medium) << 14 << 8;
            QTest::addRow("leise %s", s) << int(Knopf::Stil::leise) << dunkel << 12 << int(QFont::Medium) << 8 << 5;
        }
    }

    void knopf()
    {
        QFETCH(int, stil);
        QFETCH(bool, dunkel);
        QFETCH(int, groesse);
        QFETCH(int, gewicht);
        QFETCH(int, breit);
        QFETCH(int, hoch);
        if (!setzeSchema(dunkel))
            QSKIP("the desktop portal of this session decides the scheme");

        Buehne buehne;
        const QString text = QStringLiteral("Müller & Söhne hochladen");
        std::unique_ptr<Knopf> eigen = neuerKnopf(static_cast<Knopf::Stil>(stil), text);
        QPointer<Knopf> knopf = eigen.get();
        // The layout takes ownership on release; the QPointer reaches the button afterwards
        // without owning it.
        buehne.anordnung()->addWidget(eigen.release(), 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));

        QCOMPARE(knopf->font(), Marke::schrift(groesse, static_cast<QFont::Weight>(gewicht)));
        QCOMPARE(QFontInfo(knopf->font()).family(), QStringLiteral("DM Sans"));
        const QFontMetrics fm(knopf->font());
        // Worked example: a quiet button is its text's advance plus 2 * 8 wide and the font height
        // plus 2 * 5 high.
        QCOMPARE(knopf->sizeHint(), QSize(fm.horizontalAdvance(text) + 2 * breit, fm.height() + 2 * hoch));
        // Left alignment in the layout keeps the button at its size hint instead of stretching it.
        QCOMPARE(knopf->size(), knopf->sizeHint());

        const QImage ruhe = buehne.bildVon(knopf);
        // setDown shows the pressed look without a mouse event.
        knopf->setDown(true);
        const QImage gedrueckt = buehne.bildVon(knopf);
        knopf->setDown(false);
        // The name is built from the data tag's first word and the scheme, for example
        // "knopf-haupt-hell".
        const QString name = QStringLiteral("knopf-%1-%2").arg(QString::fromLatin1(QTest::currentDataTag()).section(u' ', 0, 0), schemaname(dunkel));
        speichere(ruhe, name);
        speichere(gedrueckt, name + QStringLiteral("-gedrueckt"));

        // A point inside the background, clear of the text and the corners.
        const QPoint innen(breit / 2 + 2, ruhe.height() / 2);
        const QColor grund = Marke::grund();
        switch (static_cast<Knopf::Stil>(stil)) {
        case Knopf::Stil::haupt: {
            PRUEFE_FARBE(ruhe.pixelColor(innen), Marke::blau());
            QColor blass = Marke::blau();
            blass.setAlphaF(0.85f);
            // When pressed, the primary button is blue at 85 % opacity over the background.
            PRUEFE_FARBE(gedrueckt.pixelColor(innen), ueber(blass, grund));
            // The text stays white.
            QVERIFY(hatPixelNahe(ruhe, Qt::white, 6));
            QVERIFY(hatPixelNahe(gedrueckt, Qt::white, 6));
            break;
        }
        case Knopf::Stil::zweit:
            PRUEFE_FARBE(ruhe.pixelColor(innen), Marke::flaeche());
            // When pressed, the secondary button takes the hover surface.
            PRUEFE_FARBE(gedrueckt.pixelColor(innen), Marke::flaecheHover());
            // The border: `rand` over the surface along the top edge.
            PRUEFE_FARBE(ruhe.pixelColor(ruhe.width() / 2, 0), randpixel(grund));
            break;
        case Knopf::Stil::leise:
            // The quiet button draws no background of its own, at rest, pressed and in the corner.
            PRUEFE_FARBE(ruhe.pixelColor(innen), grund);
            PRUEFE_FARBE(gedrueckt.pixelColor(innen), grund);
            PRUEFE_FARBE(ruhe.pixelColor(0, 0), grund);
            // `textZwei` at rest, the stronger `text` while pressed.
            QVERIFY(staerksterKontrast(gedrueckt, grund) > staerksterKontrast(ruhe, grund));
            break;
        }
        // Nothing else changes when pressed: hover and focus are not drawn.
        QCOMPARE(buehne.bildVon(knopf), ruhe);
    }

    // The text is drawn as it stands and cut at the end when the button
    // gets less room; it never spills over the edge.
    void knopfText()
    {
        if (!setzeSchema(false))
            QSKIP("the desktop portal of this session decides the scheme");
        Buehne buehne;
        auto *knopf = new HauptKnopf(QStringLiteral("&Hochladen"));
        buehne.anordnung()->addWidget(knopf, 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        const QFontMetrics fm(knopf->font());
        // 28 is twice the primary padding of 14. The "&" is measured as text, so it is shown and
        // not turned into a mnemonic.
        QCOMPARE(knopf->sizeHint().width(), fm.horizontalAdvance(QStringLiteral("&Hochladen")) + 28);

        knopf->setText(QString(300, u'M'));
        // 300 "M" need far more than 120 px, so the text has to be cut.
        knopf->setFixedWidth(120);
        // Applies the fixed width now rather than on a later turn of the event loop.
        buehne.layout()->activate();
        QImage bild = buehne.bildVon(knopf);
        speichere(bild, QStringLiteral("knopf-gekuerzt"));
        // The rounded corners stay free: the text did not run over them.
        PRUEFE_FARBE(bild.pixelColor(0, 0), Marke::grund());
        PRUEFE_FARBE(bild.pixelColor(bild.width() - 1, 0), Marke::grund());
        // Four pixels in from the right edge, at mid-height, still shows blue, so the cut text
        // ends before the padding.
        PRUEFE_FARBE(bild.pixelColor(bild.width() - 4, bild.height() / 2), Marke::blau());
    }

    // At its size hint a button shows its whole text: the picture is the
    // same as with room to spare, only moved by half the extra room.
    void knopfGanzerText_data()
    {
        QTest::addColumn<int>("stil");
        QTest::addColumn<QString>("text");
        const QStringList texte{QStringLiteral("Hochladen"), QStringLiteral("Im Browser verbinden"),
                                QStringLiteral("Abmelden"), QStringLiteral("Müller & Söhne"),
                                QStringLiteral("Alle Belege ansehen")};
        for (const QString &t : texte) {
            QTest::addRow("haupt %s", qPrintable(t)) << int(Knopf::Stil::haupt) << t;
            QTest::addRow("zweit %s", qPrintable(t)) << int(Knopf::Stil::zweit) << t;
            QTest::addRow("leise %s", qPrintable(t)) << int(Knopf::Stil::leise) << t;
        }
    }

    void knopfGanzerText()
    {
        QFETCH(int, stil);
        QFETCH(QString, text);
        if (!setzeSchema(false))
            QSKIP("the desktop portal of this session decides the scheme");
        Buehne buehne;
        std::unique_ptr<Knopf> eigen = neuerKnopf(static_cast<Knopf::Stil>(stil), text);
        QPointer<Knopf> knopf = eigen.get();
        buehne.anordnung()->addWidget(eigen.release(), 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        const int breite = knopf->sizeHint().width();
        knopf->setFixedWidth(breite);
        buehne.layout()->activate();
        const QImage knapp = buehne.bildVon(knopf);
        // 40 px of extra room; a centred content moves by 20, hence `rand + 20` below.
        knopf->setFixedWidth(breite + 40);
        buehne.layout()->activate();
        const QImage weit = buehne.bildVon(knopf);
        // Only the text area is compared, without 14 px on each side. That is the padding of
        // primary and secondary buttons and covers the quiet button's 8. Example: a hint of 120
        // compares 92 columns from x = 14 in `knapp` and from x = 34 in `weit`.
        const int rand = 14;
        QCOMPARE(knapp.copy(rand, 0, breite - 2 * rand, knapp.height()),
                 weit.copy(rand + 20, 0, breite - 2 * rand, weit.height()));
    }

    void knopfSymbol()
    {
        if (!setzeSchema(false))
            QSKIP("the desktop portal of this session decides the scheme");
        Buehne buehne;
        auto *knopf = new HauptKnopf(QStringLiteral("Im Browser verbinden"));
        buehne.anordnung()->addWidget(knopf, 0, Qt::AlignLeft);
        const QSize ohne = knopf->sizeHint();
        knopf->setzeSymbol(QStringLiteral("safari"));
        // The symbol adds its 13 px width and a 6 px gap to the width.
        QCOMPARE(knopf->sizeHint().width(), ohne.width() + 13 + 6);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        const QImage bild = buehne.bildVon(knopf);
        speichere(bild, QStringLiteral("knopf-symbol"));
        // The symbol is drawn in the text's white, left of the text.
        bool weiss = false;
        // Scans the 13 columns the symbol takes just after the 14 px padding.
        for (int y = 0; y < bild.height(); ++y)
            for (int x = 14; x < 14 + 13; ++x)
                weiss = weiss || abstand(bild.pixelColor(x, y), Qt::white) <= 6;
        QVERIFY(weiss);
    }

    // Primary and secondary buttons answer only inside their rounded shape.
    void treffer_data()
    {
        QTest::addColumn<int>("stil");
        QTest::addColumn<bool>("ecke");
        // `ecke` says whether a click at (1, 1), outside the rounded corner, counts; only the
        // quiet button accepts it.
        QTest::newRow("haupt") << int(Knopf::Stil::haupt) << false;
        QTest::newRow("zweit") << int(Knopf::Stil::zweit) << false;
        QTest::newRow("leise") << int(Knopf::Stil::leise) << true;
    }

    void treffer()
    {
        QFETCH(int, stil);
        QFETCH(bool, ecke);
        Buehne buehne;
        std::unique_ptr<Knopf> eigen = neuerKnopf(static_cast<Knopf::Stil>(stil), QStringLiteral("Abmelden"));
        QPointer<Knopf> knopf = eigen.get();
        buehne.anordnung()->addWidget(eigen.release(), 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        QSignalSpy geklickt(knopf.data(), &QAbstractButton::clicked);

        // (0, 0) would mean the centre to QTest.
        QTest::mouseClick(knopf, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(geklickt.count(), ecke ? 1 : 0);
        // A click at the centre always counts, so the count rises by one.
        QTest::mouseClick(knopf, Qt::LeftButton, {}, knopf->rect().center());
        QCOMPARE(geklickt.count(), ecke ? 2 : 1);
    }

    void karte_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    void karte()
    {
        QFETCH(bool, dunkel);
        if (!setzeSchema(dunkel))
            QSKIP("the desktop portal of this session decides the scheme");
        Buehne buehne;
        auto *karte = new Karte;
        auto *erstes = new QLabel(QStringLiteral("weg"));
        karte->setzeInhalt(erstes);
        QPointer<QLabel> alt = erstes;
        auto *inhalt = new QLabel(QStringLiteral("Belege, die auf dich warten"));
        inhalt->setContentsMargins(16, 16, 16, 16);
        // Setting new content deletes the old one later. Sending the pending DeferredDelete events
        // runs that deletion now, so the QPointer can be checked.
        karte->setzeInhalt(inhalt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alt.isNull());
        QCOMPARE(karte->inhalt(), inhalt);
        QCOMPARE(inhalt->parentWidget(), karte);
        buehne.anordnung()->addWidget(karte);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));

        // No inset of its own: the content fills the card.
        QCOMPARE(inhalt->geometry(), karte->rect());
        const QImage bild = buehne.bildVon(karte);
        speichere(bild, QStringLiteral("karte-") + schemaname(dunkel));
        const QColor grund = Marke::grund();
        PRUEFE_FARBE(bild.pixelColor(0, 0), grund);               // outside the round corner
        // Eight pixels in at mid-height lies inside the border, on the surface.
        PRUEFE_FARBE(bild.pixelColor(8, bild.height() / 2), Marke::flaeche());
        // The left column at mid-height is the border pixel.
        PRUEFE_FARBE(bild.pixelColor(0, bild.height() / 2), randpixel(grund));
    }

    void pille_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    void pille()
    {
        QFETCH(bool, dunkel);
        if (!setzeSchema(dunkel))
            QSKIP("the desktop portal of this session decides the scheme");
        Buehne buehne;
        // Text from a file or the portal: shown as it stands, never as markup.
        const QString text = QStringLiteral("<b>Fehler</b> & <img src=\"/etc/passwd\">");
        auto *pille = new Pille(text, Marke::Farbe::fehler, Marke::Farbe::fehlerFlaeche);
        buehne.anordnung()->addWidget(pille, 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));

        // Plain text, so the tags and the entity are shown literally.
        QCOMPARE(pille->textFormat(), Qt::PlainText);
        QCOMPARE(pille->text(), text);
        QCOMPARE(pille->font(), Marke::schrift(11, QFont::DemiBold));
        const QFontMetrics fm(pille->font());
        // 8 px padding on each side and 3 px at top and bottom.
        QCOMPARE(pille->width(), fm.horizontalAdvance(text) + 16);
        QCOMPARE(pille->height(), fm.height() + 6);

        const QImage bild = buehne.bildVon(pille);
        speichere(bild, QStringLiteral("pille-") + schemaname(dunkel));
        const QColor grund = Marke::grund();
        PRUEFE_FARBE(bild.pixelColor(0, 0), grund);               // the capsule's round end
        // The surface colour may be translucent, so it is blended over the background.
        PRUEFE_FARBE(bild.pixelColor(4, bild.height() / 2), ueber(Marke::fehlerFlaeche(), grund));
        // The text colour over the blended surface. The tolerance of 16 leaves room for the edges
        // of the glyphs.
        QVERIFY(hatPixelNahe(bild, ueber(Marke::fehler(), ueber(Marke::fehlerFlaeche(), grund)), 16));
    }

    // A pill follows a change of the scheme without being made again.
    void pilleFolgtSchema()
    {
        if (!setzeSchema(false))
            QSKIP("the desktop portal of this session decides the scheme");
        Buehne buehne;
        auto *pille = new Pille(QStringLiteral("Hochgeladen"), Marke::Farbe::warnung, Marke::Farbe::warnungFlaeche);
        buehne.anordnung()->addWidget(pille, 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        QCOMPARE(pille->palette().color(QPalette::WindowText), Marke::warnung(Marke::Schema::hell));
        QVERIFY(setzeSchema(true));
        // The palette follows the scheme change on the existing pill.
        QCOMPARE(pille->palette().color(QPalette::WindowText), Marke::warnung(Marke::Schema::dunkel));
        const QImage bild = buehne.bildVon(pille);
        PRUEFE_FARBE(bild.pixelColor(4, bild.height() / 2),
                     ueber(Marke::warnungFlaeche(Marke::Schema::dunkel), Marke::grund(Marke::Schema::dunkel)));
    }

    void logo()
    {
        if (!setzeSchema(false))
            QSKIP("the desktop portal of this session decides the scheme");
        // The logo draws the application icon, so one is set first.
        QGuiApplication::setWindowIcon(Logo::programmsymbol());
        Buehne buehne;
        auto *logo = new Logo(40);
        buehne.anordnung()->addWidget(logo, 0, Qt::AlignLeft);
        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        // The requested size gives a square of that many pixels.
        QCOMPARE(logo->size(), QSize(40, 40));
        QImage bild = buehne.bildVon(logo);
        speichere(bild, QStringLiteral("logo-40"));
        // The icon's blue square, scaled into the frame.
        PRUEFE_FARBE(bild.pixelColor(5, 20), Marke::blau());
        PRUEFE_FARBE(bild.pixelColor(0, 0), Marke::grund());

        // Without an application icon the frame stays empty.
        QGuiApplication::setWindowIcon(QIcon());
        bild = buehne.bildVon(logo);
        // Without an icon, no pixel is even within 40 of blue.
        QVERIFY(!hatPixelNahe(bild, Marke::blau(), 40));
        PRUEFE_FARBE(bild.pixelColor(20, 20), Marke::grund());
    }

    void version_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.1") << QStringLiteral("2.1") << QStringLiteral("quib 2.1");
        // An empty or blank version is shown as "?".
        QTest::newRow("leer") << QString() << QStringLiteral("quib ?");
        QTest::newRow("leerzeichen") << QStringLiteral("  ") << QStringLiteral("quib ?");
    }

    void version()
    {
        QFETCH(QString, version);
        QFETCH(QString, text);
        QCOMPARE(Version::text(version), text);
        // With no argument, the version comes from QUIB_VERSION_ERWARTET, defined by the build.
        QCOMPARE(Version::text(), QStringLiteral("quib " QUIB_VERSION_ERWARTET));
    }

    // Everything on one sheet per scheme, for a reviewer to look at.
    void uebersicht_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    void uebersicht()
    {
        QFETCH(bool, dunkel);
        if (!setzeSchema(dunkel))
            QSKIP("the desktop portal of this session decides the scheme");
        QGuiApplication::setWindowIcon(Logo::programmsymbol());
        Buehne buehne;
        // Fixes the width; the height grows with the layout.
        buehne.resize(680, 10);

        auto *kopf = new QWidget;
        auto *kopfZeile = new QHBoxLayout(kopf);
        kopfZeile->setContentsMargins(0, 0, 0, 0);
        kopfZeile->addWidget(new Logo(32));
        auto *titel = new QLabel(Version::text());
        titel->setFont(Marke::schrift(15, QFont::Bold));
        QPalette tp = titel->palette();
        tp.setColor(QPalette::WindowText, Marke::text());
        titel->setPalette(tp);
        kopfZeile->addWidget(titel, 1);
        buehne.anordnung()->addWidget(kopf);

        auto *knoepfe = new QWidget;
        auto *knopfZeile = new QHBoxLayout(knoepfe);
        knopfZeile->setContentsMargins(0, 0, 0, 0);
        auto *verbinden = new HauptKnopf(QStringLiteral("Im Browser verbinden"));
        verbinden->setzeSymbol(QStringLiteral("safari"));
        knopfZeile->addWidget(verbinden);
        auto *gedrueckt = new HauptKnopf(QStringLiteral("Hochladen"));
        gedrueckt->setDown(true);
        knopfZeile->addWidget(gedrueckt);
        auto *ansehen = new ZweitKnopf(QStringLiteral("Alle Belege ansehen"));
        ansehen->setzeSymbol(QStringLiteral("externaldrive"));
        knopfZeile->addWidget(ansehen);
        knopfZeile->addWidget(new LeiseKnopf(QStringLiteral("Abmelden")));
        knopfZeile->addStretch();
        buehne.anordnung()->addWidget(knoepfe);

        auto *karte = new Karte;
        auto *inhalt = new QWidget;
        auto *spalte = new QVBoxLayout(inhalt);
        spalte->setContentsMargins(16, 16, 16, 16);
        spalte->setSpacing(10);
        auto *zeile = new QLabel(QStringLiteral("Müller & Söhne GmbH"));
        zeile->setTextFormat(Qt::PlainText);
        zeile->setFont(Marke::schrift(13, QFont::DemiBold));
        zeile->setPalette(tp);
        spalte->addWidget(zeile);
        auto *pillen = new QHBoxLayout;
        pillen->addWidget(new Pille(QStringLiteral("Hochgeladen"), Marke::Farbe::graphit, Marke::Farbe::mint));
        pillen->addWidget(new Pille(QStringLiteral("Lädt hoch"), Marke::Farbe::blau, Marke::Farbe::blauHell));
        pillen->addWidget(new Pille(QStringLiteral("Nicht angenommen"), Marke::Farbe::fehler, Marke::Farbe::fehlerFlaeche));
        pillen->addWidget(new Pille(QStringLiteral("Wartet"), Marke::Farbe::warnung, Marke::Farbe::warnungFlaeche));
        pillen->addWidget(new Pille(QStringLiteral("Schon vorhanden"), Marke::Farbe::textZwei, Marke::Farbe::flaecheHover));
        pillen->addStretch();
        spalte->addLayout(pillen);
        auto *symbole = new QHBoxLayout;
        for (const QString &symbol : Symbole::alle()) {
            auto *s = new QLabel;
            // Each symbol is drawn 18 px high in blue, at the window's pixel ratio so it stays
            // sharp.
            s->setPixmap(Symbole::bild(symbol, 18, Marke::blau(), buehne.devicePixelRatioF()));
            // The symbol name is escaped because tooltips may be read as rich text.
            s->setToolTip(symbol.toHtmlEscaped());
            symbole->addWidget(s);
        }
        symbole->addStretch();
        spalte->addLayout(symbole);
        karte->setzeInhalt(inhalt);
        buehne.anordnung()->addWidget(karte);

        buehne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&buehne));
        // Grabs the whole window, since the sheet is the window itself.
        const QImage bild = buehne.bildVon(&buehne);
        speichere(bild, QStringLiteral("marke-") + schemaname(dunkel));
        // A point inside the 12 px margin shows only the background.
        PRUEFE_FARBE(bild.pixelColor(2, 2), Marke::grund());
    }
};

// Needs a QApplication, because widgets are shown and grabbed.
QTEST_MAIN(MarkeBausteineTest)
#include "MarkeBausteineTest.moc"
