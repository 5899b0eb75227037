/*
 * Drives the queue window's history card with Qt Test. Each test registers companies in a model
 * environment, opens a Schlangenfenster on a Modell, switches to "Zuletzt" and adds queue rows
 * with legeAn. It then reads the card back through object names such as "zeile:<id>",
 * "unterzeile", "zuletztBereich" and "fehlerAusblenden". The helpers in the anonymous namespace
 * turn the card's layout into a list of row names and separators that can be compared as a whole.
 * An address catcher takes http and https for the test object's lifetime, so double clicks can be
 * checked without a browser, and every window gets its actions from one Fensteraufzeichnung.
 */
#include "Fenster/Ordneransicht.h"
#include "Fenster/Schlangenfenster.h"
#include "Fenster/Textzeile.h"
#include "Fenster/Trennlinie.h"
#include "Fenster/Verlaufskarte.h"
#include "Fenster/Verlaufszeile.h"
#include "Marke/Knopf.h"
#include "Marke/Marke.h"
#include "Marke/Pille.h"
#include "Modell/Modell.h"

#include "hilfen/Adressfaenger.h"
#include "hilfen/Artefakt.h"
#include "hilfen/Fensteraufzeichnung.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Schlangenzeilen.h"
#include "hilfen/Tipp.h"

#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"

#include <QAbstractButton>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <ctime>

using namespace quib;
using namespace quib::test;

namespace {

// Fixed time in seconds for the rows' timestamps. With TZ fixed in initTestCase, the second lines
// compare against fixed text, and jetzt + 60 reads one minute later.
constexpr double jetzt = 1'765'000'000.0;

bool sichtbar(const QWidget *w)
{
    // A null widget counts as not shown. isHidden reads the widget's own hidden state, so a button
    // can be checked before its window is shown, as fehlerAusblenden does.
    return w && !w->isHidden();
}

// The "Zuletzt" list as it stands: "zeile:<id>" per row, "---" for a
// separator (with its indent when it is not 48).
QStringList liste(const Schlangenfenster &fenster)
{
    QStringList teile;
    const auto *bereich = fenster.findChild<QScrollArea *>(QStringLiteral("zuletztBereich"));
    // No area or no content widget yields an empty list.
    if (!bereich || !bereich->widget())
        return teile;
    const QLayout *spalte = bereich->widget()->layout();
    // Layout items without a widget, such as stretches, are skipped, so only rows and separators
    // appear in the list.
    for (int i = 0; i < spalte->count(); ++i) {
        QWidget *w = spalte->itemAt(i)->widget();
        if (!w)
            continue;
        // A separator is written by its indent rather than its object name, so the expected lists
        // speak of rows and separators alone.
        if (auto *linie = qobject_cast<Trennlinie *>(w))
            teile.append(linie->einzug() == 48 ? QStringLiteral("---") : QStringLiteral("--- %1").arg(linie->einzug()));
        else
            teile.append(w->objectName());
    }
    return teile;
}

Verlaufszeile *zeileFuer(const Schlangenfenster &fenster, qint64 id)
{
    // Rows carry the queue id in their object name; the result is null when no row for that id is
    // on the card, as fehlerAusblenden expects for a row beyond the newest 50.
    return fenster.findChild<Verlaufszeile *>(QStringLiteral("zeile:%1").arg(id));
}

QWidget *aktuell(const Schlangenfenster &fenster)
{
    // Takes the first QStackedWidget among the window's children; the tests compare its current
    // page with "ordnerBereich", "leer" or "zuletztBereich".
    return fenster.findChild<QStackedWidget *>()->currentWidget();
}

} // namespace

// The queue window's card: "Ordner" and "Zuletzt", the rows with their
// pills, second lines and double click, and clearing refused rows.
class VerlaufskarteTest : public QObject {
    Q_OBJECT

private:
    // Takes https and http for the test object's lifetime, so a double click adds to
    // oeffner.adressen instead of opening a browser.
    Adressfaenger oeffner{{QStringLiteral("https"), QStringLiteral("http")}};

    Fensteraufzeichnung aufzeichnung;

    // Every window built in these tests gets its actions from this one recording.
    Fensteraktionen aktionen() { return aufzeichnung.aktionen(); }

