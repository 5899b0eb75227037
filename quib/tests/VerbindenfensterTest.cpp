/*
 * Drives the connect window against a real model that talks to a local Testportal. init gives each
 * test a fresh model environment and a portal holding one company with a random id. baue then
 * builds the Modell, scripted dialogs and a Fensterregister whose "verbinden" factory makes the
 * window. Adressfaenger records the addresses the program opens, standing in for the browser.
 * cleanup takes things down in a fixed order: the register goes first, so the window is gone
 * before its model; then the model is stopped, the company's keyring item removed, and finally the
 * portal and environment.
 */
#include "Fenster/Verbindenfenster.h"
#include "Marke/Knopf.h"
#include "Marke/Logo.h"
#include "Marke/Marke.h"
#include "Modell/Modell.h"
#include "Modell/Schluesselbund.h"
#include "Programm/Fensterregister.h"

#include "hilfen/Adressfaenger.h"
#include "hilfen/Artefakt.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Skriptdialoge.h"
#include "hilfen/Warte.h"
#include "Testportal.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

// The connect button's text while it waits; several tests compare against it.
const QString warteText = QStringLiteral("Warte auf den Browser …");

} // namespace

// The connect window on a real model: Return starts the browser connect, the
// button then waits and the old hint goes, the window ends when a company
// comes or goes, "Abbrechen" leaves the model alone, hints show as written.
class VerbindenfensterTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Testportal> portal;
    std::unique_ptr<Modell> modell;
    std::shared_ptr<Skriptdialoge::Protokoll> dialoge;
    std::unique_ptr<Fensterregister> register_;
    Adressfaenger browser{{QStringLiteral("http")}};
    QNetworkAccessManager netz;
    // The portal company's id; as a string it is also the keyring account that cleanup deletes.
    qint64 id = 0;

    void baue()
    {
        Modell::Optionen o;
        // o.takt is set to an hour, longer than any test runs.
        o.wartezeit = 0;
        o.takt = std::chrono::hours(1);
        // Points the model at the local portal, not a real service.
        o.basis = QUrl(portal->apiBasis());
        modell = std::make_unique<Modell>(o);
        dialoge = std::make_shared<Skriptdialoge::Protokoll>();
        // Dialogs run from a script: dialoge->antworten holds answers that a test queues.
        modell->setzeDialoge(std::make_unique<Skriptdialoge>(dialoge));
        register_ = std::make_unique<Fensterregister>();
        // The window is built on the shared model, so the model's hint and company changes reach
        // it.
        register_->setzeBau(QStringLiteral("verbinden"),
                            [this] { return std::make_unique<Verbindenfenster>(*modell, Fensteraktionen{}); });
    }

    // Opens the window through the register, as the program does, and
    // waits until it has the focus.
    QWidget *oeffne()
    {
        // Returns null if the register cannot open the window or it never becomes active; each
        // caller checks with QVERIFY.
        if (!register_->oeffne(QStringLiteral("verbinden")))
            return nullptr;
        QWidget *fenster = register_->fenster(QStringLiteral("verbinden"));
        if (!QTest::qWaitForWindowActive(fenster))
            return nullptr;
        return fenster;
    }

    static Verbindenfenster *inhalt(QWidget *fenster) { return fenster->findChild<Verbindenfenster *>(); }
    static Knopf *knopf(QWidget *fenster, const char *name)
    {
        return fenster->findChild<Knopf *>(QString::fromLatin1(name));
    }
    static QLabel *hinweis(QWidget *fenster) { return fenster->findChild<QLabel *>(QStringLiteral("hinweis")); }

    // What the browser does once the user confirmed: the portal's redirect to
    // the quib:// callback.
    QString rueckruf(const QUrl &adresse)
    {
        QNetworkRequest anfrage(adresse);
        anfrage.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> antwort(netz.get(anfrage));
        QSignalSpy fertig(antwort.get(), &QNetworkReply::finished);
        // A reply that is already finished would never emit finished, so the wait is skipped;
        // after 20 seconds without an answer the result is empty.
        if (!antwort->isFinished() && !fertig.wait(20000))
            return {};
        return QString::fromUtf8(antwort->rawHeader("Location"));
    }

