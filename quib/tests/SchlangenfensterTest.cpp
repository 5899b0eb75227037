/*
 * Checks the queue window's static helpers against tables (status text and colours for each row
 * state, file icon by extension, row order, the sub-line, the company line, which dropped URLs
 * count as files) and then drives real windows on real models: the header buttons, the "Mehr"
 * menu, dragging onto the drop zone, the folder and drive buttons and the drive hint. Each window
 * test builds a Modellumgebung, writes companies into it, creates the Modell and only then the
 * Schlangenfenster, and ends with halteAn on the model. Window actions are recorded by
 * Fensteraufzeichnung and opened URLs by Adressfaenger; init empties both, so each test compares
 * exact lists of its own.
 */
#include "Fenster/Ablagezone.h"
#include "Fenster/Schlangenfenster.h"
#include "Fenster/Textzeile.h"
#include "Marke/Knopf.h"
#include "Marke/Version.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"

#include "hilfen/Adressfaenger.h"
#include "hilfen/Artefakt.h"
#include "hilfen/Fensteraufzeichnung.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Schlangenzeilen.h"
#include "hilfen/Warte.h"

#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <ctime>

using namespace quib;
using namespace quib::test;

namespace {

// 2025-12-06 05:46:40 UTC.
constexpr double jetzt = 1'765'000'000.0;

// A bare row for the static helpers: company "m", name "Beleg <id>.pdf", no time, and the error
// code only where the case gives one.
Eintrag zeile(qint64 id, Zustand zustand, std::optional<QString> fehler = std::nullopt)
{
    Eintrag e;
    e.id = id;
    e.mandant = QStringLiteral("m");
    e.name = QStringLiteral("Beleg %1.pdf").arg(id);
    e.zustand = zustand;
    e.fehler = std::move(fehler);
    return e;
}

// Rows in the given states for the company, straight into the model's queue.
void legeAn(Modell &modell, const QString &mandant, const QList<Zustand> &zustaende)
{
    // Rows are named by position, so the list {laedt, hochgeladen} becomes "Datei 1.pdf" and
    // "Datei 2.pdf", all stamped one second after jetzt.
    QList<Schlangenzeile> zeilen;
    for (Zustand zustand : zustaende)
        zeilen.append({QStringLiteral("Datei %1.pdf").arg(zeilen.size() + 1), zustand});
    quib::test::legeAn(modell, mandant, zeilen, jetzt + 1);
}

void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    // The parent folders are created first, because the files go into paths that may not exist
    // yet.
    QDir().mkpath(QFileInfo(pfad).path());
    QFile f(pfad);
    // If the open fails, QVERIFY records the failure and leaves this helper without writing
    // anything.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
}

bool sichtbar(QWidget *w)
{
    // isHidden is used rather than isVisible, because most windows here are never shown, and
    // isVisible is false for every child of a hidden window; isHidden is true only for a widget
    // that was hidden itself. A null widget counts as not shown.
    return w && !w->isHidden();
}

} // namespace

// The queue window's header, its "Mehr" menu, the drop zone and the drive
// hint, on a real model with real queue rows.
class SchlangenfensterTest : public QObject {
    Q_OBJECT

private:
    Fensteraufzeichnung aufzeichnung;
    // Collects the URLs the window opens with the https and http schemes, which lets mehrMenue
    // check the portal address; ablageKnoepfe also adds the file scheme for a moment.
    Adressfaenger oeffner{{QStringLiteral("https"), QStringLiteral("http")}};

    Fensteraktionen aktionen()
    {
        return aufzeichnung.aktionen();
    }

private slots:
    void initTestCase()
    {
        // The Berlin zone fixes the local time that unterzeile expects: one hour past the UTC time
        // given for jetzt.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        deutsch();
    }


    void init()
    {
        // Each test starts with nothing recorded, since mehrMenue and ablageKnoepfe compare whole
        // lists.
        aufzeichnung.vergiss();
        oeffner.adressen.clear();
    }

