/*
 * Exercises the three kinds of rows in the folder view. Data-driven slots check the static helpers
 * of SpeicherZeile, UploadZeile and OrdnerZeile directly; these helpers turn account, queue and
 * folder data into texts, colours and fill. Widgets built from the same data are then searched by
 * object name for their labels, pills, check box and symbol, which must show those same values.
 * Further slots stack all three rows in one frame to check that their symbols line up and indent
 * per level. They also double-click rows and check, through the addresses Adressfaenger collects,
 * which local folder each row asks to open.
 */
#include "Fenster/Aufklapper.h"
#include "Fenster/Auswahlkasten.h"
#include "Fenster/Textzeile.h"
#include "Fenster/OrdnerZeile.h"
#include "Fenster/Speicherbalken.h"
#include "Fenster/SpeicherZeile.h"
#include "Fenster/Symbolfeld.h"
#include "Fenster/UploadZeile.h"
#include "Fenster/Zeilenraster.h"
#include "Marke/Pille.h"
#include "Modell/Modell.h"

#include "hilfen/Adressfaenger.h"
#include "hilfen/Artefakt.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Schlangenzeilen.h"
#include "hilfen/Tipp.h"

#include "upload/Warteschlange.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

using namespace quib;
using namespace quib::test;

// Registering these types lets QTest::addColumn and QFETCH carry them in the data tables below.
Q_DECLARE_METATYPE(quib::Marke::Farbe)
Q_DECLARE_METATYPE(QList<quib::Zustand>)
Q_DECLARE_METATYPE(quib::Auswahlkasten::Stand)

namespace {

// A fixed time handed to legeAn, so queue rows get the same time stamp on every run.
constexpr double jetzt = 1'765'000'000.0;

// The data tables write -1 for no limit; any negative value becomes an empty optional, while zero
// stays a real limit.
std::optional<qint64> grenzeAus(qint64 wert)
{
    return wert < 0 ? std::nullopt : std::optional<qint64>(wert);
}

// A folder node as the tree would give it.
Ordnerknoten knoten(const QString &pfad, qint64 dateien, qint64 lokal, bool gewaehlt, bool etwas,
                    std::optional<QList<Ordnerknoten>> kinder = std::nullopt)
{
    Ordnerknoten k;
    k.pfad = pfad;
    // The display name is the last path segment, e.g. 2024 for Belege/2024.
    k.name = pfad.section(u'/', -1);
    k.dateien = dateien;
    k.lokal = lokal;
    // Size is 1000 bytes per file, so a node with 4 files shows 4,0 kB in its detail line.
    k.groesse = dateien * 1000;
    k.gewaehlt = gewaehlt;
    k.etwasGewaehlt = etwas;
    k.kinder = std::move(kinder);
    return k;
}

} // namespace

