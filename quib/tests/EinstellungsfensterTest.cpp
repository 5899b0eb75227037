/*
 * Tests the settings window against a real Modell built over a Modellumgebung of temporary
 * folders, shown through the Einstellungsaufzeichnung and inspected with helpers such as teil,
 * aufbau and zeileVon. Each test writes its companies through the environment before it constructs
 * the Modell, then clicks through QTest. The results land in three places: openings and update
 * checks in aufzeichnung, file URLs in oeffner, and scripted chooser answers and questions in the
 * protocol that skript returns. init clears the recordings and sets the light scheme again, so no
 * test sees another's clicks or colours.
 */
#include "Fenster/Einstellungsfenster.h"
#include "Fenster/Firmenzeile.h"
#include "Fenster/Pfadknopf.h"
#include "Fenster/Textzeile.h"
#include "Marke/Karte.h"
#include "Marke/Knopf.h"
#include "Marke/Marke.h"
#include "Marke/Version.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"
#include "Programm/Fensterregister.h"

#include "hilfen/Adressfaenger.h"
#include "hilfen/Artefakt.h"
#include "hilfen/Einstellungshilfen.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Skriptdialoge.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

// Compared word for word with the window's message in two tests, so it must match the text shown
// for a home folder exactly.
const QString abgelehntUngeeignet =
    QStringLiteral("Nimm einen eigenen Ordner, nicht den Benutzerordner, „Downloads“ oder einen Systemordner.");

} // namespace

// The settings window against a real model on temporary folders: the
// companies with their folders, the result line, the texts and the footer.
// The switches are EinstellungsfensterSchalterTest's.
class EinstellungsfensterTest : public QObject {
    Q_OBJECT

private:
    // Shared by all test functions and reset in init, so counts such as updates == 1 start from
    // zero in each test.
    Einstellungsaufzeichnung aufzeichnung;
    // Built with the "file" scheme; eineFirma reads its adressen to see which URL the folder
    // button asked to open.
    Adressfaenger oeffner{{QStringLiteral("file")}};

private slots:
    void initTestCase()
    {
        // Run once, before any test, because every compared text below is German.
        deutsch();
        Marke::registriereSchrift();
    }


    void init()
    {
        // Cleared per test, so comparing geoeffnet with a one-element list proves exactly one
        // window was opened.
        aufzeichnung = {};
        oeffner.adressen.clear();
        // bilder and the dark rows switch the scheme, so each test starts from the light one.
        QVERIFY(setzeSchema(false));
    }

    // No company: the empty text and the add row, no separator; the add
    // row opens the connect window, the footer checks for updates.
    void ohneFirma()
    {
        // Declared before the Modell, so it is destroyed after it and its folders outlive the
        // model.
        Modellumgebung u;
        Modell modell;
        auto fenster = aufzeichnung.zeige(modell);
        // aufbau lists the rows from top to bottom: "leer" for the empty text, "---" for a
        // separator and "+" for the add row. Here there is no "---", because a separator only
        // follows a company.
        QCOMPARE(aufbau(*fenster), QStringList({QStringLiteral("leer"), QStringLiteral("+")}));
        QCOMPARE(teil<Textzeile>(*fenster, QStringLiteral("leer"))->text(), QStringLiteral("Noch keine Firma verbunden."));
        QVERIFY(!fenster->findChild<Firmenzeile *>());

        auto *hinzufuegen = teil<Knopf>(*fenster, QStringLiteral("firmaHinzufuegen"));
        QCOMPARE(hinzufuegen->text(), QStringLiteral("Firma hinzufügen"));
        QCOMPARE(hinzufuegen->symbol(), QStringLiteral("plus"));
        QTest::mouseClick(hinzufuegen, Qt::LeftButton);
        QCOMPARE(aufzeichnung.geoeffnet, QStringList{QStringLiteral("verbinden")});

        QTest::mouseClick(teil<Knopf>(*fenster, QStringLiteral("updates")), Qt::LeftButton);
        QCOMPARE(aufzeichnung.updates, 1);
        // Nothing has been refused yet, so there is no message and its widget stays hidden.
        QCOMPARE(fenster->meldung(), std::nullopt);
        QVERIFY(!teil<QWidget>(*fenster, QStringLiteral("meldung"))->isVisible());
        halteAn(modell);
    }

