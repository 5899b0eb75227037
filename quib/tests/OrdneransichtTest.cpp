/*
 * Widget tests of the folder view Ordneransicht, run against a real Modell whose mirror is
 * Auswahlspiegel, which serves a file list the test sets. Each test calls starte to write the
 * companies, build the model through optionen and load each company's overview. It then builds the
 * view, either bare or inside Kartenflaeche, finds rows by the object names "ordner:<path>" and
 * "firma:<mandant>", and checks names, counts, pills, check boxes and layout. QTRY waits for the
 * view to follow a change in the model. init gives each test a fresh Modellumgebung and the light
 * scheme; cleanup stops the model and drops it before the environment.
 */
#include "Fenster/Auswahlkasten.h"
#include "Fenster/Aufklapper.h"
#include "Fenster/Textzeile.h"
#include "Fenster/OrdnerZeile.h"
#include "Fenster/Ordneransicht.h"
#include "Fenster/SpeicherZeile.h"
#include "Fenster/UploadZeile.h"
#include "Marke/Karte.h"
#include "Marke/Marke.h"
#include "Marke/Pille.h"
#include "Modell/Modell.h"

#include "hilfen/Artefakt.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Spiegelattrappe.h"
#include "hilfen/Warte.h"
#include "Testportal.h"

#include "ablage/Spiegel.h"

#include <QApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace quib;
using namespace quib::test;

namespace {

// Fixed time returned by the model's clock in optionen, so every run sees the same moment.
constexpr double jetzt = 1'765'000'000.0;

// The stand-in mirror, but its overview marks the files of cloud-only
// folders as not selected, as the real one does.
class Auswahlspiegel : public Spiegelattrappe {
public:
    using Spiegelattrappe::Spiegelattrappe;

    // Copies the list the test put in dateien and sets each copy's gewaehlt with Spiegel::gewaehlt
    // against the excluded folders the model passes in, so a folder a check box sent to the cloud
    // comes back unselected in the next overview. The company argument is ignored, so every
    // company gets the same files.
    QCoro::Task<QList<Datei>> uebersicht(Firma, QSet<QString> ausgeschlossen) override
    {
        ++uebersichten;
        QList<Datei> liste = dateien;
        for (Datei &d : liste)
            d.gewaehlt = Spiegel::gewaehlt(d.pfad, ausgeschlossen);
        co_return liste;
    }
};

// Builds the options: a fixed clock, wartezeit 0, a takt of one hour, and a factory that makes an
// Auswahlspiegel. The factory captures spiegel by reference, so the caller's pointer must outlive
// the model. It stores the raw pointer while the model gets ownership, so the pointer can be used
// only once the factory has run and must not be used after the model is destroyed.
Modell::Optionen optionen(Auswahlspiegel *&spiegel)
{
    Modell::Optionen o;
    o.uhr = [] { return jetzt; };
    o.wartezeit = 0;
    o.takt = std::chrono::hours(1);
    o.spiegler = [&spiegel](PortalClient &portal, QString daten, Modell::Uhr) {
        auto neu = std::make_unique<Auswahlspiegel>(portal, std::move(daten));
        spiegel = neu.get();
        return std::unique_ptr<Spiegler>(std::move(neu));
    };
    return o;
}

// Files in `ordner` folders below "Belege" (years 2026 back, months 12 back),
// a few in "Rechnungen", one in "Zu klären"; every tenth not here yet.
QList<Spiegler::Datei> ablage(int anzahl, int ordner)
{
    // Each file's place depends on i, with o = i % ordner: i % 50 == 7 goes to Rechnungen, i == 3
    // to "Zu klären", and every other file to Belege/<2026 - o/12>/<12 - o%12>. With 14 folders, o
    // = 12 gives Belege/2025/12. With 120 folders, o/12 runs from 0 to 9, so Belege gets ten year
    // folders, 2026 back to 2017.
    QList<Spiegler::Datei> liste;
    liste.reserve(anzahl);
    for (int i = 0; i < anzahl; ++i) {
        const int o = i % ordner;
        QString pfad;
        if (i % 50 == 7)
            pfad = QStringLiteral("Rechnungen/%1/%2/R-%3.pdf").arg(2026 - o % 3).arg(o % 12 + 1, 2, 10, QLatin1Char('0')).arg(i);
        else if (i == 3)
            pfad = QStringLiteral("Zu klären/unklar-%1.pdf").arg(i);
        else
            pfad = QStringLiteral("Belege/%1/%2/Beleg %3.pdf").arg(2026 - o / 12).arg(12 - o % 12, 2, 10, QLatin1Char('0')).arg(i);
        // Fields are path, size, local and selected. The size cycles through 97 values from 1000
        // upward, each i with i % 10 == 9 (9, 19, ...) is not local, and every file starts
        // selected.
        liste.append({pfad, 1000 + (i % 97) * 731, i % 10 != 9, true});
    }
    return liste;
}

// Finds a folder row by its object name anywhere under the view and returns null when there is no
// such row, as for folders below a closed one.
OrdnerZeile *zeile(const Ordneransicht &ansicht, const QString &pfad)
{
    return ansicht.findChild<OrdnerZeile *>(QStringLiteral("ordner:") + pfad);
}

// The view as the queue window's card holds it: in a scroll area on the
// card's surface, of the card's width.
struct Kartenflaeche {
    quib::Karte karte;
    QScrollArea *flaeche; // the card's content
    Ordneransicht *ansicht;