    static void zeigeZuletzt(Schlangenfenster &fenster)
    {
        // Switches the way a user does, by clicking the "zuletzt" button, so the button's wiring
        // is tested along with the page.
        fenster.findChild<QAbstractButton *>(QStringLiteral("zuletzt"))->click();
    }

private slots:
    void initTestCase()
    {
        // The zone is set in the environment and tzset reloads it, so local times derived from
        // jetzt are the same on every machine.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        deutsch();
        // The screenshot shows the rows in the program's own font.
        Marke::registriereSchrift();
    }


    // Clears caught addresses before each test, so one test's double click cannot show up in
    // another's comparison.
    void init() { oeffner.adressen.clear(); }

    // A new window starts on "Ordner" with the folder view in a scroll
    // area; switching shows "Zuletzt", empty here, and back.
    void ansichten()
    {
        Modellumgebung u;
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        // View 0 is "Ordner" and 1 is "Zuletzt", as the checks after each click show.
        QCOMPARE(fenster.verlauf().ansicht(), 0);
        auto *ordner = fenster.findChild<QScrollArea *>(QStringLiteral("ordnerBereich"));
        QVERIFY(ordner);
        QVERIFY(qobject_cast<Ordneransicht *>(ordner->widget()));
        QCOMPARE(aktuell(fenster), ordner);
        QVERIFY(fenster.findChild<QAbstractButton *>(QStringLiteral("ordner"))->isChecked());

        zeigeZuletzt(fenster);
        QCOMPARE(fenster.verlauf().ansicht(), 1);
        // With no rows, the stack shows the "leer" text line instead of the scroll area.
        auto *leer = fenster.findChild<Textzeile *>(QStringLiteral("leer"));
        QCOMPARE(aktuell(fenster), leer);
        QCOMPARE(leer->text(), QStringLiteral("Noch nichts hochgeladen."));
        QVERIFY(!fenster.findChild<QAbstractButton *>(QStringLiteral("ordner"))->isChecked());

        fenster.findChild<QAbstractButton *>(QStringLiteral("ordner"))->click();
        QCOMPARE(fenster.verlauf().ansicht(), 0);
        QCOMPARE(aktuell(fenster), ordner);
        halteAn(modell);
    }

    // Rows that need attention or were refused first, then the finished
    // ones; a separator between rows, none after the last; each pill as its
    // state says.
    void zuletzt()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        zeigeZuletzt(fenster);
        // legeAn returns ids in the order given: ids[0] refused, ids[1] finished, ids[2]
        // duplicate, ids[3] uploading. Rows are added after the switch, so the shown list must
        // follow the model. Expected order: uploading, then refused although it is oldest, then
        // duplicate and finished, with three separators for four rows.
        const QList<qint64> ids = legeAn(modell, a.mandant,
                                         {{"alt-abgelehnt.pdf", Zustand::abgelehnt, "D-2001"},
                                          {"fertig.pdf", Zustand::hochgeladen},
                                          {"doppelt.png", Zustand::dublette},
                                          {"laeuft.xml", Zustand::laedt}}, jetzt);
        // Newest first: laeuft, doppelt, fertig, alt-abgelehnt.
        QCOMPARE(liste(fenster), (QStringList{QStringLiteral("zeile:%1").arg(ids[3]), "---",
                                              QStringLiteral("zeile:%1").arg(ids[0]), "---",
                                              QStringLiteral("zeile:%1").arg(ids[2]), "---",
                                              QStringLiteral("zeile:%1").arg(ids[1])}));
        // With rows present, the stack shows the scroll area and no longer the "leer" line.
        QCOMPARE(aktuell(fenster), fenster.findChild<QScrollArea *>(QStringLiteral("zuletztBereich")));

        // Reads the first Pille found in a row; each row here carries one.
        const auto pille = [&](qint64 id) { return zeileFuer(fenster, id)->findChild<Pille *>()->text(); };
        // A refused row's pill joins its state and error code with a middle dot.
        QCOMPARE(pille(ids[0]), QStringLiteral("Nicht angenommen · D-2001"));
        QCOMPARE(pille(ids[1]), QStringLiteral("Hochgeladen"));
        QCOMPARE(pille(ids[2]), QStringLiteral("Schon vorhanden"));
        QCOMPARE(pille(ids[3]), QStringLiteral("Lädt hoch"));
        // One company: the second line is the date alone.
        QCOMPARE(zeileFuer(fenster, ids[1])->findChild<Textzeile *>(QStringLiteral("unterzeile"))->text(),
                 QStringLiteral("06.12.25 06:46"));