    // The section titles in capitals, the general card and the footer word
    // for word.
    void texte()
    {
        Modellumgebung u;
        Modell modell;
        auto fenster = aufzeichnung.zeige(modell);
        QStringList titel;
        for (const Textzeile *t : fenster->findChildren<Textzeile *>(QStringLiteral("abschnitt")))
            titel.append(t->text());
        // The order is checked too: FIRMEN comes before ALLGEMEIN.
        QCOMPARE(titel, QStringList({QStringLiteral("FIRMEN"), QStringLiteral("ALLGEMEIN")}));

        // Switches appear in texteIn's list as their key in parentheses, for example "(laufwerk)",
        // right after their label and hint.
        QCOMPARE(texteIn(*teil<Karte>(*fenster, QStringLiteral("allgemein"))),
                 QStringList({QStringLiteral("Alle Belege als Laufwerk im Dateimanager"),
                              QStringLiteral("Belege nach Jahr und Monat, gebuchte nur lesbar."),
                              QStringLiteral("(laufwerk)"), QStringLiteral("Beim Anmelden am Rechner starten"),
                              QStringLiteral("(autostart)"), QStringLiteral("In der Taskleiste zeigen"),
                              QStringLiteral("Hilft, wenn das Symbol in der Leiste fehlt."),
                              QStringLiteral("(taskleiste)")}));
        // Version::text() rather than a literal keeps the test independent of the version number;
        // the button appears in brackets.
        QCOMPARE(texteIn(*teil<QWidget>(*fenster, QStringLiteral("fuss"))),
                 QStringList({Version::text(),
                              QStringLiteral("· Tipp: Rechtsklick auf eine Datei, Öffnen mit, „An quib senden“"),
                              QStringLiteral("[Nach Updates suchen]")}));
        // The tip fits beside the version and the button.
        QCOMPARE(teil<Textzeile>(*fenster, QStringLiteral("tipp"))->gezeigt(),
                 teil<Textzeile>(*fenster, QStringLiteral("tipp"))->text());
        // The window has a fixed width of 600; langeTexte and bilder check that long content does
        // not change it.
        QCOMPARE(fenster->width(), 600);
        halteAn(modell);
    }

