/*
 * Renders the queue window at a fixed size in a light and a dark scheme and saves screenshots of
 * it: empty, with a mix of recent rows, with the drop zone highlighted during a drag, and in the
 * folder view of a company whose mirror stub holds files and whose test portal reports a storage
 * quota. Each data row sets the scheme with setzeSchema before it builds any window, and the
 * scheme name becomes part of each image's name. Every window runs on its own Modell inside a
 * Modellumgebung and takes its actions from the one shared Fensteraufzeichnung.
 */
#include "Fenster/Ablagezone.h"
#include "Fenster/OrdnerZeile.h"
#include "Fenster/Ordneransicht.h"
#include "Fenster/Schlangenfenster.h"
#include "Fenster/SpeicherZeile.h"
#include "Fenster/Verlaufskarte.h"
#include "Marke/Logo.h"
#include "Marke/Marke.h"
#include "Modell/Modell.h"

#include "hilfen/Artefakt.h"
#include "hilfen/Fensteraufzeichnung.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Schlangenzeilen.h"
#include "hilfen/Spiegelattrappe.h"
#include "Testportal.h"

#include "upload/Warteschlange.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

#include <ctime>

using namespace quib;
using namespace quib::test;

namespace {

// Fixed "now" in seconds: row times are set relative to it, and the ordner test's model clock
// returns it, so the times shown in the images stay the same from run to run.
constexpr double jetzt = 1'765'000'000.0;

} // namespace

// The queue window in its main states, light and dark, saved under
// build/artefakte/ for review.
class SchlangenfensterBilderTest : public QObject {
    Q_OBJECT

private:
    // Collects what the windows' actions ask for; the images only need the actions to exist, so
    // nothing here reads it.
    Fensteraufzeichnung aufzeichnung;

    Fensteraktionen aktionen() { return aufzeichnung.aktionen(); }