private slots:
    void initTestCase()
    {
        deutsch();
        Marke::registriereSchrift();
        QApplication::setWindowIcon(Logo::programmsymbol());
    }


    void init()
    {
        // Every test starts in the light scheme, because the screenshot loops leave the dark one
        // set.
        QVERIFY(setzeSchema(false));
        browser.adressen.clear();
        u = std::make_unique<Modellumgebung>();
        portal = std::make_unique<Testportal>();
        Testportal::Firma konto;
        // Its own mandant: the tests share one keyring.
        id = 910000000 + QRandomGenerator::global()->bounded(80000000);
        konto.id = id;
        konto.name = QStringLiteral("Muster GmbH");
        portal->neueFirma(konto);
        portal->setzeAutomatischVerbinden(true);
        QVERIFY(portal->starte());
    }

    void cleanup()
    {
        // The register goes before the model, so the window never outlives the model it refers to.
        register_.reset();
        if (modell)
            halteAn(*modell);
        modell.reset();
        // Removes any token the model stored for this company during the test.
        Schluesselbund::loesche(QString::number(id));
        portal.reset();
        u.reset();
    }

    void aufbau()
    {
        baue();
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        // The width is fixed at 460 pixels; other tests check that hints never change it.
        QCOMPARE(fenster->width(), 460);
        QCOMPARE(inhalt(fenster)->wartet(), false);
        // Exactly three step widgets, whose labels give the three instructions in order.
        const QList<QWidget *> schritte = fenster->findChildren<QWidget *>(QStringLiteral("schritt"));
        QCOMPARE(schritte.size(), 3);
        QStringList texte;
        for (QWidget *schritt : schritte) {
            for (QLabel *label : schritt->findChildren<QLabel *>())
                texte << label->text();
        }
        QCOMPARE(texte, QStringList({QStringLiteral("Im Browser bei quib anmelden, auch mit Zwei-Faktor."),
                                     QStringLiteral("„Diesen Rechner verbinden“ bestätigen."),
                                     QStringLiteral("Zurück in quib den Belegordner wählen.")}));
        QCOMPARE(fenster->findChild<QLabel *>(QStringLiteral("passwort"))->text(),
                 QStringLiteral("Dein Passwort bleibt im Browser."));
        QVERIFY(!hinweis(fenster)->isVisible());
        QCOMPARE(knopf(fenster, "verbinden")->text(), QStringLiteral("Im Browser verbinden"));
        QCOMPARE(knopf(fenster, "verbinden")->symbol(), QStringLiteral("safari"));
        QCOMPARE(knopf(fenster, "verbinden")->stil(), Knopf::Stil::haupt);
        QCOMPARE(knopf(fenster, "abbrechen")->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(knopf(fenster, "abbrechen")->stil(), Knopf::Stil::zweit);

        // Saves one image per colour scheme as a test artifact.
        for (const bool dunkel : {false, true}) {
            QVERIFY(setzeSchema(dunkel));
            QVERIFY(speichereBild(*fenster, QStringLiteral("Verbindenfenster-start-")
                                                + (dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"))));
        }
    }

    // Return presses the connect button wherever the focus is: the hint goes,
    // the label waits, the browser opens the portal's connect page; pressing
    // again starts a new attempt.
    void returnVerbindet_data()
    {
        QTest::addColumn<QString>("fokus");
        QTest::newRow("ohne Fokus") << QString();
        // With the focus on Abbrechen, Return must still press the connect button, not the focused
        // one.
        QTest::newRow("auf Abbrechen") << QStringLiteral("abbrechen");
    }

    void returnVerbindet()
    {
        QFETCH(QString, fokus);
        baue();
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        // An old hint is set first, so the test can see the connect clear it.
        modell->setzeHinweis(QStringLiteral("Die Verbindung ist abgelaufen."));
        QVERIFY(hinweis(fenster)->isVisible());
        QCOMPARE(hinweis(fenster)->text(), QStringLiteral("Die Verbindung ist abgelaufen."));
        if (!fokus.isEmpty())
            fenster->findChild<QWidget *>(fokus)->setFocus();

        QTest::keyClick(fenster, Qt::Key_Return);
        QCOMPARE(browser.adressen.size(), 1);
        QCOMPARE(browser.adressen.first().path(), QStringLiteral("/rechner/verbinden"));
        QCOMPARE(modell->hinweis(), std::nullopt);
        QVERIFY(!hinweis(fenster)->isVisible());
        QCOMPARE(knopf(fenster, "verbinden")->text(), warteText);
        QCOMPARE(knopf(fenster, "verbinden")->symbol(), QStringLiteral("safari"));
        QVERIFY(inhalt(fenster)->wartet());
        QVERIFY(fenster->isVisible());

        // Still enabled: a second press is a new attempt.
        QVERIFY(knopf(fenster, "verbinden")->isEnabled());
        // Enter works like Return; the second, different address shows that a new attempt began.
        QTest::keyClick(fenster, Qt::Key_Enter);
        QCOMPARE(browser.adressen.size(), 2);
        QVERIFY(browser.adressen.at(0) != browser.adressen.at(1));
        QCOMPARE(knopf(fenster, "verbinden")->text(), warteText);
    }

    // A failed attempt leaves the window waiting with the error line.
    void wartetMitHinweis()
    {
        baue();
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        knopf(fenster, "verbinden")->click();
        QCOMPARE(browser.adressen.size(), 1);
        // The callback's state "fremd" matches no started attempt, so empfange returns an error
        // text, and the hint shows exactly that text.
        const std::optional<QString> antwort = warte(modell->empfange(QStringLiteral("quib://verbinden?code=x&state=fremd")));
        QVERIFY(antwort);
        QVERIFY(hinweis(fenster)->isVisible());
        QCOMPARE(hinweis(fenster)->text(), *antwort);
        QCOMPARE(knopf(fenster, "verbinden")->text(), warteText);
        QVERIFY(fenster->isVisible());
        QCOMPARE(fenster->width(), 460);

        for (const bool dunkel : {false, true}) {
            QVERIFY(setzeSchema(dunkel));
            QVERIFY(speichereBild(*fenster, QStringLiteral("Verbindenfenster-wartet-")
                                                + (dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"))));
        }
    }

    // The connect finished in the browser: the company is there and the
    // window has gone.
    void schliesstBeiNeuerFirma()
    {
        baue();
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        QPointer<QWidget> offen = fenster;
        QTest::keyClick(fenster, Qt::Key_Return);
        QCOMPARE(browser.adressen.size(), 1);
        // Plays the browser's part: the portal redirects to the callback the model would receive.
        const QString zurueck = rueckruf(browser.adressen.first());
        QVERIFY2(zurueck.startsWith(QStringLiteral("quib://verbinden?")), qPrintable(zurueck.left(20)));
        // Queues the scripted answer for a dialog the model may show while taking on the company.
        dialoge->antworten = {QStringLiteral("Hochladen")};
        QCOMPARE(warte(modell->empfange(zurueck)), std::nullopt);
        QCOMPARE(modell->firmen().size(), 1);
        // The register drops the window at once; the widget itself is deleted later, so QTRY waits
        // for the QPointer to clear.
        QCOMPARE(register_->fenster(QStringLiteral("verbinden")), nullptr);
        QTRY_VERIFY(!offen);
    }

    // Logging out elsewhere removes a company: the window goes as well.
    void schliesstBeiAbmeldung()
    {
        const Firma firma = u->firma(QStringLiteral("Alpha GmbH"));
        // The company is written before baue, so the model starts with one company.
        u->schreibeFirmen({firma}, {firma.mandant});
        baue();
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        QPointer<QWidget> offen = fenster;
        warte(modell->meldeAb(firma));
        QVERIFY(modell->firmen().isEmpty());
        QCOMPARE(register_->fenster(QStringLiteral("verbinden")), nullptr);
        QTRY_VERIFY(!offen);
    }

    // The companies changed without one more or less (a new name): the window stays.
    void bleibtBeiGleicherZahl()
    {
        const Firma firma = u->firma(QStringLiteral("Alpha GmbH"));
        u->schreibeFirmen({firma}, {firma.mandant});
        baue();
        QPointer<QWidget> fenster = oeffne();
        QVERIFY(fenster);
        // Emitted by hand without changing the count, so the window has no reason to close.
        emit modell->firmenGeaendert();
        QCOMPARE(register_->fenster(QStringLiteral("verbinden")), fenster.data());
        QVERIFY(fenster->isVisible());
    }

    // "Abbrechen" only closes: no browser, the hint and the companies stay.
    void abbrechen()
    {
        const Firma firma = u->firma(QStringLiteral("Alpha GmbH"));
        u->schreibeFirmen({firma}, {firma.mandant});
        baue();
        modell->setzeHinweis(QStringLiteral("Ein alter Hinweis"));
        // Spies start after the old hint is set, so they count only changes made while cancelling.
        QSignalSpy hinweise(modell.get(), &Modell::hinweisGeaendert);
        QSignalSpy firmen(modell.get(), &Modell::firmenGeaendert);
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        QPointer<QWidget> offen = fenster;
        knopf(fenster, "abbrechen")->click();
        QCOMPARE(register_->fenster(QStringLiteral("verbinden")), nullptr);
        QTRY_VERIFY(!offen);
        QVERIFY(browser.adressen.isEmpty());
        QCOMPARE(modell->hinweis(), std::optional<QString>(QStringLiteral("Ein alter Hinweis")));
        QCOMPARE(hinweise.size(), 0);
        QCOMPARE(firmen.size(), 0);
        QCOMPARE(modell->firmen().size(), 1);
        // No connect was started, so a callback has nothing to fit.
        QVERIFY(warte(modell->empfange(QStringLiteral("quib://verbinden?code=x&state=y"))).has_value());
    }

    // The hint is shown as written, wraps, and never widens the window.
    void hinweisWoertlich_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Auszeichnung") << QStringLiteral("<b>x</b>");
        // Would load an image if rendered as rich text; shown literally, it loads nothing.
        QTest::newRow("Bild") << QStringLiteral("<img src=\"/etc/passwd\">");
        QTest::newRow("lang") << QStringLiteral("Sehr langer Hinweis ").repeated(15);
        // 300 alef characters form one long right-to-left word with no break.
        QTest::newRow("rechts nach links") << QStringLiteral("שגיאה בחיבור ") + QString(300, QChar(0x05D0));
    }

    void hinweisWoertlich()
    {
        QFETCH(QString, text);
        baue();
        QWidget *fenster = oeffne();
        QVERIFY(fenster);
        // Height without a hint, to compare against once the hint is shown and again after it is
        // cleared.
        const int ohne = fenster->height();
        modell->setzeHinweis(text);
        QLabel *zeile = hinweis(fenster);
        QVERIFY(zeile->isVisible());
        QCOMPARE(zeile->text(), text);
        // Plain text format is what keeps markup and the image tag literal.
        QCOMPARE(zeile->textFormat(), Qt::PlainText);
        QTRY_VERIFY(fenster->height() > ohne);
        QCOMPARE(fenster->width(), 460);
        // The label ends inside the fixed width, so long text wraps instead of widening the
        // window.
        QVERIFY(zeile->geometry().right() < 460);
        // The label is tall enough for all its wrapped lines at its width.
        QVERIFY(zeile->height() >= zeile->heightForWidth(zeile->width()));

        modell->setzeHinweis(std::nullopt);
        QVERIFY(!zeile->isVisible());
        // Clearing the hint hides the label, and the window shrinks back to its earlier height.
        QTRY_COMPARE(fenster->height(), ohne);
    }
};

// A full QApplication, since this test shows widgets, unlike the GUI-less keyring tests.
QTEST_MAIN(VerbindenfensterTest)
#include "VerbindenfensterTest.moc"