    // An empty error string means the row has no error code. Only the rejected state puts the code
    // into its text, after " · "; the network-wait and stopped states show their own text whatever
    // the code.
    void stil_data()
    {
        QTest::addColumn<int>("zustand");
        QTest::addColumn<QString>("fehler"); // empty: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("vorder");
        QTest::addColumn<int>("hinter");
        using F = Marke::Farbe;
        QTest::newRow("wird geschrieben") << int(Zustand::wartetAufFertig) << "" << "Wird geschrieben"
                                          << int(F::textZwei) << int(F::flaecheHover);
        QTest::newRow("bereit") << int(Zustand::bereit) << "" << "Lädt hoch" << int(F::blau) << int(F::blauHell);
        QTest::newRow("lädt") << int(Zustand::laedt) << "" << "Lädt hoch" << int(F::blau) << int(F::blauHell);
        QTest::newRow("wartet auf Netz") << int(Zustand::wartetAufNetz) << "D-3001" << "Wartet auf Verbindung"
                                         << int(F::warnung) << int(F::warnungFlaeche);
        QTest::newRow("angehalten") << int(Zustand::angehalten) << "D-2002" << "Neu verbinden" << int(F::fehler)
                                    << int(F::fehlerFlaeche);
        QTest::newRow("hochgeladen") << int(Zustand::hochgeladen) << "" << "Hochgeladen" << int(F::graphit)
                                     << int(F::mint);
        QTest::newRow("dublette") << int(Zustand::dublette) << "" << "Schon vorhanden" << int(F::textZwei)
                                  << int(F::flaecheHover);
        QTest::newRow("abgelehnt mit Code") << int(Zustand::abgelehnt) << "D-2001" << "Nicht angenommen · D-2001"
                                            << int(F::fehler) << int(F::fehlerFlaeche);
        QTest::newRow("abgelehnt ohne Code") << int(Zustand::abgelehnt) << "" << "Nicht angenommen" << int(F::fehler)
                                             << int(F::fehlerFlaeche);
    }

    void stil()
    {
        QFETCH(int, zustand);
        QFETCH(QString, fehler);
        QFETCH(QString, text);
        QFETCH(int, vorder);
        QFETCH(int, hinter);
        const Eintrag e =
            zeile(1, Zustand(zustand), fehler.isEmpty() ? std::nullopt : std::optional<QString>(fehler));
        QCOMPARE(Schlangenfenster::stil(e),
                 (Schlangenfenster::Stil{text, Marke::Farbe(vorder), Marke::Farbe(hinter)}));
    }