    // The fixed 640×520 size keeps the images comparable between runs and schemes; false means the
    // window was never exposed, so there would be nothing to save.
    static bool zeige(Schlangenfenster &fenster)
    {
        fenster.resize(640, 520);
        fenster.show();
        return QTest::qWaitForWindowExposed(&fenster);
    }

private slots:
    // The Berlin time zone and German texts make dates and labels render the same on every
    // machine; the brand font and program icon are registered before any window exists, so the
    // screenshots show them.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        deutsch();
        Marke::registriereSchrift();
        QApplication::setWindowIcon(Logo::programmsymbol());
    }

    // Leaves the light scheme behind, since the dark data row would otherwise leave the dark one
    // set.
    void cleanupTestCase() { setzeSchema(false); }

    void bilder_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    void bilder()
    {
        QFETCH(bool, dunkel);
        QVERIFY(setzeSchema(dunkel));
        const QString schema = dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell");

        {
            // The empty window gets its own environment and model inside this block, so both are
            // gone before the filled one is set up below.
            Modellumgebung u;
            Modell modell;
            Schlangenfenster fenster(modell, aktionen());
            QVERIFY(zeige(fenster));
            QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-leer-") + schema));
            halteAn(modell);
        }

        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Müller & Söhne Handwerksbetrieb GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        // Adds one row at a time, so each row gets its own time.
        const auto zeile = [&](const QString &name, Zustand zustand, std::optional<QString> fehler, double zeit) {
            legeAn(modell, a.mandant, {{name, zustand, fehler}}, zeit);
        };
        // Times count back from jetzt: two hours, one hour, one minute, thirty seconds, and for
        // the duplicate 10000 seconds, which makes it the oldest row.
        zeile(QStringLiteral("Rechnung Baumarkt 2025-11.pdf"), Zustand::hochgeladen, std::nullopt, jetzt - 7200);
        zeile(QStringLiteral("Quittung Tankstelle.jpg"), Zustand::abgelehnt,
              QStringLiteral("Die Datei ist kein lesbarer Beleg: Der Inhalt konnte nicht erkannt werden. Bitte "
                             "lade eine Rechnung als PDF oder Foto hoch, auf der Betrag und Datum zu sehen sind."),
              jetzt - 3600);
        zeile(QStringLiteral("Bewirtung Dezember.heic"), Zustand::wartetAufNetz, QStringLiteral("D-3001"), jetzt - 60);
        // A name of more than 270 characters, to show how the row copes with a name much wider
        // than the window.
        zeile(QStringLiteral("Sehr langer Name ") + QString(270, u'x') + QStringLiteral(" Ende.pdf"),
              Zustand::hochgeladen, std::nullopt, jetzt - 30);
        zeile(QStringLiteral("e-rechnung.xml"), Zustand::dublette, std::nullopt, jetzt - 10000);
        Schlangenfenster fenster(modell, aktionen());
        // View 0 is the folder view, as the ordner test checks; view 1 is switched to here for the
        // "zuletzt" images.
        fenster.verlauf().setzeAnsicht(1);
        QVERIFY(zeige(fenster));
        QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-zuletzt-") + schema));

        auto *ablage = fenster.findChild<Ablagezone *>(QStringLiteral("ablage"));
        QMimeData daten;
        daten.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/beleg.pdf"))});
        QDragEnterEvent hinein(QPoint(10, 10), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &hinein);
        // The highlight's share grows over time; waiting until it reaches 1.0 makes the image show
        // the full highlight rather than some point in between.
        QTRY_COMPARE(ablage->anteil(), 1.0);
        QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-ablage-") + schema));
        halteAn(modell);
    }

    // Same two rows as bilder: light, then dark.
    void ordner_data() { bilder_data(); }

    // The "Ordner" view of a company whose mirror has files and whose portal
    // reports a storage quota, with one folder opened.
    void ordner()
    {
        QFETCH(bool, dunkel);
        QVERIFY(setzeSchema(dunkel));
        const QString schema = dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell");

        Testportal portal;
        Testportal::Firma konto;
        // The account id is drawn at random from 800000 to 1799999 for each run.
        konto.id = 800000 + QRandomGenerator::global()->bounded(1000000);
        konto.name = QStringLiteral("Müller & Söhne Handwerksbetrieb GmbH");
        konto.speicher = Testportal::Speicher{1'840'000'000, 5'000'000'000, QStringLiteral("ok"), std::nullopt};
        portal.neueFirma(konto);
        QVERIFY(portal.starte());

        Modellumgebung u;
        // The company's mandant is the portal account's id as text, so the token and settings
        // written below match the portal's account.
        const Firma firma{QString::number(*konto.id), *konto.name, u.home() + QStringLiteral("/Müller")};
        QVERIFY2(u.speichereToken(firma.mandant, portal.tokenFuer(0)), "Schlüsselbund fehlt");
        u.schreibeFirmen({firma}, {firma.mandant});
        Modellumgebung::richteUploadEin(firma);

        Spiegelattrappe *spiegel = nullptr;
        Modell::Optionen o;
        // The model's clock is pinned to jetzt, there is no wait before work starts, and the cycle
        // is one hour long.
        o.uhr = [] { return jetzt; };
        o.wartezeit = 0;
        o.takt = std::chrono::hours(1);
        o.basis = QUrl(portal.apiBasis());
        // baueAttrappe also fills spiegel with the stub it builds; the QVERIFY below checks that
        // it did.
        o.spiegler = baueAttrappe(spiegel);
        Modell modell(o);
        QVERIFY(spiegel);
        // Each entry is a path, a size in bytes and two flags. Five paths lie under Belege (two in
        // 2025/12, two in 2025/11, one in 2024/12), which is the count the wait below expects for
        // that folder.
        spiegel->dateien = {
            {QStringLiteral("Belege/2025/12/Rechnung Baumarkt.pdf"), 182'000, true, true},
            {QStringLiteral("Belege/2025/12/Tankquittung.jpg"), 1'240'000, true, true},
            {QStringLiteral("Belege/2025/11/Bewirtung Kunde.pdf"), 96'000, true, true},
            {QStringLiteral("Belege/2025/11/Porto.pdf"), 41'000, false, true},
            {QStringLiteral("Belege/2024/12/Jahresabschluss.pdf"), 2'300'000, false, false},
            {QStringLiteral("Rechnungen/2025/12/RE-2025-118.pdf"), 64'000, true, true},
            {QStringLiteral("Rechnungen/2025/11/RE-2025-104.pdf"), 58'000, true, true},
            {QStringLiteral("Zu klären/Scan 0042.pdf"), 310'000, true, true},
        };

        Schlangenfenster fenster(modell, aktionen());
        QCOMPARE(fenster.verlauf().ansicht(), 0);
        modell.starte();
        auto *ansicht = fenster.findChild<Ordneransicht *>();
        QVERIFY(ansicht);
        // The storage row only appears once the quota has come from the portal after
        // modell.starte().
        QTRY_VERIFY(ansicht->findChild<SpeicherZeile *>());
        const auto belege = [ansicht] { return ansicht->findChild<OrdnerZeile *>(QStringLiteral("ordner:Belege")); };
        // The folder row may exist before all five files are counted, so the test waits for the
        // count as well.
        QTRY_VERIFY(belege() && belege()->knoten().dateien == 5);
        // Waiting until the model is idle keeps a change that comes late out of the image.
        QTRY_VERIFY(!modell.beschaeftigt());
        // The Belege folder is opened before the window is shown, so the image shows its contents.
        belege()->setzeOffen(true);
        QVERIFY(zeige(fenster));
        QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-ordner-") + schema));
        halteAn(modell);
    }
};

QTEST_MAIN(SchlangenfensterBilderTest)
#include "SchlangenfensterBilderTest.moc"