    // Puts a fresh Ordneransicht in a scroll area and sets that area as the card's content, then
    // shows the card at breite × hoehe. The area resizes the view to its viewport and has no
    // horizontal bar, no frame and no filled background. Width checks therefore see the width the
    // card gives, not the width the view asks for.
    Kartenflaeche(Modell &modell, int breite, int hoehe)
    {
        flaeche = new QScrollArea;
        ansicht = new Ordneransicht(modell);
        flaeche->setWidget(ansicht);
        flaeche->setWidgetResizable(true);
        flaeche->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        flaeche->setFrameShape(QFrame::NoFrame);
        flaeche->setAutoFillBackground(false);
        flaeche->viewport()->setAutoFillBackground(false);
        karte.setzeInhalt(flaeche);
        karte.resize(breite, hoehe);
        karte.show();
    }
};

} // namespace

// The "Ordner" view: one block per company with its upload row, storage row
// and folder tree, built again on the model's changes with the open folders
// kept, and the check boxes moving folders to the cloud and back.
class OrdneransichtTest : public QObject {
    Q_OBJECT

private:
    // Rebuilt in init for every test; the company list and tokens are written into it before the
    // model reads them.
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Modell> modell;
    // Filled in by the factory from optionen when the model builds its mirror; the model owns the
    // object.
    Auswahlspiegel *spiegel = nullptr;

    // Writes one company per name, builds the model, gives the mirror its files and waits for each
    // company's overview, so the model holds the folder data before any view is made. The files
    // are set only after the model exists, because the model's factory is what fills in spiegel.
    QList<Firma> starte(const QStringList &namen, const QList<Spiegler::Datei> &dateien)
    {
        QList<Firma> firmen;
        for (const QString &name : namen)
            firmen.append(u->firma(name));
        u->schreibeFirmen(firmen, {});
        modell = std::make_unique<Modell>(optionen(spiegel));
        spiegel->dateien = dateien;
        for (const Firma &f : firmen)
            warte(modell->ladeUebersicht(f));
        return firmen;
    }

private slots:
    void initTestCase()
    {
        deutsch();
        Marke::registriereSchrift();
    }

    void init()
    {
        u = std::make_unique<Modellumgebung>();
        QVERIFY(u->gueltig());
        // Light scheme, which the "-hell" screenshots expect.
        setzeSchema(false);
    }