// The folder view's three rows: storage, upload folder and folder, each with
// its texts, colours, pill and actions, in the one column layout.
class OrdnerzeilenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before every other slot, so all texts and widgets below are made after these
        // calls.
        deutsch();
        Marke::registriereSchrift();
    }

    void speicherzeile_data()
    {
        QTest::addColumn<qint64>("belegt");
        QTest::addColumn<qint64>("grenze"); // -1: none
        QTest::addColumn<QString>("stufe"); // empty: none
        QTest::addColumn<QString>("text");  // "-": none
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<int>("fuellung");
        QTest::addColumn<Marke::Farbe>("zeilenfarbe");

        using F = Marke::Farbe;
        // Without a limit, or with a limit of zero, the fill is 6, the smallest value in this
        // table; sizes count in thousands, so 2048 bytes read 2,0 kB.
        QTest::newRow("ohne Grenze") << qint64(2048) << qint64(-1) << "" << "-" << "2,0 kB belegt" << 6
                                     << F::textGedaempft;
        QTest::newRow("Grenze null") << qint64(5) << qint64(0) << "ok" << "-" << "5 Bytes von 0 Bytes belegt" << 6
                                     << F::textGedaempft;
        // Twice the limit still fills only 120, the bar width checked below.
        QTest::newRow("doppelt voll") << qint64(2'000'000) << qint64(1'000'000) << "voll" << "-"
                                      << "2,0 MB von 1,0 MB belegt" << 120 << F::fehler;
        QTest::newRow("genau voll") << qint64(1000) << qint64(1000) << "knapp" << "-" << "1,0 kB von 1,0 kB belegt"
                                    << 120 << F::warnung;
        QTest::newRow("winzig") << qint64(1) << qint64(1'000'000'000) << "" << "-" << "1 Bytes von 1,0 GB belegt"
                                << 6 << F::textGedaempft;
        // Fill scales to the width of 120: 500 of 1000 gives 60, 1234 of 5000 gives 29.6 cut to
        // 29, and 1 of 10 gives 12. An unknown stage such as anders colours the row blue, while ok
        // and no stage leave it muted.
        QTest::newRow("Hälfte") << qint64(500) << qint64(1000) << "anders" << "-" << "500 Bytes von 1,0 kB belegt"
                                << 60 << F::blau;
        // A portal text replaces the computed line with its first sentence, cut before the first
        // period.
        QTest::newRow("erster Satz") << qint64(1234) << qint64(5000) << "knapp"
                                     << "Fast voll. Bitte räume auf. Danke." << "Fast voll" << 29 << F::warnung;
        // Dots and blanks at both ends are stripped first; a text with nothing else falls back to
        // the computed line.
        QTest::newRow("Punkte und Leerzeichen außen")
            << qint64(1) << qint64(10) << "" << " ..3 GB von 5 GB... " << "3 GB von 5 GB" << 12 << F::textGedaempft;
        QTest::newRow("nur Punkte") << qint64(1500) << qint64(-1) << "" << ". . .." << "1,5 kB belegt" << 6
                                    << F::textGedaempft;
        // The text is set but empty here, unlike the "-" rows, and the computed byte count still
        // shows.
        QTest::newRow("leerer Text") << qint64(0) << qint64(-1) << "" << "" << "0 Bytes belegt" << 6
                                     << F::textGedaempft;
    }

    void speicherzeile()
    {
        QFETCH(qint64, belegt);
        QFETCH(qint64, grenze);
        QFETCH(QString, stufe);
        QFETCH(QString, text);
        QFETCH(QString, zeile);
        QFETCH(int, fuellung);
        QFETCH(Marke::Farbe, zeilenfarbe);

        Konto::Speicher s;
        s.belegtBytes = belegt;
        // stufe and text stay unset for the marker values, so both optional fields are exercised
        // with and without a value.
        s.grenzeBytes = grenzeAus(grenze);
        if (!stufe.isEmpty())
            s.stufe = stufe;
        if (text != QStringLiteral("-"))
            s.text = text;
        // The static helpers and the widget must agree: the label, its palette and the bar are
        // checked against the same expected values.
        QCOMPARE(SpeicherZeile::zeile(s), zeile);
        QCOMPARE(SpeicherZeile::fuellung(s), fuellung);
        QCOMPARE(SpeicherZeile::zeilenfarbe(s.stufe), zeilenfarbe);

        SpeicherZeile w(s);
        auto *label = w.findChild<QLabel *>(QStringLiteral("zeile"));
        QVERIFY(label);
        QCOMPARE(label->text(), zeile);
        QCOMPARE(qobject_cast<Textzeile *>(label)->farbe(), zeilenfarbe);
        QCOMPARE(label->palette().color(QPalette::WindowText), Marke::farbwert(zeilenfarbe));
        auto *balken = w.findChild<Speicherbalken *>(QStringLiteral("balken"));
        // The bar exists only when there is a limit, and its colour comes from farbe, not from the
        // row colour.
        QCOMPARE(balken != nullptr, s.grenzeBytes.has_value());
        if (balken) {
            QCOMPARE(balken->fuellung(), fuellung);
            QCOMPARE(balken->farbe(), SpeicherZeile::farbe(s.stufe));
            QCOMPARE(balken->size(), QSize(120, 6));
        }
        // The tool tip carries the whole portal text, and is empty when the field is unset.
        QCOMPARE(gezeigterTipp(w.toolTip()), s.text ? text : QString());
    }

    void speicherfarbe_data()
    {
        QTest::addColumn<QString>("stufe"); // "-": none
        QTest::addColumn<Marke::Farbe>("farbe");
        QTest::newRow("voll") << "voll" << Marke::Farbe::fehler;
        QTest::newRow("knapp") << "knapp" << Marke::Farbe::warnung;
        QTest::newRow("ok") << "ok" << Marke::Farbe::blau;
        // The stage is matched case by case: Voll and a missing stage get the same blue as ok.
        QTest::newRow("Voll groß") << "Voll" << Marke::Farbe::blau;
        QTest::newRow("keine") << "-" << Marke::Farbe::blau;
    }

    void speicherfarbe()
    {
        QFETCH(QString, stufe);
        QFETCH(Marke::Farbe, farbe);
        QCOMPARE(SpeicherZeile::farbe(stufe == QStringLiteral("-") ? std::nullopt : std::optional(stufe)), farbe);
    }

    void speicherTextAlsHilfeWoertlich_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("zeile");
        QTest::newRow("Auszeichnung") << "<b>Fast</b> voll. Mehr unter <a href=x>hier</a>" << "<b>Fast</b> voll";
        // Tags and an ampersand stay as typed; the line is again cut before the first period.
        QTest::newRow("Kaufmanns-Und") << "Müller & Söhne: 3 GB von 5 GB. Mehr" << "Müller & Söhne: 3 GB von 5 GB";
    }

    // The portal's text shows letter for letter, in the row and in its tool
    // tip, which Qt would otherwise read as markup.
    void speicherTextAlsHilfeWoertlich()
    {
        QFETCH(QString, text);
        QFETCH(QString, zeile);
        Konto::Speicher s;
        s.text = text;
        SpeicherZeile w(s);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("zeile"))->text(), zeile);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("zeile"))->textFormat(), Qt::PlainText);
        QCOMPARE(gezeigterTipp(w.toolTip()), text);
        // One line, as a plain tool tip, not wrapped into a narrow box.
        QCOMPARE(tippZeilen(w.toolTip()), 1);
    }

    void uploadPille_data()
    {
        QTest::addColumn<QList<Zustand>>("eigene");
        QTest::addColumn<QList<Zustand>>("fremde");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Marke::Farbe>("vorder");
        QTest::addColumn<Marke::Farbe>("hinter");

        using Z = Zustand;
        using F = Marke::Farbe;
        // Only the company's own queue rows count; the other company's rejected file leaves the
        // pill at Bereit.
        QTest::newRow("nichts offen") << QList<Z>{} << QList<Z>{Z::abgelehnt, Z::bereit} << "Bereit" << F::graphit
                                      << F::mint;
        // Uploaded and duplicate files count as done.
        QTest::newRow("nur Erledigtes") << QList<Z>{Z::hochgeladen, Z::dublette} << QList<Z>{} << "Bereit"
                                        << F::graphit << F::mint;
        // Files that need the user win over waiting ones: one rejected file outweighs three in
        // progress, and the singular text differs from the plural.
        QTest::newRow("ein abgelehnt, drei warten")
            << QList<Z>{Z::abgelehnt, Z::bereit, Z::wartetAufFertig, Z::wartetAufNetz} << QList<Z>{}
            << "1 Datei braucht dich" << F::fehler << F::fehlerFlaeche;
        QTest::newRow("angehalten zählt mit") << QList<Z>{Z::abgelehnt, Z::angehalten} << QList<Z>{}
                                              << "2 Dateien brauchen dich" << F::fehler << F::fehlerFlaeche;
        // A paused file alone also counts as needing the user.
        QTest::newRow("angehalten allein") << QList<Z>{Z::bereit, Z::laedt, Z::angehalten} << QList<Z>{}
                                     << "1 Datei braucht dich" << F::fehler << F::fehlerFlaeche;
        // With nothing to fix, ready, loading and waiting-for-network files count as still open,
        // and uploaded ones do not.
        QTest::newRow("drei laden") << QList<Z>{Z::bereit, Z::laedt, Z::wartetAufNetz, Z::hochgeladen}
                                    << QList<Z>{Z::bereit} << "Lädt hoch, noch 3" << F::blau << F::blauHell;
    }

    void uploadPille()
    {
        QFETCH(QList<Zustand>, eigene);
        QFETCH(QList<Zustand>, fremde);
        QFETCH(QString, text);
        QFETCH(Marke::Farbe, vorder);
        QFETCH(Marke::Farbe, hinter);

        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Eigene"));
        const Firma andere = u.firma(QStringLiteral("Andere"));
        u.schreibeFirmen({firma, andere}, {});
        Modell modell;
        UploadZeile zeile(firma, modell);
        auto *pille = zeile.findChild<Pille *>(QStringLiteral("pille"));
        QVERIFY(pille);
        // Before any queue rows exist, the pill shows Bereit.
        QCOMPARE(pille->text(), QStringLiteral("Bereit"));

        // n runs across both companies, so every file name is distinct.
        int n = 0;
        for (const auto &[mandant, zustaende] : {std::pair(firma.mandant, eigene), std::pair(andere.mandant, fremde)}) {
            QList<Schlangenzeile> zeilen;
            for (const Zustand zustand : zustaende)
                zeilen.append({QStringLiteral("d%1.pdf").arg(++n), zustand});
            legeAn(modell, mandant, zeilen, jetzt, 0); // the row follows the model's signal
        }
        QCOMPARE(pille->text(), text);
        QCOMPARE(pille->vorder(), vorder);
        QCOMPARE(pille->hinter(), hinter);
        // The static style helper, fed from the model's open rows, must give what the widget
        // shows.
        QCOMPARE(UploadZeile::pille(UploadZeile::fehler(modell.offene(), firma.mandant),
                                    UploadZeile::offen(modell.offene(), firma.mandant)),
                 (UploadZeile::Stil{text, vorder, hinter}));
    }

    void uploadZeileOeffnetOrdner()
    {
        Modellumgebung u;
        // The folder path has spaces, which must survive in the local-file URL.
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), QStringLiteral("/srv/Firma mit Leerzeichen")};
        Modell modell;
        Adressfaenger oeffner;
        UploadZeile zeile(firma, modell);
        // The row is sized and shown so mouse events reach it; the press lands at x 250.
        zeile.resize(500, zeile.sizeHint().height());
        zeile.show();
        QCOMPARE(zeile.toolTip(), QStringLiteral("Doppelklick öffnet den Ordner Upload"));
        QCOMPARE(zeile.findChild<Symbolfeld *>(QStringLiteral("schloss"))->toolTip(),
                 QStringLiteral("Upload ist frei: hier darfst du Dateien ablegen."));
        QTest::mouseClick(&zeile, Qt::LeftButton, {}, QPoint(250, 10));
        // A single click opens nothing.
        QVERIFY(oeffner.adressen.isEmpty());
        // In the empty space between the columns, too.
        QTest::mouseDClick(&zeile, Qt::LeftButton, {}, QPoint(250, 10));
        // The double click opens the Upload folder inside the company's folder.
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/Firma mit Leerzeichen/Upload"))});
    }

    void detail_data()
    {
        QTest::addColumn<qint64>("dateien");
        QTest::addColumn<qint64>("ohneGroesse");
        QTest::addColumn<qint64>("groesse");
        QTest::addColumn<QString>("erwartet");
        // No files give an empty detail; sizes use decimal units with one decimal place.
        QTest::newRow("leer") << qint64(0) << qint64(0) << qint64(0) << "";
        QTest::newRow("eine") << qint64(1) << qint64(0) << qint64(2048) << "1 Datei · 2,0 kB";
        QTest::newRow("eine ohne Größe") << qint64(1) << qint64(1) << qint64(0) << "1 Datei";
        // These rows drop the size when more than half of the files lack one: 2 of 3 hides it, 2
        // of 4 keeps it, 1 of 1 hides it.
        QTest::newRow("3, davon 2 ohne Größe") << qint64(3) << qint64(2) << qint64(500) << "3 Dateien";
        QTest::newRow("4, davon 2 ohne Größe") << qint64(4) << qint64(2) << qint64(1'500'000)
                                                << "4 Dateien · 1,5 MB";
        // Counts get no thousands separator.
        QTest::newRow("viele") << qint64(12345) << qint64(0) << qint64(5'000'000'000) << "12345 Dateien · 5,0 GB";
    }

    void detail()
    {
        QFETCH(qint64, dateien);
        QFETCH(qint64, ohneGroesse);
        QFETCH(qint64, groesse);
        QFETCH(QString, erwartet);
        Ordnerknoten k;
        k.dateien = dateien;
        k.ohneGroesse = ohneGroesse;
        k.groesse = groesse;
        QCOMPARE(OrdnerZeile::detail(k), erwartet);
    }

    void pillenfarben_data()
    {
        QTest::addColumn<QString>("stand");
        QTest::addColumn<Marke::Farbe>("vorder");
        QTest::addColumn<Marke::Farbe>("hinter");
        using F = Marke::Farbe;
        QTest::newRow("Aktuell") << "Aktuell" << F::graphit << F::mint;
        // A loading text with a count still gets the loading colours; Teilweise, Nur in der Cloud
        // and Leer share the muted pair.
        QTest::newRow("Lädt") << "Lädt, noch 12" << F::blau << F::blauHell;
        QTest::newRow("Teilweise") << "Teilweise" << F::textZwei << F::flaecheHover;
        QTest::newRow("Nur in der Cloud") << "Nur in der Cloud" << F::textZwei << F::flaecheHover;
        QTest::newRow("Leer") << "Leer" << F::textZwei << F::flaecheHover;
    }

    void pillenfarben()
    {
        QFETCH(QString, stand);
        QFETCH(Marke::Farbe, vorder);
        QFETCH(Marke::Farbe, hinter);
        QCOMPARE(OrdnerZeile::vorder(stand), vorder);
        QCOMPARE(OrdnerZeile::hinter(stand), hinter);
    }

    void ordnerzeileZeigtKnoten_data()
    {
        QTest::addColumn<bool>("gewaehlt");
        QTest::addColumn<bool>("etwas");
        QTest::addColumn<Auswahlkasten::Stand>("haken");
        QTest::addColumn<QString>("hilfe");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<Marke::Farbe>("farbe");
        const QString weg = QStringLiteral("Haken entfernen: nur in der Cloud behalten");
        const QString hin = QStringLiteral("Haken setzen: auf diesen Rechner laden");
        // A fully chosen node shows a full check box whose tip offers removal. A partly chosen one
        // shows the partial state and offers to load. With nothing chosen, the folder symbol
        // becomes the cloud in muted colour.
        QTest::newRow("gewählt") << true << true << Auswahlkasten::Stand::alle << weg << "folder.fill"
                                 << Marke::Farbe::blau;
        QTest::newRow("teilweise") << false << true << Auswahlkasten::Stand::teilweise << hin << "folder.fill"
                                   << Marke::Farbe::blau;
        QTest::newRow("nur Cloud") << false << false << Auswahlkasten::Stand::keiner << hin << "icloud"
                                   << Marke::Farbe::textGedaempft;
    }

    void ordnerzeileZeigtKnoten()
    {
        QFETCH(bool, gewaehlt);
        QFETCH(bool, etwas);
        QFETCH(Auswahlkasten::Stand, haken);
        QFETCH(QString, hilfe);
        QFETCH(QString, symbol);
        QFETCH(Marke::Farbe, farbe);

        Modellumgebung u;
        Modell modell;
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), QStringLiteral("/srv/a")};
        OrdnerZeile zeile(knoten(QStringLiteral("Belege/2024"), 4, 2, gewaehlt, etwas), firma, 1, modell);
        auto *kasten = zeile.findChild<Auswahlkasten *>(QStringLiteral("haken"));
        QCOMPARE(kasten->stand(), haken);
        QCOMPARE(kasten->toolTip(), hilfe);
        QCOMPARE(kasten->size(), QSize(16, 16));
        auto *feld = zeile.findChild<Symbolfeld *>(QStringLiteral("symbol"));
        QCOMPARE(feld->symbol(), symbol);
        QCOMPARE(feld->farbe(), farbe);
        QCOMPARE(zeile.findChild<Textzeile *>(QStringLiteral("name"))->text(), QStringLiteral("2024"));
        QCOMPARE(zeile.findChild<QLabel *>(QStringLiteral("detail"))->text(), QStringLiteral("4 Dateien · 4,0 kB"));
        auto *pille = zeile.findChild<Pille *>(QStringLiteral("pille"));
        // The pill shows the node's own stand text and takes its front colour from the same helper
        // the table above checks.
        QCOMPARE(pille->text(), zeile.knoten().stand());
        QCOMPARE(pille->vorder(), OrdnerZeile::vorder(pille->text()));
    }

    void spaltenUndEinzug()
    {
        Modellumgebung u;
        Modell modell;
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), QStringLiteral("/srv/a")};
        const Ordnerknoten blatt = knoten(QStringLiteral("Belege/2024/03"), 1, 1, true, true);
        const Ordnerknoten jahr = knoten(QStringLiteral("Belege/2024"), 1, 1, true, true, QList<Ordnerknoten>{blatt});
        const Ordnerknoten wurzel = knoten(QStringLiteral("Belege"), 1, 1, true, true, QList<Ordnerknoten>{jahr});

        QWidget rahmen;
        auto *stapel = new QVBoxLayout(&rahmen);
        // Zero margins keep each row's left edge at x 0 of the frame, so mapped positions measure
        // from the rows' own edges.
        stapel->setContentsMargins(0, 0, 0, 0);
        auto *ordner = new OrdnerZeile(wurzel, firma, 0, modell, &rahmen);
        auto *upload = new UploadZeile(firma, modell, &rahmen);
        Konto::Speicher s;
        // A limit makes the storage row show its bar, as the other rows show their own symbols.
        s.grenzeBytes = 100;
        auto *speicher = new SpeicherZeile(s, &rahmen);
        stapel->addWidget(upload);
        stapel->addWidget(speicher);
        stapel->addWidget(ordner);
        rahmen.resize(600, 400);
        rahmen.show();
        // Positions are only final once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&rahmen));

        // No rows below a folder before it is opened.
        QVERIFY(ordner->kinderzeilen().isEmpty());
        // Pressing the chevron builds the child rows only now.
        ordner->findChild<Aufklapper *>(QStringLiteral("aufklapper"))->click();
        QVERIFY(ordner->offen());
        QCOMPARE(ordner->kinderzeilen().size(), 1);
        OrdnerZeile *jahrzeile = ordner->kinderzeilen().first();
        QCOMPARE(jahrzeile->tiefe(), 1);
        QVERIFY(!jahrzeile->offen());
        jahrzeile->setzeOffen(true);
        // Opening by call needs the events processed before the new child row is laid out and can
        // be read.
        QApplication::processEvents();
        OrdnerZeile *blattzeile = jahrzeile->kinderzeilen().first();
        QCOMPARE(blattzeile->tiefe(), 2);

        // The symbols of all rows share one column; the folder's moves in by
        // 22 per level, and the leaf's chevron keeps its 12 without a press.
        const auto links = [&rahmen](QWidget *w) { return w->mapTo(&rahmen, QPoint(0, 0)).x(); };
        const auto symbolvon = [](QWidget *zeile) {
            return zeile->findChildren<Symbolfeld *>().last(); // the icon column follows lock or check box
        };
        const int symbolUpload = links(symbolvon(upload));
        // The upload row's icon sits at 64 pixels, the sum of the widths and gaps in front of it,
        // and every other row must match it.
        QCOMPARE(symbolUpload, 16 + 12 + 10 + 16 + 10);
        QCOMPARE(links(symbolvon(speicher)), symbolUpload);
        QCOMPARE(links(ordner->findChild<Symbolfeld *>(QStringLiteral("symbol"))), symbolUpload);
        QCOMPARE(links(jahrzeile->findChild<Symbolfeld *>(QStringLiteral("symbol"))), symbolUpload + 22);
        QCOMPARE(links(blattzeile->findChild<Symbolfeld *>(QStringLiteral("symbol"))), symbolUpload + 44);
        auto *blattKlapper = blattzeile->findChild<Aufklapper *>(QStringLiteral("aufklapper"));
        // The leaf has no children, so its chevron is disabled, and a press neither opens the row
        // nor builds child rows.
        QVERIFY(!blattKlapper->isEnabled());
        QCOMPARE(blattKlapper->width(), 12);
        QTest::mouseClick(blattKlapper, Qt::LeftButton);
        QVERIFY(!blattzeile->offen());
        QVERIFY(blattzeile->kinderzeilen().isEmpty());

        // Closing hides the rows below.
        ordner->findChild<Aufklapper *>(QStringLiteral("aufklapper"))->click();
        QVERIFY(!ordner->offen());
        // The child row stays in place but is hidden.
        QVERIFY(!jahrzeile->isVisible());
    }

    void ordnerzeileOeffnetOrdner()
    {
        Modellumgebung u;
        Modell modell;
        Adressfaenger oeffner;
        // The path holds a space and an umlaut, both kept in the URL.
        const Firma firma{QStringLiteral("m1"), QStringLiteral("A"), QStringLiteral("/srv/Firma A")};
        const Ordnerknoten blatt = knoten(QStringLiteral("Zu klären/2024/03"), 1, 1, true, true);
        const Ordnerknoten wurzel =
            knoten(QStringLiteral("Zu klären/2024"), 1, 1, true, true, QList<Ordnerknoten>{blatt});
        OrdnerZeile zeile(wurzel, firma, 0, modell);
        zeile.resize(600, 200);
        // Opened before showing, so the child row exists when the window appears.
        zeile.setzeOffen(true);
        zeile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&zeile));

        // The buttons keep their single click; a double click on them opens nothing.
        auto *klapper = zeile.findChild<Aufklapper *>(QStringLiteral("aufklapper"));
        QTest::mouseDClick(klapper, Qt::LeftButton);
        QVERIFY(oeffner.adressen.isEmpty());
        auto *kopf = zeile.findChild<QWidget *>(QStringLiteral("kopf"));
        // A double click in the middle of the header opens the node's folder below the company
        // folder.
        QTest::mouseDClick(kopf, Qt::LeftButton, {}, QPoint(kopf->width() / 2, kopf->height() / 2));
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/Firma A/Zu klären/2024"))});

        // A row below opens its own folder.
        zeile.setzeOffen(true);
        QApplication::processEvents();
        OrdnerZeile *kind = zeile.kinderzeilen().first();
        auto *kindkopf = kind->findChild<QWidget *>(QStringLiteral("kopf"));
        // y 5 keeps the press inside the child's header.
        QTest::mouseDClick(kindkopf, Qt::LeftButton, {}, QPoint(kindkopf->width() / 2, 5));
        // The child adds its own, deeper path as a second address.
        QCOMPARE(oeffner.adressen.size(), 2);
        QCOMPARE(oeffner.adressen.last(), QUrl::fromLocalFile(QStringLiteral("/srv/Firma A/Zu klären/2024/03")));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every slot.
QTEST_MAIN(OrdnerzeilenTest)
#include "OrdnerzeilenTest.moc"
