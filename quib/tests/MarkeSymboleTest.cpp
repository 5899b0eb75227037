/*
 * Tests the tray images of Menuesymbol and the drawn symbol set of Symbole. Tray tests render each
 * state name at several sizes and count badge-red pixels. They also require every state's image to
 * equal either the quiet tray picture or the warning one. Symbol tests clear the icon theme so
 * Symbole draws its own shapes, then check the tint, size and pixel density. A temporary icon
 * theme shows that a theme image, tinted, takes precedence. The theme search paths and theme name
 * are captured once and restored after every test, because several tests change them process-wide.
 */
#include "Marke/Marke.h"
#include "Marke/Menuesymbol.h"
#include "Marke/Symbole.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace quib;

namespace {

// Largest difference in any one channel, alpha ignored.
int abstand(QColor a, QColor b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Pixels close to the red of the "!" badge.
int rotePixel(const QImage &bild)
{
    // Only nearly opaque pixels within 24 per channel of this red count, so anti-aliased badge
    // edges are left out.
    const QColor rot(0xE0, 0x24, 0x1B);
    int zahl = 0;
    for (int y = 0; y < bild.height(); ++y)
        for (int x = 0; x < bild.width(); ++x)
            if (bild.pixelColor(x, y).alpha() > 200 && abstand(bild.pixelColor(x, y), rot) <= 24)
                ++zahl;
    return zahl;
}

QImage bildVon(const QIcon &icon, int seite)
{
    // A device pixel ratio of 1.0 makes the image exactly seite by seite pixels, and ARGB32 makes
    // images comparable pixel by pixel.
    return icon.pixmap(QSize(seite, seite), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

void speichere(const QImage &bild, const QString &name)
{
    QDir().mkpath(QStringLiteral(QUIB_ARTEFAKTE));
    // A QVERIFY failure here returns only from this helper and marks the running test as failed.
    QVERIFY(bild.save(QDir(QStringLiteral(QUIB_ARTEFAKTE)).filePath(name + QStringLiteral(".png"))));
}

// Every opaque pixel in `farbe`, and enough of them to make a shape.
void pruefeEinfarbig(const QPixmap &bild, const QColor &farbe)
{
    const QImage b = bild.toImage().convertToFormat(QImage::Format_ARGB32);
    int deckend = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QColor c = b.pixelColor(x, y);
            // Pixels with alpha below 250 are skipped, because anti-aliased edges mix with
            // transparency; every remaining pixel must be within 1 of farbe.
            if (c.alpha() < 250)
                continue;
            ++deckend;
            QVERIFY2(abstand(c, farbe) <= 1, qPrintable(c.name()));
        }
    // Requiring at least 6 opaque pixels stops an empty image from passing.
    QVERIFY(deckend >= 6);
}

} // namespace

class MarkeSymboleTest : public QObject {
    Q_OBJECT

private:
    QStringList suchpfade_;
    QString thema_;

private slots:
    void initTestCase()
    {
        suchpfade_ = QIcon::themeSearchPaths();
        thema_ = QIcon::themeName();
    }

    void cleanup()
    {
        QIcon::setThemeSearchPaths(suchpfade_);
        QIcon::setThemeName(thema_);
    }

    void leiste_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ausrufezeichen");
        QTest::newRow("ruhig") << QStringLiteral("tray") << false;
        QTest::newRow("aktiv") << QStringLiteral("arrow.up.circle") << false;
        QTest::newRow("abgewiesen") << QStringLiteral("exclamationmark.triangle") << true;
        QTest::newRow("neu verbinden") << QStringLiteral("person.crop.circle.badge.exclamationmark") << true;
    }

    // The icon is the same in every state; the states that need the user
    // carry the "!" in the image itself.
    void leiste()
    {
        QFETCH(QString, name);
        QFETCH(bool, ausrufezeichen);
        QCOMPARE(Menuesymbol::mitAusrufezeichen(name), ausrufezeichen);
        const QIcon icon = Menuesymbol::bild(name);
        QVERIFY(!icon.isNull());
        // Badge states need at least seite/2 red pixels, for example 11 at 22 px; other states
        // must have none.
        for (int seite : {16, 22, 24, 48}) {
            const QImage bild = bildVon(icon, seite);
            QCOMPARE(bild.size(), QSize(seite, seite));
            if (ausrufezeichen)
                QVERIFY2(rotePixel(bild) >= seite / 2, qPrintable(QString::number(rotePixel(bild))));
            else
                QCOMPARE(rotePixel(bild), 0);
        }
        speichere(bildVon(icon, 22), QStringLiteral("leiste-") + name);
        speichere(bildVon(icon, 64), QStringLiteral("leiste-") + name + QStringLiteral("-64"));

        const QImage ruhig = bildVon(Menuesymbol::bild(QStringLiteral("tray")), 22);
        const QImage achtung = bildVon(Menuesymbol::bild(QStringLiteral("exclamationmark.triangle")), 22);
        QVERIFY(ruhig != achtung);
        // Exact equality means each state name resolves to one of just two pictures, the quiet
        // tray or the warning image.
        QCOMPARE(bildVon(icon, 22), ausrufezeichen ? achtung : ruhig);
        // Outside the badge both images are the same picture.
        QCOMPARE(bildVon(icon, 22).copy(0, 0, 9, 22), ruhig.copy(0, 0, 9, 22));
    }

    void symbole_data()
    {
        QTest::addColumn<QString>("symbol");
        // Each symbol from Symbole::alle becomes a data row named after itself.
        for (const QString &s : Symbole::alle())
            QTest::newRow(qPrintable(s)) << s;
    }

    // Without an icon theme every symbol comes from our own drawings, in
    // the colour asked for.
    void symbole()
    {
        QFETCH(QString, symbol);
        // An empty theme name leaves no theme to look in, so the icon must come from the drawings.
        QIcon::setThemeName(QString());
        QVERIFY(!Symbole::icon(symbol).isNull());
        const QPixmap blau = Symbole::bild(symbol, 18, Marke::blau(Marke::Schema::hell));
        QCOMPARE(blau.deviceIndependentSize(), QSizeF(18, 18));
        pruefeEinfarbig(blau, Marke::blau(Marke::Schema::hell));
        pruefeEinfarbig(Symbole::bild(symbol, 16, Marke::warnung(Marke::Schema::dunkel)),
                        Marke::warnung(Marke::Schema::dunkel));
        // Dense screens get more pixels, not a scaled-up image.
        const QPixmap dicht = Symbole::bild(symbol, 18, Qt::black, 2.0);
        // At ratio 2.0 the pixmap holds 36×36 pixels but still measures 18×18 logical units.
        QCOMPARE(dicht.size(), QSize(36, 36));
        QCOMPARE(dicht.deviceIndependentSize(), QSizeF(18, 18));
    }

    void tabelle()
    {
        const QStringList alle = Symbole::alle();
        // Every symbol the windows name, once.
        for (const char *s : {"checkmark", "minus", "plus", "chevron.right", "ellipsis",
                              "exclamationmark.triangle.fill", "externaldrive",
                              "externaldrive.badge.exclamationmark", "folder", "folder.fill", "icloud",
                              "lock.open", "safari", "tray", "tray.and.arrow.up.fill",
                              "tray.and.arrow.down.fill", "doc", "doc.richtext", "photo",
                              "chevron.left.forwardslash.chevron.right"})
            QCOMPARE(alle.count(QString::fromLatin1(s)), 1);
        // These names follow the symbolic naming of freedesktop icon themes.
        QCOMPARE(Symbole::themenname(QStringLiteral("folder")), QStringLiteral("folder-symbolic"));
        QCOMPARE(Symbole::themenname(QStringLiteral("externaldrive")), QStringLiteral("drive-harddisk-symbolic"));
        // An unknown symbol gives a null icon, a null pixmap and an empty theme name.
        QVERIFY(Symbole::icon(QStringLiteral("gibt.es.nicht")).isNull());
        QVERIFY(Symbole::bild(QStringLiteral("gibt.es.nicht"), 16, Qt::black).isNull());
        QVERIFY(Symbole::themenname(QStringLiteral("gibt.es.nicht")).isEmpty());
    }

    // An icon theme that has the name wins over our drawing; a symbol
    // without a theme name keeps ours.
    void themaZuerst()
    {
        // The temporary directory is deleted when the test ends, and cleanup restores the search
        // paths that point into it.
        QTemporaryDir ort;
        const QDir thema(ort.filePath(QStringLiteral("quibtest")));
        QVERIFY(thema.mkpath(QStringLiteral("16x16/places")));
        QFile index(thema.filePath(QStringLiteral("index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // This is a minimal index.theme with one fixed-size 16-pixel directory, enough for
        // folder-symbolic to be found.
        index.write("[Icon Theme]\nName=quibtest\nDirectories=16x16/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n");
        index.close();
        // The theme's folder: a full square, unlike our own drawing.
        QImage quadrat(16, 16, QImage::Format_ARGB32);
        quadrat.fill(Qt::black);
        QVERIFY(quadrat.save(thema.filePath(QStringLiteral("16x16/places/folder-symbolic.png"))));

        QIcon::setThemeSearchPaths({ort.path()});
        QIcon::setThemeName(QStringLiteral("quibtest"));

        const QColor rot(0xB4, 0x23, 0x18);
        QImage bild = Symbole::bild(QStringLiteral("folder"), 16, rot).toImage().convertToFormat(QImage::Format_ARGB32);
        // The corners and centre all come out red: the fully opaque black theme square is
        // recoloured with the requested colour.
        QCOMPARE(bild.pixelColor(0, 0), rot);
        QCOMPARE(bild.pixelColor(15, 15), rot);
        QCOMPARE(bild.pixelColor(8, 8), rot);
        // The icon carries the theme name, so it came from the theme rather than from a drawing.
        QVERIFY(!Symbole::icon(QStringLiteral("folder")).name().isEmpty());

        // "tray" has no theme name: our drawing, whose corners are empty.
        bild = Symbole::bild(QStringLiteral("tray"), 16, rot).toImage().convertToFormat(QImage::Format_ARGB32);
        // A transparent corner shows that this image is the drawing, not a theme square.
        QCOMPARE(bild.pixelColor(0, 0).alpha(), 0);
    }

    // Our own images, on one sheet for a reviewer.
    void uebersicht()
    {
        const QStringList alle = Symbole::alle();
        // Each cell is 28 px wide, a 20 px symbol plus an 8 px gap, after an 8 px margin; 10
        // symbols give 288 px. The 36 px height is 8 + 20 + 8.
        QImage blatt(alle.size() * 28 + 8, 36, QImage::Format_ARGB32);
        blatt.fill(Marke::flaeche(Marke::Schema::hell));
        QPainter maler(&blatt);
        int x = 8;
        for (const QString &s : alle) {
            maler.drawPixmap(x, 8, Symbole::bild(s, 20, Marke::text(Marke::Schema::hell)));
            x += 28;
        }
        // The painter is ended before the image is saved, so all drawing has finished.
        maler.end();
        speichere(blatt, QStringLiteral("symbole"));
    }
};

QTEST_MAIN(MarkeSymboleTest)
#include "MarkeSymboleTest.moc"
