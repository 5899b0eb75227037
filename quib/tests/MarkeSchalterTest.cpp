/*
 * Tests the Schalter switch widget in two ways. One test checks that mouse clicks toggle the
 * checked state and emit clicked with the new state, and that setChecked emits nothing. A
 * data-driven test renders the switch off and on into images filled with the surface colour. It
 * samples each image at the quarter and three-quarter points and compares the pixels with Marke's
 * colours under a light and a dark palette. The palette is saved before the first test and
 * restored after each one, so a dark row cannot leak into later tests.
 */
#include "Marke/Marke.h"
#include "Marke/Schalter.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace quib;

namespace {

// Only the Window colour changes; the colour test expects Marke::schema to report dark or light
// from this palette.
QPalette palette(bool dunkel)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dunkel ? QColor(0x24, 0x24, 0x28) : QColor(0xEF, 0xEF, 0xEF));
    return p;
}

// Largest difference in any one channel, alpha ignored; (10,20,30) against (12,25,30) gives 5.
int abstand(QColor a, QColor b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Source-over blend per channel with an opaque result; red 1.0 at alpha 0.25 over red 0.0 gives
// 0.25.
QColor ueber(const QColor &oben, const QColor &unten)
{
    const qreal a = oben.alphaF();
    return QColor::fromRgbF(static_cast<float>(oben.redF() * a + unten.redF() * (1 - a)),
                            static_cast<float>(oben.greenF() * a + unten.greenF() * (1 - a)),
                            static_cast<float>(oben.blueF() * a + unten.blueF() * (1 - a)));
}

} // namespace

// The switch of the design kit: a click toggles it and reports the new
// state; on it is tinted `blau` with the knob at the right, off it is grey
// with the knob at the left, in light and in dark.
class MarkeSchalterTest : public QObject {
    Q_OBJECT

private:
    QPalette urspruenglich_;

private slots:
    void initTestCase() { urspruenglich_ = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(urspruenglich_); }

    void klick()
    {
        Schalter schalter;
        schalter.show();
        // Waiting for exposure gives the widget real geometry before the synthetic clicks are
        // sent.
        QVERIFY(QTest::qWaitForWindowExposed(&schalter));
        QVERIFY(schalter.isCheckable());
        QSignalSpy geklickt(&schalter, &QAbstractButton::clicked);
        QTest::mouseClick(&schalter, Qt::LeftButton);
        QVERIFY(schalter.isChecked());
        // This click lands at (1, 1) rather than the centre, and it must still toggle the switch
        // back.
        QTest::mouseClick(&schalter, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(!schalter.isChecked());
        QCOMPARE(geklickt.size(), 2);
        // The clicked signal's bool argument carries the state after the toggle: true, then false.
        QCOMPARE(geklickt.at(0).at(0).toBool(), true);
        QCOMPARE(geklickt.at(1).at(0).toBool(), false);
        // Set from outside it changes without a click.
        schalter.setChecked(true);
        QCOMPARE(geklickt.size(), 2);
    }

    void farben_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    void farben()
    {
        QFETCH(bool, dunkel);
        QApplication::setPalette(palette(dunkel));
        // When Marke::schema does not follow the palette, this row cannot be checked, so it is
        // skipped.
        if (Marke::schema() != (dunkel ? Marke::Schema::dunkel : Marke::Schema::hell))
            QSKIP("the desktop portal of this session decides the scheme");

        Schalter schalter;
        // The switch is rendered at its size hint, so the quarter points fall on the capsule and
        // on the knob.
        schalter.resize(schalter.sizeHint());
        QImage aus(schalter.size(), QImage::Format_ARGB32);
        // The image is filled with the surface colour first, so translucent track pixels blend
        // over the background that ueber assumes.
        aus.fill(Marke::flaeche());
        schalter.render(&aus, QPoint(), QRegion(), QWidget::DrawChildren);
        schalter.setChecked(true);
        QImage an(schalter.size(), QImage::Format_ARGB32);
        an.fill(Marke::flaeche());
        schalter.render(&an, QPoint(), QRegion(), QWidget::DrawChildren);

        // For a 40×24 switch the sample points are (10,12) and (30,12).
        const QPoint links(schalter.width() / 4, schalter.height() / 2);
        const QPoint rechts(schalter.width() * 3 / 4, schalter.height() / 2);
        // On: blue capsule on the left, white knob on the right.
        QVERIFY(abstand(an.pixelColor(links), Marke::blau()) <= 2);
        QVERIFY(abstand(an.pixelColor(rechts), Qt::white) <= 2);
        QCOMPARE(schalter.spurfarbe(), Marke::blau());
        // Off: the grey capsule on the right, the knob on the left.
        QVERIFY(abstand(aus.pixelColor(rechts), ueber(Marke::rand(), Marke::flaeche())) <= 3);
        QVERIFY(abstand(aus.pixelColor(links), Qt::white) <= 2);
        // The off track must differ from the surface by more than 8 in some channel to stay
        // visible.
        QVERIFY(abstand(aus.pixelColor(rechts), Marke::flaeche()) > 8);

        QDir().mkpath(QStringLiteral(QUIB_ARTEFAKTE));
        const QString schema = dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell");
        // The images are enlarged fourfold for viewing and written to the directory named by
        // QUIB_ARTEFAKTE, which is created if absent.
        QVERIFY(an.scaled(an.size() * 4).save(QDir(QStringLiteral(QUIB_ARTEFAKTE))
                                                  .filePath(QStringLiteral("Schalter-an-") + schema + ".png")));
        QVERIFY(aus.scaled(aus.size() * 4).save(QDir(QStringLiteral(QUIB_ARTEFAKTE))
                                                    .filePath(QStringLiteral("Schalter-aus-") + schema + ".png")));
    }
};

QTEST_MAIN(MarkeSchalterTest)
#include "MarkeSchalterTest.moc"