    // Stops the model with halteAn before dropping it, and drops it before the environment it was
    // built on. The scheme goes back to light because speicherzeileNachRunde switches to dark.
    void cleanup()
    {
        if (modell)
            halteAn(*modell);
        modell.reset();
        u.reset();
        setzeSchema(false);
    }

    // With a single company the view has no company name row, and the roots come in the fixed
    // order Belege, Rechnungen, "Zu klären". Each root is at depth 0, closed, with no child rows
    // made yet.
    void eineFirma()
    {
        const QList<Firma> firmen = starte({QStringLiteral("Muster GmbH")}, ablage(40, 6));
        Ordneransicht ansicht(*modell);
        QVERIFY(!ansicht.findChild<Textzeile *>(QStringLiteral("firmenname")));
        QVERIFY(ansicht.findChild<UploadZeile *>(QStringLiteral("upload")));
        QVERIFY(!ansicht.findChild<SpeicherZeile *>()); // the portal gave no figures
        QStringList namen;
        for (OrdnerZeile *w : ansicht.wurzeln(firmen[0].mandant)) {
            namen.append(w->knoten().name);
            QCOMPARE(w->tiefe(), 0);
            QVERIFY(!w->offen());
            QVERIFY(w->kinderzeilen().isEmpty());
        }
        QCOMPARE(namen, (QStringList{"Belege", "Rechnungen", "Zu klären"}));
        QCOMPARE(zeile(ansicht, QStringLiteral("Belege"))->knoten().dateien, 40 - 1 - 1); // one invoice, one unclear
    }

    // Even with no files all three roots appear, each with the pill "Leer" and its expander
    // disabled.
    void firmaOhneDateien()
    {
        const QList<Firma> firmen = starte({QStringLiteral("Leer GmbH")}, {});
        Ordneransicht ansicht(*modell);
        const QList<OrdnerZeile *> wurzeln = ansicht.wurzeln(firmen[0].mandant);
        QCOMPARE(wurzeln.size(), 3);
        for (OrdnerZeile *w : wurzeln) {
            QCOMPARE(w->findChild<Pille *>(QStringLiteral("pille"))->text(), QStringLiteral("Leer"));
            QVERIFY(!w->findChild<Aufklapper *>()->isEnabled());
        }
    }

