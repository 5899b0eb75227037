/*
 * Drives a Modell through rounds and checks what reaches the user: the desktop notifications
 * recorded by a Benachrichtigungsdienst that claims its name on the session bus, and the model's
 * hint text. The tests prepare refused files, a refusing portal or messages in the model's buffer,
 * build the model from optionen(), start it and then wait with QTRY macros until the service has
 * recorded the expected notifications. init registers the service before any model exists. cleanup
 * stops a running model with halteAn and then releases model, service and environment, the reverse
 * of their creation. The cases compare per-file notifications with a single summary, keep network
 * messages silent, escape company names, report a refused token once and keep running without a
 * notification service.
 */
#include "Modell/Meldungspuffer.h"
#include "Modell/Modell.h"

#include "hilfen/Benachrichtigungsdienst.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Spiegelattrappe.h"
#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Portalumgebung.h"
#include "Testportal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

// Creates the parent folders first and truncates any existing file, so a fixture is always written
// whole; a failed open or a short write ends the test run through qFatal instead of leaving a
// half-built folder.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(inhalt) != inhalt.size())
        qFatal("nicht geschrieben: %s", qPrintable(pfad));
}

// Expected notification body for one refused file; unlike the hint, it names no file, so three
// refused files give three identical texts.
const QString proDatei = QStringLiteral("Eine Datei wurde nicht hochgeladen. Die Warteschlange zeigt, warum. (D-2001)");

// A company-level message with code d4001 and free text; pushed into the model's buffer, it makes
// the next round emit exactly that text as notification and as hint.
Meldung firmenmeldung(const QString &text)
{
    return Meldung{Fehlernummer::d4001, text, std::nullopt};
}

} // namespace

// The round's message step as the desktop sees it: notifications through a
// stand-in notification server on the test's session bus.
class ModellMeldungenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Modell> modell;
    std::unique_ptr<Benachrichtigungsdienst> dienst;
    // Set through baueAttrappe while optionen() builds the options, so it is usable only after
    // optionen() has run for the current test.
    Spiegelattrappe *attrappe = nullptr;

    // The hourly takt keeps the timer from starting extra rounds during a test, so rounds come
    // only from starte, stosseAn or folder changes; basis points at a loopback port from
    // geschlossenerPort(), so portal requests get no answer.
    Modell::Optionen optionen()
    {
        Modell::Optionen o;
        o.wartezeit = 0;
        o.takt = std::chrono::hours(1);
        o.spiegler = baueAttrappe(attrappe);
        o.basis = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(geschlossenerPort()));
        return o;
    }

    // An approved company without token, with `anzahl` files of no accepted kind in "Upload".
    Firma firmaMitFalschenDateien(int anzahl)
    {
        const Firma firma = u->firma(QStringLiteral("Muster GmbH"));
        // The second list holds the approved mandants; passing the company's own mandant approves
        // it, so its Upload folder is scanned.
        u->schreibeFirmen({firma}, {firma.mandant});
        // Files are named notiz-0.txt upward; the last one's name ends up in the hint, notiz-2.txt
        // for three files and notiz-3.txt for four.
        for (int i = 0; i < anzahl; ++i)
            schreibe(firma.ordner + QStringLiteral("/Upload/notiz-%1.txt").arg(i), "kein Beleg");
        return firma;
    }