    // One company: its row with name and folder, one separator, the add
    // row. Its name is shown as written, markup included; the folder
    // button opens the folder.
    void eineFirma()
    {
        Modellumgebung u;
        // The markup in the name must reach the screen as literal characters, which the PlainText
        // check on the name line below confirms.
        const Firma firma = u.firma(QStringLiteral("<b>Fett</b> & <img src=x> Co"));
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        auto fenster = aufzeichnung.zeige(modell);
        // One company gives its name, one separator and the add row, and no empty text.
        QCOMPARE(aufbau(*fenster), QStringList({firma.name, QStringLiteral("---"), QStringLiteral("+")}));
        QVERIFY(!fenster->findChild<Textzeile *>(QStringLiteral("leer")));

        Firmenzeile *zeile = zeileVon(*fenster, firma);
        auto *name = teil<Textzeile>(*zeile, QStringLiteral("name"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->gezeigt(), firma.name);
        auto *ordner = teil<Pfadknopf>(*zeile, QStringLiteral("ordner"));
        // text() keeps the full path, while gezeigt() may be shortened to fit.
        QCOMPARE(ordner->text(), firma.ordner);
        // The temporary folder's path is long; its end stays readable.
        QVERIFY(ordner->gezeigt() == firma.ordner || ordner->gezeigt().endsWith(firma.ordner.right(12)));
        QCOMPARE(ordner->toolTip(), QStringLiteral("Belegordner im Dateimanager öffnen"));
        QCOMPARE(teil<Knopf>(*zeile, QStringLiteral("ordnerAendern"))->text(), QStringLiteral("Ordner ändern"));
        QCOMPARE(teil<Knopf>(*zeile, QStringLiteral("abmelden"))->text(), QStringLiteral("Abmelden"));

        // Clicked 4 pixels from the left edge and halfway down, on the path text itself.
        QTest::mouseClick(ordner, Qt::LeftButton, {}, QPoint(4, ordner->height() / 2));
        // Exactly one address: the company's folder as a local-file URL.
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(firma.ordner)});
        halteAn(modell);
    }

    void langeTexte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("gekuerzt");
        // Each row gives a name too long for the row, except "leer"; gekuerzt says whether an
        // ellipsis must appear.
        QTest::newRow("300 Zeichen") << QStringLiteral("Anfang ") + QString(300, u'x') + QStringLiteral(" Ende") << true;
        QTest::newRow("rechts nach links") << QStringLiteral("شركة الإيصالات المحدودة ") + QString(120, QChar(0x0628))
                                            << true;
        QTest::newRow("kombinierende Zeichen")
            << QStringLiteral("Mu\u0308ller Ba\u0308ckerei ") + QString(200, u'e') + QString(200, QChar(0x0301))
            << true;
        // An empty name has nothing to shorten, so no ellipsis is expected.
        QTest::newRow("leer") << QString() << false;
    }

    // A long company name and folder are shortened in their middle; the
    // window keeps its width and the buttons stay whole.
    void langeTexte()
    {
        QFETCH(QString, name);
        QFETCH(bool, gekuerzt);
        Modellumgebung u;
        Firma firma = u.firma(name);
        // Two 120-character folder names make the path far wider than the row; "/Ende" shows
        // whether its end survives the shortening.
        firma.ordner = u.home() + u'/' + QString(120, u'a') + u'/' + QString(120, u'b') + QStringLiteral("/Ende");
        // The second list is empty here, unlike in the other tests, so no mandant is passed along
        // with the company.
        u.schreibeFirmen({firma}, {});
        Modell modell;
        Fensterregister register_;
        // Opened through a Fensterregister rather than aufzeichnung.zeige; the register then holds
        // the window under "einstellungen", and that window must also keep 600.
        Einstellungsfenster *fenster = aufzeichnung.oeffne(register_, modell);
        QVERIFY(fenster);
        QCOMPARE(register_.fenster(QStringLiteral("einstellungen"))->width(), 600);
        QCOMPARE(fenster->width(), 600);

        Firmenzeile *zeile = zeileVon(*fenster, firma);
        QVERIFY(zeile);
        const QString gezeigt = teil<Textzeile>(*zeile, QStringLiteral("name"))->gezeigt();
        // U+2026 is the ellipsis character.
        QCOMPARE(gezeigt.contains(QChar(0x2026)), gekuerzt);
        // Only the Latin row can be checked for start and end; keeping both proves the cut was
        // made in the middle.
        if (name.startsWith(QStringLiteral("Anfang"))) {
            QVERIFY(gezeigt.startsWith(QStringLiteral("Anfang")));
            QVERIFY(gezeigt.endsWith(QStringLiteral(" Ende")));
        }
        const QString pfad = teil<Pfadknopf>(*zeile, QStringLiteral("ordner"))->gezeigt();
        QVERIFY(pfad.contains(QChar(0x2026)));
        QVERIFY(pfad.endsWith(QStringLiteral("/Ende")));

        for (const char *knopfname : {"ordnerAendern", "abmelden"}) {
            auto *knopf = teil<Knopf>(*zeile, QString::fromLatin1(knopfname));
            // Each button keeps its size hint instead of being squeezed, and its whole rectangle
            // lies inside the row.
            QCOMPARE(knopf->width(), knopf->sizeHint().width());
            QVERIFY(zeile->rect().contains(QRect(knopf->mapTo(zeile, QPoint(0, 0)), knopf->size())));
        }
        halteAn(modell);
    }

    // "Ordner ändern" cancelled: nothing changes, a message of before stays.
    void ordnerAendernAbgebrochen()
    {
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        // The protocol queues folder answers in ordner and records chooser messages, start folders
        // and questions. An empty ordner queue is what this test treats as a cancelled chooser.
        auto protokoll = skript(modell);
        auto fenster = aufzeichnung.zeige(modell);
        auto *meldung = teil<Textzeile>(*fenster, QStringLiteral("meldung"));

        // A message from an earlier refused folder.
        protokoll->ordner.append(u.home());
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, firma), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(fenster->meldung(), std::optional<QString>(abgelehntUngeeignet));

        QSignalSpy firmen(&modell, &Modell::firmenGeaendert);
        QSignalSpy bestaetigt(&modell, &Modell::bestaetigtGeaendert);
        // The queue is now empty, so this second chooser is cancelled.
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, firma), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        // Two entries, one per click, both with the same request naming the company.
        QCOMPARE(protokoll->ordnerNachrichten,
                 QStringList(2, QStringLiteral("Wähle den Ordner, aus dem Belege an Alpha GmbH gehen.")));
        // The chooser opens where the company's folder is now.
        QCOMPARE(protokoll->ordnerStarts, QStringList(2, firma.ordner));
        QCOMPARE(fenster->meldung(), std::optional<QString>(abgelehntUngeeignet));
        QVERIFY(meldung->isVisible());
        QCOMPARE(meldung->text(), abgelehntUngeeignet);
        // A cancel emits neither signal, and the company and its approval stay unchanged.
        QCOMPARE(firmen.size(), 0);
        QCOMPARE(bestaetigt.size(), 0);
        QCOMPARE(modell.firmen(), QList<Firma>{firma});
        QVERIFY(modell.bestaetigt().contains(firma.mandant));
        QVERIFY(protokoll->fragen.isEmpty());
        halteAn(modell);
    }

    void ordnerAbgelehnt_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QString>("text");
        QTest::newRow("Benutzerordner") << "home" << abgelehntUngeeignet;
        QTest::newRow("Ordner einer anderen Firma")
            << "andere" << QStringLiteral("Dieser Ordner gehört schon zu Beta KG oder liegt darin. "
                                          "Jede Firma braucht einen eigenen Ordner.");
    }

    // A refused folder: its text shows in red below the cards and the
    // company keeps its folder; a later good change removes the text, shows
    // the new folder and asks for approval.
    void ordnerAbgelehnt()
    {
        QFETCH(QString, fall);
        QFETCH(QString, text);
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant});
        Modell modell;
        auto protokoll = skript(modell);
        auto fenster = aufzeichnung.zeige(modell);
        auto *meldung = teil<Textzeile>(*fenster, QStringLiteral("meldung"));

        // "/Innen" lies inside b's folder, which covers the "or lies inside it" part of the
        // refusal.
        protokoll->ordner.append(fall == QLatin1String("home") ? u.home() : b.ordner + QStringLiteral("/Innen"));
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, a), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(fenster->meldung(), std::optional<QString>(text));
        QVERIFY(meldung->isVisible());
        QCOMPARE(meldung->text(), text);
        QCOMPARE(meldung->textFormat(), Qt::PlainText);
        QVERIFY(meldung->wordWrap());
        QCOMPARE(meldung->farbe(), Marke::Farbe::fehler);
        // The palette has to carry the error colour as well as farbe(), since the palette is what
        // gets painted.
        QCOMPARE(meldung->palette().color(QPalette::WindowText), Marke::fehler());
        // Below the general card.
        QVERIFY(meldung->mapTo(fenster.get(), QPoint(0, 0)).y()
                > teil<Karte>(*fenster, QStringLiteral("allgemein"))->geometry().bottom());
        // A refused folder leaves company a exactly as it was.
        QCOMPARE(modell.firmen().first(), a);
        QVERIFY(protokoll->fragen.isEmpty());

        // A subfolder of home is accepted where home itself was refused.
        const QString neu = u.home() + QStringLiteral("/Neue Belege");
        protokoll->ordner.append(neu);
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, a), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(fenster->meldung(), std::nullopt);
        QVERIFY(!meldung->isVisible());
        QCOMPARE(modell.firmen().first().ordner, neu);
        // Changing the folder withdraws a's approval, which is why the approval question follows.
        QVERIFY(!modell.bestaetigt().contains(a.mandant));
        // The approval question followed at once (and was closed here).
        QCOMPARE(protokoll->fragen.size(), 1);
        QCOMPARE(protokoll->fragen.first().titel, QStringLiteral("Belege aus diesem Ordner gehen an Alpha GmbH"));
        // QTRY because the row may be rebuilt after the change; zeileVon is looked up again on
        // each try.
        QTRY_COMPARE(teil<Pfadknopf>(*zeileVon(*fenster, a), QStringLiteral("ordner"))->text(), neu);
        // Refusing a folder and then changing it leaves both rows and their order intact.
        QCOMPARE(aufbau(*fenster), QStringList({a.name, QStringLiteral("---"), b.name, QStringLiteral("---"),
                                                QStringLiteral("+")}));
        halteAn(modell);
    }

    // "Abmelden" asks nothing; the company's row goes with the company.
    void abmelden()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant, b.mandant});
        Modell modell;
        auto protokoll = skript(modell);
        auto fenster = aufzeichnung.zeige(modell);
        QCOMPARE(aufbau(*fenster), QStringList({a.name, QStringLiteral("---"), b.name, QStringLiteral("---"),
                                                QStringLiteral("+")}));

        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, a), QStringLiteral("abmelden")), Qt::LeftButton);
        // QTRY: the model and the rows may only update after the click returns.
        QTRY_COMPARE(modell.firmen(), QList<Firma>{b});
        QTRY_COMPARE(aufbau(*fenster), QStringList({b.name, QStringLiteral("---"), QStringLiteral("+")}));
        // The row is gone, not just hidden or emptied.
        QVERIFY(!zeileVon(*fenster, a));
        QVERIFY(protokoll->fragen.isEmpty());

        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, b), QStringLiteral("abmelden")), Qt::LeftButton);
        // With the last company gone, the window falls back to the empty text.
        QTRY_COMPARE(aufbau(*fenster), QStringList({QStringLiteral("leer"), QStringLiteral("+")}));
        halteAn(modell);
    }

    // Screenshots for review: no company; two companies, one with a very
    // long name, with a refused folder and the drive warning.
    void bilder()
    {
        Modellumgebung u;
        // Created under /tmp with a fixed pattern and handed to haengeNichtEin for company b.
        QTemporaryDir ort(QStringLiteral("/tmp/qew-XXXXXX"));
        QVERIFY(ort.isValid());
        {
            Modell modell;
            auto fenster = aufzeichnung.zeige(modell);
            // One screenshot in each scheme of the same window, without showing it again.
            for (const bool dunkel : {false, true}) {
                QVERIFY(setzeSchema(dunkel));
                QVERIFY(speichereBild(*fenster, QStringLiteral("Einstellungsfenster-ohneFirma-")
                                                    + (dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"))));
            }
            QVERIFY(setzeSchema(false));
            halteAn(modell);
        }

        // A 270-character tail makes this name far wider than its row, so the shortened display
        // can be seen in the screenshots.
        const Firma a = u.firma(QStringLiteral("Müller & Söhne Sanitärtechnik ") + QString(270, u'x'));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant, b.mandant});
        Modell modell;
        // The drive setting is switched on before the window is shown.
        modell.speicher().setze(Einstellungsschluessel::laufwerk, QJsonValue(true));
        auto protokoll = skript(modell);
        auto fenster = aufzeichnung.zeige(modell);
        QVERIFY(haengeNichtEin(modell, ort, b));
        protokoll->ordner.append(u.home());
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, b), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QVERIFY(fenster->meldung());
        // adjustSize after the message appears; the width stays 600, so the message wraps instead
        // of widening the window.
        fenster->adjustSize();
        QCOMPARE(fenster->width(), 600);
        for (const bool dunkel : {false, true}) {
            QVERIFY(setzeSchema(dunkel));
            // The colours follow the scheme without the window being made again.
            QCOMPARE(fenster->grab().toImage().pixelColor(2, 2), Marke::grund());
            QCOMPARE(teil<Textzeile>(*fenster, QStringLiteral("meldung"))->palette().color(QPalette::WindowText),
                     Marke::fehler());
            QVERIFY(speichereBild(*fenster, QStringLiteral("Einstellungsfenster-zweiFirmen-")
                                                + (dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"))));
        }
        // Light again, so tests that run later start from the default.
        QVERIFY(setzeSchema(false));
        halteAn(modell);
    }
};

QTEST_MAIN(EinstellungsfensterTest)
#include "EinstellungsfensterTest.moc"