    // Only the last suffix of the last path part counts, in any letter case: "beleg.pdf.zip" gets
    // the plain icon, "ordner.pdf/datei" has no suffix in its file part, and a name that only
    // starts with a dot, or ends with one, gets the plain icon as well.
    void dateisymbol_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("pdf") << "Rechnung.pdf" << "doc.richtext";
        QTest::newRow("PdF gemischt") << "Rechnung.PdF" << "doc.richtext";
        QTest::newRow("JPEG groß") << "Foto.JPEG" << "photo";
        QTest::newRow("jpg") << "Foto.jpg" << "photo";
        QTest::newRow("png") << "Bild.png" << "photo";
        QTest::newRow("heic") << "IMG_1.heic" << "photo";
        QTest::newRow("HEIF") << "IMG_2.HEIF" << "photo";
        QTest::newRow("xml") << "e-rechnung.xml" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("ohne Endung") << "Rechnung" << "doc";
        QTest::newRow("andere") << "Tabelle.xlsx" << "doc";
        QTest::newRow("letzte Endung zählt") << "beleg.pdf.zip" << "doc";
        QTest::newRow("Punkt im Ordner") << "ordner.pdf/datei" << "doc";
        QTest::newRow("nur Punkt am Anfang") << ".pdf" << "doc";
        QTest::newRow("Punkt am Ende") << "Rechnung." << "doc";
    }

    void dateisymbol()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QCOMPARE(Schlangenfenster::dateisymbol(name), symbol);
    }

    // Row i of a case gets id i + 1. In "gemischt", dublette=1 and hochgeladen=3 end up last,
    // while the rest (2, 4, 5, 6, 7, 8) come first in their given order: rows still open or with a
    // problem go before finished ones, and each group keeps its input order.
    void sortiert_data()
    {
        QTest::addColumn<QList<int>>("zustaende"); // newest first
        QTest::addColumn<QList<qint64>>("reihenfolge");
        QTest::newRow("leer") << QList<int>{} << QList<qint64>{};
        // Ids 1.. in list order.
        QTest::newRow("abgelehnt älter als hochgeladen")
            << QList<int>{int(Zustand::hochgeladen), int(Zustand::abgelehnt)} << QList<qint64>{2, 1};
        QTest::newRow("gemischt")
            << QList<int>{int(Zustand::dublette), int(Zustand::laedt), int(Zustand::hochgeladen),
                          int(Zustand::abgelehnt), int(Zustand::wartetAufNetz), int(Zustand::angehalten),
                          int(Zustand::wartetAufFertig), int(Zustand::bereit)}
            << QList<qint64>{2, 4, 5, 6, 7, 8, 1, 3};
        QTest::newRow("nur fertige") << QList<int>{int(Zustand::hochgeladen), int(Zustand::dublette)}
                                     << QList<qint64>{1, 2};
    }

    void sortiert()
    {
        QFETCH(QList<int>, zustaende);
        QFETCH(QList<qint64>, reihenfolge);
        QList<Eintrag> verlauf;
        for (qsizetype i = 0; i < zustaende.size(); ++i)
            verlauf.append(zeile(i + 1, Zustand(zustaende.at(i))));
        QList<qint64> ids;
        for (const Eintrag &e : Schlangenfenster::sortiert(verlauf))
            ids.append(e.id);
        QCOMPARE(ids, reihenfolge);
    }

    void unterzeile_data()
    {
        QTest::addColumn<int>("firmen");
        QTest::addColumn<QString>("erwartet");
        // The seconds and the 0.75 s fraction do not show. With one company only the time is
        // shown; with two, the row's company name is put before it, joined by " · ".
        QTest::newRow("eine Firma") << 1 << "06.12.25 06:46";
        QTest::newRow("zwei Firmen") << 2 << "Beta KG · 06.12.25 06:46";
    }

    void unterzeile()
    {
        QFETCH(int, firmen);
        QFETCH(QString, erwartet);
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen(firmen == 1 ? QList<Firma>{b} : QList<Firma>{a, b}, {});
        Modell modell;
        Eintrag e = zeile(1, Zustand::hochgeladen);
        e.mandant = b.mandant;
        e.zeit = jetzt + 0.75;
        QCOMPARE(Schlangenfenster::unterzeile(e, modell), erwartet);
        halteAn(modell);
    }

    void firmenzeile_data()
    {
        QTest::addColumn<QStringList>("namen");
        QTest::addColumn<QString>("zeile");
        // Names are joined by ", ", and empty names still take their place in the join; only a
        // single nameless company gives the same line as no company. The markup case shows the
        // name as given, because the label displays plain text.
        QTest::newRow("keine") << QStringList{} << "Keine Firma verbunden";
        QTest::newRow("eine") << QStringList{"Alpha GmbH"} << "Alpha GmbH";
        QTest::newRow("zwei") << QStringList{"Alpha GmbH", "Beta KG"} << "Alpha GmbH, Beta KG";
        QTest::newRow("eine ohne Namen") << QStringList{""} << "Keine Firma verbunden";
        QTest::newRow("zwei, die erste ohne Namen") << QStringList{"", "Beta KG"} << ", Beta KG";
        QTest::newRow("zwei, die zweite ohne Namen") << QStringList{"Alpha GmbH", ""} << "Alpha GmbH, ";
        QTest::newRow("Auszeichnung") << QStringList{"<b>Fett</b> & Co"} << "<b>Fett</b> & Co";
    }

    // The header's second line, from the helper and as the window shows it.
    void firmenzeile()
    {
        QFETCH(QStringList, namen);
        QFETCH(QString, zeile);
        Modellumgebung u;
        QList<Firma> firmen;
        for (const QString &name : namen)
            firmen.append(u.firma(name));
        // The helper alone is checked first, then the window's label built from the same companies
        // through a real model.
        QCOMPARE(Schlangenfenster::firmenzeile(firmen), zeile);

        u.schreibeFirmen(firmen, {});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        auto *label = fenster.findChild<Textzeile *>(QStringLiteral("firmenzeile"));
        QVERIFY(label);
        QCOMPARE(label->text(), zeile);
        // Plain text keeps a company name from being read as markup, which the "Auszeichnung" case
        // relies on.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        halteAn(modell);
    }

    void kopfknoepfe_data()
    {
        // An empty pause text means the pause button must be hidden.
        QTest::addColumn<QList<int>>("zustaende");
        QTest::addColumn<bool>("pausiert");
        QTest::addColumn<QString>("pause"); // empty: absent
        QTest::addColumn<bool>("erneut");
        // Pause shows while any row is unfinished, or whenever the queue is paused, and reads
        // "Fortsetzen" while paused. Retry shows for stopped, network-waiting and rejected rows.
        // So a queue holding only finished rows shows neither button, and a stopped row alone
        // shows only retry.
        QTest::newRow("leer") << QList<int>{} << false << "" << false;
        QTest::newRow("leer, pausiert") << QList<int>{} << true << "Fortsetzen" << false;
        QTest::newRow("nur fertige") << QList<int>{int(Zustand::hochgeladen), int(Zustand::dublette)} << false << ""
                                     << false;
        QTest::newRow("lädt") << QList<int>{int(Zustand::laedt)} << false << "Pause" << false;
        QTest::newRow("wird geschrieben") << QList<int>{int(Zustand::wartetAufFertig)} << false << "Pause" << false;
        QTest::newRow("bereit, pausiert") << QList<int>{int(Zustand::bereit)} << true << "Fortsetzen" << false;
        QTest::newRow("nur angehalten") << QList<int>{int(Zustand::angehalten)} << false << "" << true;
        QTest::newRow("angehalten, pausiert") << QList<int>{int(Zustand::angehalten)} << true << "Fortsetzen" << true;
        QTest::newRow("wartet auf Netz") << QList<int>{int(Zustand::wartetAufNetz)} << false << "Pause" << true;
        QTest::newRow("abgelehnt") << QList<int>{int(Zustand::abgelehnt)} << false << "" << true;
    }

    // Which of pause and retry the header offers, and the pause button's
    // label, follow the model's rows and flag without being asked.
    void kopfknoepfe()
    {
        QFETCH(QList<int>, zustaende);
        QFETCH(bool, pausiert);
        QFETCH(QString, pause);
        QFETCH(bool, erneut);
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        auto *pauseKnopf = fenster.findChild<Knopf *>(QStringLiteral("pause"));
        auto *erneutKnopf = fenster.findChild<Knopf *>(QStringLiteral("erneut"));
        QVERIFY(pauseKnopf && erneutKnopf);
        // With no rows and no pause, neither button shows before the rows go in.
        QVERIFY(!sichtbar(pauseKnopf));
        QVERIFY(!sichtbar(erneutKnopf));

        QList<Zustand> liste;
        for (int z : zustaende)
            liste.append(Zustand(z));
        legeAn(modell, a.mandant, liste);
        // The buttons are checked right after these calls, with no window refresh, so the window
        // has to follow the model's changes by itself.
        modell.setzePausiert(pausiert);
        QCOMPARE(sichtbar(pauseKnopf), !pause.isEmpty());
        if (!pause.isEmpty())
            QCOMPARE(pauseKnopf->text(), pause);
        QCOMPARE(sichtbar(erneutKnopf), erneut);
        halteAn(modell);
    }

    // The pause button flips the model's flag both ways; retry sends stopped
    // rows back to ready.
    void pauseUndErneut()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        // The row is taken through the queue's own steps, new, then ready with a copy, then
        // waiting for the network with code D-3001 and a retry 60 s later, so that retry has a row
        // to act on.
        const std::optional<qint64> id = modell.schlange().neu(a.mandant, QStringLiteral("/nirgends/x.pdf"),
                                                               QStringLiteral("x.pdf"), {100, 1}, jetzt);
        QVERIFY(id);
        modell.schlange().bereit(*id, QStringLiteral("/nirgends/kopie"), QString(64, u'a'), {100, 1}, jetzt);
        modell.schlange().setze(*id, Zustand::wartetAufNetz, QStringLiteral("D-3001"), jetzt + 60, 1, std::nullopt,
                                jetzt);
        // The rows were changed on the queue directly, so the model is refreshed for the window to
        // see them.
        modell.aktualisiere();

        auto *pause = fenster.findChild<Knopf *>(QStringLiteral("pause"));
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        pause->click();
        QVERIFY(modell.pausiert());
        QCOMPARE(pause->text(), QStringLiteral("Fortsetzen"));
        // While paused, the status line reads "Pausiert" whatever the rows are.
        QCOMPARE(fenster.findChild<Textzeile *>(QStringLiteral("statuszeile"))->text(), QStringLiteral("Pausiert"));
        pause->click();
        QVERIFY(!modell.pausiert());
        QCOMPARE(pause->text(), QStringLiteral("Pause"));

        auto *erneut = fenster.findChild<Knopf *>(QStringLiteral("erneut"));
        QVERIFY(sichtbar(erneut));
        erneut->click();
        // Retry puts the network-waiting row back to ready, and with no row left to retry the
        // button hides itself.
        QCOMPARE(modell.schlange().eintrag(*id)->zustand, Zustand::bereit);
        QVERIFY(!sichtbar(erneut));
        halteAn(modell);
    }

    // The "Mehr" menu: its entries in order, each doing its one thing.
    void mehrMenue()
    {
        Modellumgebung u;
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        auto *mehr = fenster.findChild<QToolButton *>(QStringLiteral("mehr"));
        QVERIFY(mehr);
        QCOMPARE(mehr->toolTip(), QStringLiteral("Mehr"));
        // A fixed 30×30 button that opens its menu as soon as it is pressed.
        QCOMPARE(mehr->size(), QSize(30, 30));
        QCOMPARE(mehr->popupMode(), QToolButton::InstantPopup);
        QStringList texte;
        // Separators are written as "---", and disabled entries are marked " (grau)", so order and
        // state can be checked in one comparison.
        for (const QAction *a : mehr->menu()->actions())
            texte.append(a->isSeparator() ? QStringLiteral("---")
                                          : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (grau)")));
        QCOMPARE(texte, (QStringList{"Firma hinzufügen", "Einstellungen …", "Nach Updates suchen", "Portal öffnen",
                                     "---", Version::text() + " (grau)"}));
        // Each action is found by its object name; triggering all four should record two opened
        // windows, one update check and one portal address.
        for (const char *name : {"firmaHinzufuegen", "einstellungen", "updates", "portal"})
            mehr->menu()->findChild<QAction *>(QLatin1String(name))->trigger();
        QCOMPARE(aufzeichnung.geoeffnet, (QStringList{"verbinden", "einstellungen"}));
        QCOMPARE(aufzeichnung.updates, 1);
        // The portal opens at its web base, not at the API address.
        QCOMPARE(oeffner.adressen, QList<QUrl>{modell.portal().portalBasis()});
        QVERIFY(!oeffner.adressen.first().path().contains(QStringLiteral("api")));
        halteAn(modell);
    }

    // Three URLs are dropped, the second a web address: the two files go to
    // the approved company's "Upload" folder, in their order.
    void ablegen()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        auto *ablage = fenster.findChild<Ablagezone *>(QStringLiteral("ablage"));
        QVERIFY(ablage);
        auto *titel = ablage->findChild<Textzeile *>(QStringLiteral("ablageTitel"));
        QCOMPARE(titel->text(), QStringLiteral("Belege hierher ziehen"));

        const QString eins = u.home() + QStringLiteral("/Rechnung eins.pdf");
        const QString zwei = u.home() + QStringLiteral("/Quittung zwei.jpg");
        schreibe(eins, "%PDF-1.4 eins");
        schreibe(zwei, "zwei");
        QMimeData daten;
        // The web URL sits between the two files, to show that it is skipped and that the files
        // keep their order around it.
        daten.setUrls({QUrl::fromLocalFile(eins), QUrl(QStringLiteral("https://example.org/beleg.pdf")),
                       QUrl::fromLocalFile(zwei)});

        QDragEnterEvent hinein(QPoint(10, 10), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &hinein);
        // The drag is taken because at least one URL is a local file.
        QVERIFY(hinein.isAccepted());
        QVERIFY(ablage->ziehtDarueber());
        QCOMPARE(titel->text(), QStringLiteral("Loslassen zum Hochladen"));

        QDropEvent ab(QPointF(10, 10), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &ab);
        QVERIFY(ab.isAccepted());
        // Dropping ends the highlight and puts the idle title back.
        QVERIFY(!ablage->ziehtDarueber());
        QCOMPARE(titel->text(), QStringLiteral("Belege hierher ziehen"));
        // The notice counts only the two files, because the web URL was dropped from the list.
        QTRY_COMPARE(modell.hinweis(), std::optional<QString>(QStringLiteral("2 Dateien an Alpha GmbH übergeben.")));
        const QString upload = a.ordner + QStringLiteral("/Upload/");
        QVERIFY(QFile::exists(upload + QStringLiteral("Rechnung eins.pdf")));
        QVERIFY(QFile::exists(upload + QStringLiteral("Quittung zwei.jpg")));
        // Exactly two files are in the folder, so nothing came from the web URL.
        QCOMPARE(QDir(upload).entryList(QDir::Files).size(), 2);
        halteAn(modell);
    }

    // A drag without file URLs (text, or web links only) is not taken; one
    // that leaves restores the idle look.
    void ziehenOhneDateien()
    {
        Modellumgebung u;
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        auto *ablage = fenster.findChild<Ablagezone *>(QStringLiteral("ablage"));
        QMimeData text;
        text.setText(QStringLiteral("nur Text"));
        QDragEnterEvent fremd(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &fremd);
        QVERIFY(!fremd.isAccepted());
        // Plain text is refused and does not light up the zone.
        QVERIFY(!ablage->ziehtDarueber());

        // Web links alone would be left out of the drop: no highlight for them.
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.org/beleg.pdf")), QUrl(QStringLiteral("mailto:a@b.de"))});
        QDragEnterEvent nurWeb(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &nurWeb);
        QVERIFY(!nurWeb.isAccepted());
        QVERIFY(!ablage->ziehtDarueber());
        // Qt passes moves and the drop only to a widget that took the drag's
        // enter: these go to the zone's own handlers straight.
        QObject &zone = *ablage;
        QDragMoveEvent ueberWeb(QPoint(6, 6), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(zone.event(&ueberWeb));
        QVERIFY(!ueberWeb.isAccepted());
        QDropEvent abWeb(QPointF(6, 6), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(zone.event(&abWeb));
        QVERIFY(!abWeb.isAccepted());

        QMimeData dateien;
        dateien.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.pdf"))});
        QDragEnterEvent hinein(QPoint(5, 5), Qt::CopyAction, &dateien, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &hinein);
        QVERIFY(ablage->ziehtDarueber());
        // Leaving after a taken drag turns the highlight off.
        QDragLeaveEvent hinaus;
        QCoreApplication::sendEvent(ablage, &hinaus);
        QVERIFY(!ablage->ziehtDarueber());
        // Neither the refused drops nor the drag that left hand anything over, so the model has no
        // notice.
        QCOMPARE(modell.hinweis(), std::nullopt);
        halteAn(modell);
    }

    void dateipfade_data()
    {
        QTest::addColumn<QList<QUrl>>("adressen");
        QTest::addColumn<QStringList>("pfade");
        // Only file URLs are kept, turned into local paths: a folder's trailing slash goes,
        // percent escapes are decoded, and paths that do not exist are still kept.
        QTest::newRow("leer") << QList<QUrl>{} << QStringList{};
        QTest::newRow("nur Web") << QList<QUrl>{QUrl("https://example.org/a.pdf"), QUrl("mailto:a@b.de")}
                                 << QStringList{};
        QTest::newRow("Ordner und Verschwundenes bleiben")
            << QList<QUrl>{QUrl("file:///tmp/ordner/"), QUrl("https://example.org/"),
                           QUrl::fromLocalFile("/gibt/es/nicht.pdf")}
            << QStringList{"/tmp/ordner", "/gibt/es/nicht.pdf"};
        QTest::newRow("Leerzeichen und Umlaute") << QList<QUrl>{QUrl("file:///tmp/R%C3%BCck%20gabe.pdf")}
                                                 << QStringList{"/tmp/Rück gabe.pdf"};
    }

    void dateipfade()
    {
        QFETCH(QList<QUrl>, adressen);
        QFETCH(QStringList, pfade);
        QCOMPARE(Ablagezone::dateipfade(adressen), pfade);
    }

    // "Ordner öffnen" opens the root folder when there is no company; "Alle
    // Belege ansehen" is there only with the drive on and a company.
    void ablageKnoepfe()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        // The company is created but not written, so the model starts with none and the folder
        // button opens the root.
        u.schreibeFirmen({}, {});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        // The file scheme is collected only around this click, which puts the root folder's
        // address into the recorded list.
        oeffner.fange(QStringLiteral("file"));
        fenster.findChild<Knopf *>(QStringLiteral("oeffneOrdner"))->click();
        oeffner.lasse(QStringLiteral("file"));
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(modell.wurzel())});

        auto *laufwerk = fenster.findChild<Knopf *>(QStringLiteral("oeffneLaufwerk"));
        QVERIFY(!sichtbar(laufwerk));
        // Turning the drive on without a company still keeps the drive button hidden.
        modell.setzeLaufwerk(true);
        QVERIFY(!sichtbar(laufwerk));
        halteAn(modell);

        // A second model, now with the company, has the drive setting stored before its window is
        // built.
        u.schreibeFirmen({a}, {});
        Modell mitFirma;
        mitFirma.speicher().setze(Einstellungsschluessel::laufwerk, QJsonValue(true));
        Schlangenfenster zweites(mitFirma, aktionen());
        QVERIFY(sichtbar(zweites.findChild<Knopf *>(QStringLiteral("oeffneLaufwerk"))));
        halteAn(mitFirma);
    }

    // The drive hint shows while a registered drive does not run, and its
    // button starts the drives, after which it goes.
    void laufwerkHinweis()
    {
        Modellumgebung u;
        QTemporaryDir ort(QStringLiteral("/tmp/qsf-XXXXXX"));
        QVERIFY(ort.isValid());
        const QString run = ort.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        // The old runtime dir is saved so that it can be restored at the end; the drive's run
        // files go into a temporary folder instead.
        const QByteArray altRun = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qunsetenv("FALSCHES_LAUFWERK");
        // The drive locations: model data, a mount folder, the run folder, and /bin/true as the
        // drive program, which ends at once.
        Laufwerke::Orte orte{u.daten(), ort.filePath(QStringLiteral("quib Laufwerk")), run,
                             QStringLiteral("/bin/true")};

        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        QJsonObject werte;
        werte.insert(QStringLiteral("firmen"), Firma::alsJson({a}));
        werte.insert(Einstellungsschluessel::laufwerk, true);
        u.schreibeEinstellungen(werte);
        Modell modell;
        modell.setzeLaufwerksorte(orte);
        Schlangenfenster fenster(modell, aktionen());
        auto *hinweis = fenster.findChild<QWidget *>(QStringLiteral("laufwerkHinweis"));
        QVERIFY(hinweis);
        QVERIFY(!sichtbar(hinweis));

        // Registered, but its program ends at once.
        Laufwerke registrierung(orte);
        // warte waits for the asynchronous result; registering has to succeed for the hint to have
        // a drive to report.
        QVERIFY(warte(registrierung.fuegeHinzu(a.mandant, a.name)));
        // Turning the drives on is expected to leave the drive stopped here, and the stopped list
        // checked next names the company.
        warte(modell.schalteLaufwerkeEin());
        QCOMPARE(modell.laufwerkAus(), QStringList{a.name});
        QVERIFY(sichtbar(hinweis));
        QCOMPARE(hinweis->findChild<Textzeile *>(QStringLiteral("laufwerkHinweisText"))->text(),
                 QStringLiteral("Einmal einschalten, dann erscheinen alle Belege im Dateimanager."));

        // Now with a drive program that answers.
        orte.programm = QStringLiteral(QUIB_FALSCHES_LAUFWERK);
        // The model is given the drive program that keeps running before the button is pressed.
        modell.setzeLaufwerksorte(orte);
        hinweis->findChild<Knopf *>(QStringLiteral("einschalten"))->click();
        // A real process has to start, so the wait allows 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!sichtbar(hinweis), 20000);
        QVERIFY(modell.laufwerkAus().isEmpty());

        halteAn(modell);
        // The registration is removed once the model has stopped, and the runtime dir variable is
        // put back after it.
        QVERIFY(warte(Laufwerke(orte).entferne(a.mandant)));
        qputenv("XDG_RUNTIME_DIR", altRun);
    }

    // Showing the window reloads the queue lists.
    void zeigenLaedtNeu()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        Schlangenfenster fenster(modell, aktionen());
        // The row goes into the queue directly and the model is not refreshed, so its list stays
        // empty until the window is shown.
        QVERIFY(modell.schlange().neu(a.mandant, QStringLiteral("/n/x.pdf"), QStringLiteral("x.pdf"), {1, 1}, jetzt));
        QVERIFY(modell.verlauf().isEmpty());
        fenster.show();
        QCOMPARE(modell.verlauf().size(), 1);
        QCOMPARE(fenster.findChild<Textzeile *>(QStringLiteral("statuszeile"))->text(),
                 QStringLiteral("1 Datei wird hochgeladen"));
        QVERIFY(sichtbar(fenster.findChild<Knopf *>(QStringLiteral("pause"))));
        halteAn(modell);
    }
};

QTEST_MAIN(SchlangenfensterTest)
#include "SchlangenfensterTest.moc"