private slots:
    void init()
    {
        u = std::make_unique<Modellumgebung>();
        dienst = std::make_unique<Benachrichtigungsdienst>();
        // Without a claimed bus name no notification would ever be recorded and every count below
        // would time out, so the test fails here with a clear reason.
        QVERIFY2(dienst->angemeldet(), "kein Sitzungsbus, oder der Name ist schon vergeben");
    }

    void cleanup()
    {
        // The model is stopped before anything is released, so no round is still running when the
        // service and the environment go away.
        if (modell)
            halteAn(*modell);
        modell.reset();
        dienst.reset();
        u.reset();
    }

    // One round with three refused files: three notifications, each with program name quib, the
    // fixed title and no actions.
    void dreiMeldungenDreiBenachrichtigungen()
    {
        firmaMitFalschenDateien(3);
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        // QTRY waits for the round's notifications to arrive; the count must then be exactly
        // three, not at least three.
        QTRY_COMPARE(dienst->nachrichten.size(), 3);
        QCOMPARE(dienst->texte(), (QStringList{proDatei, proDatei, proDatei}));
        for (const Benachrichtigungsdienst::Nachricht &n : std::as_const(dienst->nachrichten)) {
            QCOMPARE(n.programm, QStringLiteral("quib"));
            QCOMPARE(n.titel, QStringLiteral("quib braucht dich"));
            QVERIFY(n.aktionen.isEmpty());
        }
        // The hint is the last message's own text.
        QCOMPARE(modell->hinweis(), std::optional<QString>(Fehlernummer(Fehlernummer::d2001).text(
                                       QStringLiteral("notiz-2.txt"))));
    }

    // Four refused files are no longer sent one by one: a single summary notification carries the
    // count, while the hint still names the last file, notiz-3.txt.
    void vierMeldungenEineZusammenfassung()
    {
        firmaMitFalschenDateien(4);
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        QTRY_COMPARE(dienst->nachrichten.size(), 1);
        QCOMPARE(dienst->texte().first(),
                 QStringLiteral("4 Dateien wurden nicht hochgeladen. Die Warteschlange zeigt, warum."));
        QCOMPARE(modell->hinweis(), std::optional<QString>(Fehlernummer(Fehlernummer::d2001).text(
                                       QStringLiteral("notiz-3.txt"))));

        // Nothing more was on its way: the next notification is the next round's.
        modell->puffer().nimm(firmenmeldung(QStringLiteral("danach")));
        // The kick starts a new round that drains the buffer; its single notification raises the
        // total to exactly two.
        modell->stosseAn();
        QTRY_COMPARE(dienst->nachrichten.size(), 2);
        QCOMPARE(dienst->texte().last(), QStringLiteral("danach"));
    }

    // Network messages d3001 and d3003 turn on netzGestoert but produce no notification and leave
    // the earlier hint "alt" in place.
    void netzmeldungenBleibenStill()
    {
        modell = std::make_unique<Modell>(optionen());
        modell->setzeHinweis(QStringLiteral("alt"));
        modell->puffer().nimm(Meldung{Fehlernummer::d3001, Fehlernummer(Fehlernummer::d3001).text(), {}});
        modell->puffer().nimm(Meldung{Fehlernummer::d3003, Fehlernummer(Fehlernummer::d3003).text(), {}});
        modell->starte(); // no company: the round only reads the messages
        // Checked without waiting, because a round with no company has finished by the time starte
        // returns.
        QVERIFY(modell->netzGestoert());
        QCOMPARE(modell->hinweis(), std::optional<QString>(QStringLiteral("alt")));

        // A company-level message goes out with its own text, and is the
        // first the server sees. No row waits for the network: the flag drops.
        modell->puffer().nimm(firmenmeldung(QStringLiteral("Firmenmeldung")));
        modell->stosseAn();
        QTRY_COMPARE(dienst->nachrichten.size(), 1);
        QCOMPARE(dienst->texte(), QStringList{QStringLiteral("Firmenmeldung")});
        QVERIFY(!modell->netzGestoert());
        QCOMPARE(modell->hinweis(), std::optional<QString>(QStringLiteral("Firmenmeldung")));
    }

    // A company name containing <, > and & whose folder marker .quib names another owner: the
    // notification body escapes them as &lt;, &gt; and &amp;, while the hint keeps the name
    // unescaped.
    void firmennameWirdMaskiert()
    {
        const Firma firma = u->firma(QStringLiteral("Müller <Bau> & Söhne"));
        u->schreibeFirmen({firma}, {firma.mandant});
        // The folder belongs to another company.
        schreibe(firma.ordner + QStringLiteral("/Upload/.quib"), "jemand-anders");
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        QTRY_COMPARE(dienst->nachrichten.size(), 1);
        QCOMPARE(dienst->texte().first(),
                 QStringLiteral("Dieser Ordner gehört nicht zu Müller &lt;Bau&gt; &amp; Söhne. Es wurde nichts "
                                "hochgeladen. (D-4005)"));
        QCOMPARE(modell->hinweis(),
                 std::optional<QString>(QStringLiteral("Dieser Ordner gehört nicht zu Müller <Bau> & Söhne. Es "
                                                       "wurde nichts hochgeladen. (D-4005)")));
    }

    void spiegelAbgewiesen_data()
    {
        // Runs the refused-token case once with only the filing request and once with a PDF
        // waiting in Upload as well; both must end in one notification.
        QTest::addColumn<bool>("mitUpload");
        QTest::newRow("nur die Ablage") << false;
        QTest::newRow("auch ein Upload") << true;
    }

    // The portal refuses the company's token for its filing: the user hears
    // it as from a refused upload, once, and not again in every round.
    void spiegelAbgewiesen()
    {
        QFETCH(bool, mitUpload);
        Testportal portal;
        Testportal::Firma konto;
        // Random account id from 800000 to 1799999; the company's mandant is this number as text.
        konto.id = 800000 + QRandomGenerator::global()->bounded(1000000);
        portal.neueFirma(konto);
        QVERIFY(portal.starte());
        const Firma firma{QString::number(*konto.id), QStringLiteral("Muster GmbH"),
                          u->home() + QStringLiteral("/Muster")};
        // A token the portal does not accept, so the filing request is answered with HTTP 401, as
        // spiegelStand shows below.
        QVERIFY2(u->speichereToken(firma.mandant, QStringLiteral("nicht mehr gueltig")), "Schlüsselbund fehlt");
        u->schreibeFirmen({firma}, {firma.mandant});
        Modellumgebung::richteUploadEin(firma);
        if (mitUpload)
            schreibe(firma.ordner + QStringLiteral("/Upload/beleg.pdf"), AblaufUmgebung::pdf("abgewiesen"));

        // Built without a spiegler, unlike optionen(), so the filing requests reach the test
        // portal, where anfragen("ablage") counts them.
        Modell::Optionen o;
        o.wartezeit = 0;
        o.takt = std::chrono::hours(1);
        o.basis = QUrl(portal.apiBasis());
        modell = std::make_unique<Modell>(o);
        modell->starte();
        // The d4001 text filled in with the company name; the same string must appear as
        // notification and as hint.
        const QString text = Fehlernummer(Fehlernummer::d4001).text({}, firma.name);
        QTRY_COMPARE(dienst->nachrichten.size(), 1);
        QCOMPARE(dienst->texte(), QStringList{text});
        QCOMPARE(modell->hinweis(), std::optional<QString>(text));
        QCOMPARE(modell->spiegelStand().value(firma.mandant).fehler, std::optional<QString>(QStringLiteral("HTTP 401")));

        // Refused again in the next round: no second notification.
        modell->stosseAn();
        // Waiting for the second filing request and then for the model to be idle ensures the
        // second round is over; reading the count any earlier could see 1 before a second
        // notification was sent.
        QTRY_COMPARE(portal.anfragen(QStringLiteral("ablage")).size(), 2);
        QTRY_VERIFY(!modell->beschaeftigt());
        QCOMPARE(dienst->nachrichten.size(), 1);
    }

    // With no service on the bus, notifications cannot be delivered, yet the hint is still set and
    // later rounds keep running.
    void ohneBenachrichtigungsdienst()
    {
        dienst.reset(); // nobody owns the name now
        modell = std::make_unique<Modell>(optionen());
        modell->puffer().nimm(firmenmeldung(QStringLiteral("ohne Dienst")));
        modell->starte();
        // Checked right after starte, because a round with no company has finished by then.
        QCOMPARE(modell->hinweis(), std::optional<QString>(QStringLiteral("ohne Dienst")));
        // The model goes on: the next round runs as usual.
        modell->puffer().nimm(firmenmeldung(QStringLiteral("weiter")));
        modell->stosseAn();
        QTRY_COMPARE(modell->hinweis(), std::optional<QString>(QStringLiteral("weiter")));
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ModellMeldungenTest)
#include "ModellMeldungenTest.moc"