    // Three companies, so each block gets a name row. Markup in a name stays literal text, a name
    // of over 300 characters is cut in the middle without widening the view past the card, and a
    // right-to-left name is shown whole.
    void zweiFirmenMitNamenWoertlich()
    {
        const QString lang = QStringLiteral("Sehr lange Firma ") + QString(300, u'x') + QStringLiteral(" Ende");
        const QList<Firma> firmen =
            starte({QStringLiteral("<b>Fett</b> & Co"), lang, QStringLiteral("שלום עולם")}, ablage(20, 4));
        Kartenflaeche karte(*modell, 480, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&karte.karte));
        const QList<Textzeile *> namen = karte.ansicht->findChildren<Textzeile *>(QStringLiteral("firmenname"));
        QCOMPARE(namen.size(), 3);
        QCOMPARE(namen[0]->text(), QStringLiteral("<b>Fett</b> & Co"));
        QCOMPARE(namen[0]->gezeigt(), QStringLiteral("<b>Fett</b> & Co"));
        QCOMPARE(namen[0]->textFormat(), Qt::PlainText);
        // Cut in the middle, and the view does not grow past the card.
        QCOMPARE(namen[1]->text(), lang);
        QVERIFY(namen[1]->gezeigt().contains(QStringLiteral("…")));
        QVERIFY(namen[1]->gezeigt().startsWith(QStringLiteral("Sehr lange")));
        QVERIFY(namen[1]->gezeigt().endsWith(QStringLiteral("Ende")));
        QVERIFY(karte.ansicht->width() <= 480);
        QVERIFY(karte.ansicht->minimumSizeHint().width() <= 480);
        QCOMPARE(namen[2]->gezeigt(), QStringLiteral("שלום עולם"));
        for (const Firma &f : firmen)
            QCOMPARE(karte.ansicht->wurzeln(f.mandant).size(), 3);
        speichereBild(karte.karte, QStringLiteral("Ordneransicht-zwei-firmen-hell"));
    }

    void langerOrdnernameGekuerzt()
    {
        const QString lang = QStringLiteral("Projekt ") + QString(300, u'y') + QStringLiteral(" Schluss");
        const QList<Firma> firmen = starte({QStringLiteral("A")}, {{QStringLiteral("Belege/") + lang + QStringLiteral("/03/a.pdf"), 10, true, true},
                                                                   {QStringLiteral("Belege/<b>2024<i>/01/b.pdf"), 10, true, true},
                                                                   {QStringLiteral("Belege/\u05E9\u05DC\u05D5\u05DD 2024/01/c.pdf"), 10, true, true},
                                                                   {QStringLiteral("Belege/e\u0301\u0301\u0301\u0308x/01/d.pdf"), 10, true, true}});
        Kartenflaeche karte(*modell, 480, 400);
        // Opened in code and followed by an event pass, so the year rows exist and are laid out
        // before they are looked up.
        zeile(*karte.ansicht, QStringLiteral("Belege"))->setzeOffen(true);
        QApplication::processEvents();
        QVERIFY(QTest::qWaitForWindowExposed(&karte.karte));
        auto *name = zeile(*karte.ansicht, QStringLiteral("Belege/") + lang)->findChild<Textzeile *>(QStringLiteral("name"));
        QCOMPARE(name->text(), lang);
        QVERIFY(name->gezeigt().contains(QStringLiteral("…")));
        QVERIFY(name->gezeigt().startsWith(QStringLiteral("Projekt")));
        QVERIFY(name->gezeigt().endsWith(QStringLiteral("Schluss")));
        QVERIFY(karte.ansicht->width() <= 480);
        // The pill stays whole beside it.
        auto *pille = zeile(*karte.ansicht, QStringLiteral("Belege/") + lang)->findChild<Pille *>(QStringLiteral("pille"));
        QCOMPARE(pille->width(), pille->sizeHint().width());
        auto *fett = zeile(*karte.ansicht, QStringLiteral("Belege/<b>2024<i>"))->findChild<Textzeile *>(QStringLiteral("name"));
        QCOMPARE(fett->gezeigt(), QStringLiteral("<b>2024<i>"));
        QCOMPARE(fett->textFormat(), Qt::PlainText);
        // Right-to-left and stacked combining marks keep the row as it is.
        const int hoehe = zeile(*karte.ansicht, QStringLiteral("Belege/<b>2024<i>"))->height();
        for (const QString &pfad : {QStringLiteral("Belege/\u05E9\u05DC\u05D5\u05DD 2024"),
                                    QStringLiteral("Belege/e\u0301\u0301\u0301\u0308x")}) {
            OrdnerZeile *z = zeile(*karte.ansicht, pfad);
            QVERIFY2(z, qPrintable(pfad));
            QCOMPARE(z->height(), hoehe);
            // section(u'/', 1) drops "Belege/", so the shown name must be the folder's own name,
            // uncut.
            QCOMPARE(z->findChild<Textzeile *>(QStringLiteral("name"))->gezeigt(), pfad.section(u'/', 1));
        }
        speichereBild(karte.karte, QStringLiteral("Ordneransicht-langer-name-hell"));
    }

    void hakenNimmtOrdnerInDieCloudUndZurueck()
    {
        const QList<Spiegler::Datei> dateien{{QStringLiteral("Belege/2024/03/a.pdf"), 100, true, true},
                                             {QStringLiteral("Belege/2025/01/b.pdf"), 100, true, true},
                                             {QStringLiteral("Rechnungen/2025/01/r.pdf"), 100, true, true}};
        // Indices 0 and 1 of the files lie under Belege and index 2 under Rechnungen; the gewaehlt
        // checks below rely on this order.
        const Firma firma = starte({QStringLiteral("A")}, dateien).first();
        Kartenflaeche karte(*modell, 560, 400);
        QVERIFY(QTest::qWaitForWindowExposed(&karte.karte));
        const auto kasten = [&](const QString &pfad) {
            OrdnerZeile *z = zeile(*karte.ansicht, pfad);
            return z ? z->findChild<Auswahlkasten *>(QStringLiteral("haken")) : nullptr;
        };
        QCOMPARE(kasten(QStringLiteral("Belege"))->stand(), Auswahlkasten::Stand::alle);

        // A fully selected folder goes to the cloud.
        QTest::mouseClick(kasten(QStringLiteral("Belege")), Qt::LeftButton);
        // The click puts the path into the model's nurCloud set at once, while the box state
        // follows only after the view is rebuilt, hence the QTRY.
        QCOMPARE(modell->nurCloud(firma), QSet<QString>{QStringLiteral("Belege")});
        // Index 0, Belege/2024/03/a.pdf, is now unselected; index 2, in Rechnungen, stays
        // selected.
        QCOMPARE(modell->dateien().value(firma.mandant)[0].gewaehlt, false);
        QCOMPARE(modell->dateien().value(firma.mandant)[2].gewaehlt, true);
        QTRY_COMPARE(kasten(QStringLiteral("Belege"))->stand(), Auswahlkasten::Stand::keiner);
        QCOMPARE(zeile(*karte.ansicht, QStringLiteral("Belege"))->findChild<Pille *>(QStringLiteral("pille"))->text(),
                 QStringLiteral("Nur in der Cloud"));
        QCOMPARE(kasten(QStringLiteral("Belege"))->toolTip(), QStringLiteral("Haken setzen: auf diesen Rechner laden"));

        // And back.
        QTest::mouseClick(kasten(QStringLiteral("Belege")), Qt::LeftButton);
        QVERIFY(modell->nurCloud(firma).isEmpty());
        QTRY_COMPARE(kasten(QStringLiteral("Belege"))->stand(), Auswahlkasten::Stand::alle);

        // One year to the cloud leaves the root partly selected; pressing the
        // root's box then selects all of it.
        zeile(*karte.ansicht, QStringLiteral("Belege"))->findChild<Aufklapper *>()->click();
        // Belege was opened just before, so the year rows exist to be clicked.
        QTest::mouseClick(kasten(QStringLiteral("Belege/2024")), Qt::LeftButton);
        QCOMPARE(modell->nurCloud(firma), QSet<QString>{QStringLiteral("Belege/2024")});
        QTRY_COMPARE(kasten(QStringLiteral("Belege"))->stand(), Auswahlkasten::Stand::teilweise);
        QCOMPARE(kasten(QStringLiteral("Belege/2024"))->stand(), Auswahlkasten::Stand::keiner);
        QCOMPARE(kasten(QStringLiteral("Belege/2025"))->stand(), Auswahlkasten::Stand::alle);
        // A click on a partly selected root clears nurCloud for its whole subtree, Belege/2024
        // included, instead of sending the root to the cloud.
        QTest::mouseClick(kasten(QStringLiteral("Belege")), Qt::LeftButton);
        QVERIFY(modell->nurCloud(firma).isEmpty());
        QTRY_COMPARE(kasten(QStringLiteral("Belege"))->stand(), Auswahlkasten::Stand::alle);
        QCOMPARE(kasten(QStringLiteral("Belege/2024"))->stand(), Auswahlkasten::Stand::alle);
    }

    // The open state is kept per company and path across rebuilds. Belege and Belege/2025 are
    // opened, and Rechnungen is opened and closed again.
    void offeneOrdnerBleibenOffen()
    {
        const QList<Firma> firmen = starte({QStringLiteral("A"), QStringLiteral("B")}, ablage(60, 14));
        Kartenflaeche karte(*modell, 560, 700);
        Ordneransicht &ansicht = *karte.ansicht;
        // Looks only inside one company's block "firma:<mandant>", because both companies have
        // rows with the same paths.
        const auto inFirma = [&](int i, const QString &pfad) {
            return ansicht.findChild<QWidget *>(QStringLiteral("firma:") + firmen[i].mandant)
                ->findChild<OrdnerZeile *>(QStringLiteral("ordner:") + pfad);
        };
        inFirma(0, QStringLiteral("Belege"))->findChild<Aufklapper *>()->click();
        inFirma(0, QStringLiteral("Belege/2025"))->findChild<Aufklapper *>()->click();
        inFirma(0, QStringLiteral("Rechnungen"))->findChild<Aufklapper *>()->click();
        inFirma(0, QStringLiteral("Rechnungen"))->findChild<Aufklapper *>()->click(); // closed again
        // Used afterwards only as an address, to see that the row was replaced.
        OrdnerZeile *vorher = inFirma(0, QStringLiteral("Belege"));

        // New files: the tree is built again, the opened folders stay open.
        spiegel->dateien = ablage(80, 14);
        for (const Firma &f : firmen)
            warte(modell->ladeUebersicht(f));
        // Waits until the Belege row is a different widget, which shows the tree was rebuilt.
        QTRY_VERIFY(inFirma(0, QStringLiteral("Belege")) != vorher);
        // ablage(80, 14) puts i = 7 and i = 57 in Rechnungen and i = 3 in "Zu klären", leaving 80
        // - 3 = 77 in Belege.
        QCOMPARE(inFirma(0, QStringLiteral("Belege"))->knoten().dateien, 77);
        QVERIFY(inFirma(0, QStringLiteral("Belege"))->offen());
        QVERIFY(inFirma(0, QStringLiteral("Belege/2025"))->offen());
        QVERIFY(!inFirma(0, QStringLiteral("Belege/2026"))->offen());
        QVERIFY(!inFirma(0, QStringLiteral("Rechnungen"))->offen());
        // o = 12 gives Belege/2025/12; its row exists only because Belege/2025 stayed open.
        QVERIFY(inFirma(0, QStringLiteral("Belege/2025/12")));
        // The same folder of the other company stays as it was.
        QVERIFY(!inFirma(1, QStringLiteral("Belege"))->offen());
        QVERIFY(!inFirma(1, QStringLiteral("Belege/2025")));

        // A folder that vanishes and comes back opens again.
        spiegel->dateien = {{QStringLiteral("Belege/2026/01/x.pdf"), 1, true, true}};
        // Only Belege/2026 is left, so Belege/2025 drops out of the tree.
        warte(modell->ladeUebersicht(firmen[0]));
        QTRY_VERIFY(!inFirma(0, QStringLiteral("Belege/2025")));
        spiegel->dateien = ablage(80, 14);
        warte(modell->ladeUebersicht(firmen[0]));
        QTRY_VERIFY(inFirma(0, QStringLiteral("Belege/2025")));
        QVERIFY(inFirma(0, QStringLiteral("Belege/2025"))->offen());
    }

    void speicherzeileNachRunde()
    {
        // A running Testportal with one company that reports storage figures, plus a token and an
        // upload folder, so a full round started by modell->starte brings the storage row.
        Testportal portal;
        Testportal::Firma konto;
        // Account id drawn from 800000 up to below 1800000.
        konto.id = 800000 + QRandomGenerator::global()->bounded(1000000);
        konto.speicher = Testportal::Speicher{1234, 5000, QStringLiteral("knapp"), std::nullopt};
        portal.neueFirma(konto);
        QVERIFY(portal.starte());
        const Firma firma{QString::number(*konto.id), QStringLiteral("Muster GmbH"),
                          u->home() + QStringLiteral("/Muster")};
        QVERIFY2(u->speichereToken(firma.mandant, portal.tokenFuer(0)), "Schlüsselbund fehlt");
        u->schreibeFirmen({firma}, {firma.mandant});
        Modellumgebung::richteUploadEin(firma);
        Modell::Optionen o = optionen(spiegel);
        o.basis = QUrl(portal.apiBasis());
        modell = std::make_unique<Modell>(o);
        spiegel->dateien = ablage(30, 5);

        Kartenflaeche karte(*modell, 560, 500);
        QVERIFY(!karte.ansicht->findChild<SpeicherZeile *>());
        modell->starte();
        // The storage row appears only once the round has fetched the figures.
        QTRY_VERIFY(karte.ansicht->findChild<SpeicherZeile *>());
        auto *speicher = karte.ansicht->findChild<SpeicherZeile *>();
        QCOMPARE(speicher->speicher().belegtBytes, 1234);
        // 1234 of 5000 bytes read "1,2 kB von 5,0 kB": a decimal comma and 1000 bytes per kB,
        // since 1024 would give 4,9 for 5000.
        QCOMPARE(speicher->findChild<QLabel *>(QStringLiteral("zeile"))->text(),
                 QStringLiteral("1,2 kB von 5,0 kB belegt"));
        // Between the upload row and the folders.
        auto *block = karte.ansicht->findChild<QWidget *>(QStringLiteral("firma:") + firma.mandant);
        auto *stapel = static_cast<QVBoxLayout *>(block->layout());
        QCOMPARE(stapel->itemAt(0)->widget()->objectName(), QStringLiteral("upload"));
        QCOMPARE(stapel->itemAt(1)->widget(), speicher);
        QCOMPARE(stapel->itemAt(2)->widget()->objectName(), QStringLiteral("ordner:Belege"));
        // Lets the round end before folders are opened and pictures are taken.
        QTRY_VERIFY(!modell->beschaeftigt());
        zeile(*karte.ansicht, QStringLiteral("Belege"))->setzeOffen(true);
        zeile(*karte.ansicht, QStringLiteral("Belege/2026"))->setzeOffen(true);
        QApplication::processEvents();
        speichereBild(karte.karte, QStringLiteral("Ordneransicht-firma-hell"));
        // Second picture in the dark scheme; cleanup switches back to light.
        QVERIFY(setzeSchema(true));
        QApplication::processEvents();
        speichereBild(karte.karte, QStringLiteral("Ordneransicht-firma-dunkel"));
    }

    void zehntausendDateien()
    {
        // In 10000 files, i % 50 == 7 hits 200 (7, 57, ..., 9957) for Rechnungen and i = 3 goes to
        // "Zu klären", leaving 9799 in Belege.
        const QList<Firma> firmen = starte({QStringLiteral("Viel GmbH")}, ablage(10000, 120));
        Kartenflaeche karte(*modell, 560, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&karte.karte));
        // Rows below a folder are made when it is opened, not before.
        QCOMPARE(karte.ansicht->findChildren<OrdnerZeile *>().size(), 3);
        OrdnerZeile *belege = zeile(*karte.ansicht, QStringLiteral("Belege"));
        QCOMPARE(belege->knoten().dateien, 10000 - 200 - 1);
        belege->setzeOffen(true);
        // Opening Belege adds only its ten year rows, 2026 to 2017; month rows are made only when
        // a year is opened.
        QCOMPARE(karte.ansicht->findChildren<OrdnerZeile *>().size(), 3 + 10);
        zeile(*karte.ansicht, QStringLiteral("Belege/2026"))->setzeOffen(true);
        QApplication::processEvents();
        speichereBild(karte.karte, QStringLiteral("Ordneransicht-10000-hell"));
    }
};

QTEST_MAIN(OrdneransichtTest)
#include "OrdneransichtTest.moc"