        // A row that changes state shows its new pill.
        modell.schlange().setze(ids[3], Zustand::hochgeladen, std::nullopt, 0, 0, 5, jetzt + 10);
        // The new state is written to the queue first; the pill is checked only after
        // aktualisiere.
        modell.aktualisiere();
        QCOMPARE(pille(ids[3]), QStringLiteral("Hochgeladen"));
        // Now finished, the former uploading row leaves the leading group, so the refused row
        // heads the list.
        QCOMPARE(liste(fenster).first(), QStringLiteral("zeile:%1").arg(ids[0]));
        halteAn(modell);
    }

    // A long list's scroll bar stays inside the card: the card's right
    // border runs unbroken beside it, and the lower corner stays round.
    void rollbalkenInDerKarte()
    {
        // Light scheme, so the saved picture and the border colour read below are the light ones;
        // setzeSchema reports whether the design kit took it.
        QVERIFY(setzeSchema(false));
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        // Thirty rows in a 640 by 520 window are more than the list area holds, which the wait for
        // a visible vertical bar below confirms.
        fenster.resize(640, 520);
        QList<Schlangenzeile> zeilen;
        for (int i = 0; i < 30; ++i)
            zeilen.append({QStringLiteral("beleg-%1.pdf").arg(i), Zustand::hochgeladen});
        legeAn(modell, a.mandant, zeilen, jetzt);
        zeigeZuletzt(fenster);
        fenster.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenster));
        auto *bereich = fenster.findChild<QScrollArea *>(QStringLiteral("zuletztBereich"));
        // QTRY_VERIFY retries until the bar shows, since the layout settles only after the window
        // is exposed.
        QTRY_VERIFY(bereich->verticalScrollBar()->isVisible());
        Verlaufskarte &karte = fenster.verlauf();
        // Grabbed once; pixels are read from this image in device pixels, hence the multiplication
        // by devicePixelRatio below.
        const QImage bild = karte.grab().toImage();
        QVERIFY(speichereBild(karte, QStringLiteral("Verlaufskarte-rollbalken-hell")));
        // The image's last column, where the card's right border is drawn.
        const int rechts = bild.width() - 1;
        // The bar's rectangle mapped into the card's coordinates, so it can be compared with the
        // grabbed image.
        const QRect balken(bereich->verticalScrollBar()->mapTo(&karte, QPoint(0, 0)),
                           bereich->verticalScrollBar()->size());
        // The bar must end left of the border column.
        QVERIFY2(balken.right() < rechts, qPrintable(QStringLiteral("%1 < %2").arg(balken.right()).arg(rechts)));
        // Where the corner's arc starts (radius 14), the bar has ended.
        QVERIFY2(balken.bottom() <= bild.height() - 1 - 7,
                 qPrintable(QStringLiteral("%1 / %2").arg(balken.bottom()).arg(bild.height())));
        // The border as it shows beside the header, where no bar can be.
        const QColor rand = bild.pixelColor(rechts * bild.devicePixelRatio(), 20 * bild.devicePixelRatio());
        // Above the corner's arc the border is straight and the same all along.
        for (int y = balken.top(); y <= std::min(balken.bottom(), bild.height() - 1 - 16); y += 7) {
            // Samples every seventh row from the bar's top down to 16 rows above the image's
            // bottom, each compared with the border colour read beside the header.
            const QColor c = bild.pixelColor(rechts * bild.devicePixelRatio(), y * bild.devicePixelRatio());
            QVERIFY2(c == rand,
                     qPrintable(QStringLiteral("y %1: %2 statt %3").arg(y).arg(c.name(), rand.name())));
        }
        halteAn(modell);
    }

    // With two companies each row's second line begins with its company.
    void zweiFirmen()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant, b.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        zeigeZuletzt(fenster);
        const qint64 ida = legeAn(modell, a.mandant, {{"a.pdf", Zustand::hochgeladen}}, jetzt).first();
        // Added 60 seconds after the first row, so its time reads one minute later; a row in state
        // bereit also gets a date line.
        const qint64 idb = legeAn(modell, b.mandant, {{"b.pdf", Zustand::bereit}}, jetzt + 60).first();
        QCOMPARE(zeileFuer(fenster, ida)->findChild<Textzeile *>(QStringLiteral("unterzeile"))->text(),
                 QStringLiteral("Alpha GmbH · 06.12.25 06:46"));
        QCOMPARE(zeileFuer(fenster, idb)->findChild<Textzeile *>(QStringLiteral("unterzeile"))->text(),
                 QStringLiteral("Beta KG · 06.12.25 06:47"));
        halteAn(modell);
    }

    void doppelklick_data()
    {
        QTest::addColumn<int>("zustand");
        QTest::addColumn<QString>("fehler");
        QTest::addColumn<qint64>("beleg"); // -1: none
        QTest::addColumn<QString>("pfad");  // empty: nothing opens
        QTest::addColumn<QString>("hilfe");
        // Each row gives the state, the error code ("" for none), the portal receipt id, the path
        // expected to open against the portal base, and the expected help text.
        QTest::newRow("hochgeladen mit Beleg") << int(Zustand::hochgeladen) << "" << qint64(17) << "belege/17"
                                               << "Doppelklick öffnet den Beleg im Portal";
        // A duplicate with no receipt id still opens, at "belege" alone instead of "belege/<id>".
        QTest::newRow("dublette ohne Beleg") << int(Zustand::dublette) << "" << qint64(-1) << "belege"
                                             << "Doppelklick öffnet den Beleg im Portal";
        // An uploading row opens nothing and has no help text.
        QTest::newRow("lädt") << int(Zustand::laedt) << "" << qint64(-1) << "" << "";
        QTest::newRow("abgelehnt") << int(Zustand::abgelehnt) << "D-2001" << qint64(-1) << "" << "D-2001";
        // A refused row without a code has an empty help text.
        QTest::newRow("abgelehnt ohne Code") << int(Zustand::abgelehnt) << "" << qint64(-1) << "" << "";
        // Markup and an ampersand in a code must come back exactly as stored, not read as rich
        // text.
        QTest::newRow("Code mit Auszeichnung") << int(Zustand::abgelehnt) << "<i>X</i>" << qint64(-1) << ""
                                               << "<i>X</i>";
        QTest::newRow("Code mit &") << int(Zustand::abgelehnt) << "A & B" << qint64(-1) << "" << "A & B";
    }

    // A double click opens uploaded receipts in the portal and nothing
    // else; the help text says so, or shows the row's code as text.
    void doppelklick()
    {
        QFETCH(int, zustand);
        QFETCH(QString, fehler);
        QFETCH(qint64, beleg);
        QFETCH(QString, pfad);
        QFETCH(QString, hilfe);
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        zeigeZuletzt(fenster);
        // An empty error string and a negative receipt id become std::nullopt, so the row has no
        // error or no receipt.
        const qint64 id = legeAn(modell, a.mandant,
                                 {{"x.pdf", Zustand(zustand),
                                   fehler.isEmpty() ? std::nullopt : std::optional<QString>(fehler),
                                   beleg < 0 ? std::nullopt : std::optional<qint64>(beleg)}}, jetzt)
                              .first();
        Verlaufszeile *zeile = zeileFuer(fenster, id);
        QVERIFY(zeile);
        // The help text is checked before the double click, on the freshly made row.
        QCOMPARE(gezeigterTipp(zeile->toolTip()), hilfe);
        QTest::mouseDClick(zeile, Qt::LeftButton, Qt::NoModifier, QPoint(zeile->width() / 2, 5));
        if (pfad.isEmpty()) {
            QVERIFY(oeffner.adressen.isEmpty());
        } else {
            // Exactly one caught address: the portal base with pfad resolved against it,
            // "belege/17" for receipt 17.
            QCOMPARE(oeffner.adressen, QList<QUrl>{modell.portal().portalBasis().resolved(QUrl(pfad))});
        }
        halteAn(modell);
    }

    // "Fehler ausblenden" shows while a refused row is open, also one no
    // longer among the 50 newest; it deletes refused rows only and clears
    // the hint.
    void fehlerAusblenden()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        zeigeZuletzt(fenster);
        auto *knopf = fenster.findChild<Knopf *>(QStringLiteral("fehlerAusblenden"));
        QVERIFY(knopf);
        // With no refused row, the button exists but is hidden.
        QVERIFY(!sichtbar(knopf));

        // The refused row is added at jetzt; the 51 rows after it, at jetzt + 100, are newer and
        // push it out of the newest 50.
        const qint64 alt = legeAn(modell, a.mandant, {{"alt.pdf", Zustand::abgelehnt, "D-2001"}}, jetzt).first();
        QList<Schlangenzeile> neuere;
        for (int i = 0; i < 50; ++i)
            neuere.append({QStringLiteral("neu %1.pdf").arg(i), Zustand::hochgeladen});
        neuere.append({"wartet.pdf", Zustand::wartetAufNetz});
        legeAn(modell, a.mandant, neuere, jetzt + 100);
        QVERIFY(!zeileFuer(fenster, alt));
        // 2 * 50 - 1 entries: 50 rows with 49 separators between them.
        QCOMPARE(liste(fenster).size(), 2 * 50 - 1);
        QVERIFY(sichtbar(knopf));
        QCOMPARE(knopf->text(), QStringLiteral("Fehler ausblenden"));

        // A hint is set first so the click can be seen to clear it.
        modell.setzeHinweis(QStringLiteral("Eine Datei wurde nicht angenommen."));
        knopf->click();
        // The refused row is gone from the queue itself, not only from the card.
        QVERIFY(!modell.schlange().eintrag(alt));
        QCOMPARE(modell.hinweis(), std::nullopt);
        QVERIFY(!sichtbar(knopf));
        // Only the waiting row is still open.
        QCOMPARE(modell.offene().size(), 1);
        QCOMPARE(modell.offene().first().zustand, Zustand::wartetAufNetz);
        // 51 of the 52 rows remain, the 50 finished and the waiting one; only the refused row was
        // deleted.
        QCOMPARE(modell.schlange().letzte(100).size(), 51);
        halteAn(modell);
    }

    // Names and codes from data show as they stand; a 300-character name is
    // shortened in its middle and the window keeps its width.
    void texteAusDaten()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("<b>Fett</b> GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        zeigeZuletzt(fenster);
        // A 300-character middle forces the name to be shortened while its start and end stay
        // visible.
        const QString lang = QStringLiteral("Anfang ") + QString(300, u'x') + QStringLiteral(" Ende.pdf");
        // A long error text makes the refused pill long, so its shortening is checked too.
        const QString langerText = QStringLiteral("Die Datei konnte nicht gelesen werden, ") + QString(200, u'y');
        const QList<qint64> ids = legeAn(modell, a.mandant,
                                         {{"<b>Fett</b>.pdf", Zustand::hochgeladen},
                                          {lang, Zustand::abgelehnt, langerText},
                                          {QStringLiteral("\u05D7\u05E9\u05D1\u05D5\u05DF.pdf"), Zustand::bereit},
                                          {QStringLiteral("Cafe\u0301 Rechnung.pdf"), Zustand::bereit}}, jetzt);
        fenster.resize(640, 520);
        fenster.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenster));
        // The window keeps the 640 it was given and its minimum size hint stays within it, so long
        // texts cannot widen it.
        QCOMPARE(fenster.width(), 640);
        QVERIFY(fenster.minimumSizeHint().width() <= 640);

        auto *fett = zeileFuer(fenster, ids[0])->findChild<Textzeile *>(QStringLiteral("name"));
        // Plain text format makes markup in a file name show as written.
        QCOMPARE(fett->textFormat(), Qt::PlainText);
        QCOMPARE(fett->text(), QStringLiteral("<b>Fett</b>.pdf"));
        auto *firmenzeile = fenster.findChild<Textzeile *>(QStringLiteral("firmenzeile"));
        QCOMPARE(firmenzeile->textFormat(), Qt::PlainText);
        QCOMPARE(firmenzeile->text(), QStringLiteral("<b>Fett</b> GmbH"));

        Verlaufszeile *lange = zeileFuer(fenster, ids[1]);
        auto *name = lange->findChild<Textzeile *>(QStringLiteral("name"));
        QCOMPARE(name->text(), lang);
        // gezeigt is the shortened text on screen with U+2026 inside it, while text keeps the full
        // name.
        QVERIFY(name->gezeigt().contains(QChar(0x2026)));
        QVERIFY(name->gezeigt().startsWith(QStringLiteral("Anfang")));
        QVERIFY(name->gezeigt().endsWith(QStringLiteral("Ende.pdf")));
        auto *pille = lange->findChild<Pille *>();
        QVERIFY2(pille->text().startsWith(QStringLiteral("Nicht angenommen")), qPrintable(pille->text()));
        QVERIFY(pille->text().contains(QChar(0x2026)));
        // The pill stays under 300 wide, and the row's right edge stays within the 640 window.
        QVERIFY(pille->width() < 300);
        QVERIFY(lange->mapTo(&fenster, QPoint(lange->width(), 0)).x() <= 640);
        halteAn(modell);
    }
};

QTEST_MAIN(VerlaufskarteTest)
#include "VerlaufskarteTest.moc"
