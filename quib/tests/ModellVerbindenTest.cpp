#include "Modell/Modell.h"
#include "Modell/Schluesselbund.h"
#include "Programm/Menue.h"
#include "Programm/Symbol.h"

#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Adressfaenger.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Skriptdialoge.h"
#include "hilfen/Warte.h"
#include "Testportal.h"

#include "upload/Fehlernummer.h"
#include "upload/Gemeinsam.h"
#include "upload/Warteschlange.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace quib;
using namespace quib::test;

namespace {

// Returns the whole file, or the marker "<fehlt>" if it cannot be opened, so a missing id file
// never compares equal to a numeric mandant.
QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return "<fehlt>";
    return datei.readAll();
}

// Creates the parent folders, then truncates and writes. A failed open or a short write ends the
// whole run through qFatal, since the following steps depend on the file.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(inhalt) != inhalt.size())
        qFatal("nicht geschrieben: %s", qPrintable(pfad));
}

// Message text of a Fehlernummer case, used as the expected hinweis in comparisons.
QString text(Fehlernummer::Fall fall)
{
    return Fehlernummer(fall).text();
}

} // namespace

// The browser connect in the application, against the test portal, with the
// token in the session's keyring and the approval question scripted.
class ModellVerbindenTest : public QObject {
    Q_OBJECT

private:
    // Test environment (home, settings, data folders), rebuilt by init for each test.
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Testportal> portal;
    std::unique_ptr<Modell> modell;
    std::shared_ptr<Skriptdialoge::Protokoll> dialoge;
    // Collects the http addresses the model asks to open. Tests read and clear adressen.
    Adressfaenger browser{{QStringLiteral("http")}};
    // Used only by rueckruf to play the browser's request.
    QNetworkAccessManager netz;
    qint64 id = 0;
    QStringList mandanten; // keyring items the model made
    // Seconds returned by the model's clock. Tests move it forward to simulate elapsed time
    // without waiting.
    double zeit = 0;

    // Reads portal->apiBasis, so the portal must already exist and be started.
    void baue()
    {
        Modell::Optionen o;
        // The lambda captures this and reads zeit on each call, so a later change such as the
        // +600.5 in the late-callback case moves the model's time too.
        o.uhr = [this] { return zeit; };
        o.wartezeit = 0;
        o.takt = std::chrono::hours(1);
        o.basis = QUrl(portal->apiBasis());
        modell = std::make_unique<Modell>(o);
        // Shared with the Skriptdialoge. The test fills antworten to pick buttons and reads fragen
        // to see what was asked.
        dialoge = std::make_shared<Skriptdialoge::Protokoll>();
        modell->setzeDialoge(std::make_unique<Skriptdialoge>(dialoge));
    }

    // What the browser does after the user confirmed: the portal's redirect
    // to the quib:// callback.
    QString rueckruf(const QUrl &adresse)
    {
        QNetworkRequest anfrage(adresse);
        // Manual redirects make the reply stop at the portal's redirect, so its Location header
        // can be read instead of being followed.
        anfrage.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> antwort(netz.get(anfrage));
        QSignalSpy fertig(antwort.get(), &QNetworkReply::finished);
        // A reply may already be finished before the spy attaches, hence the isFinished check.
        // After 20 s without an answer the result is empty, which later startsWith checks reject.
        if (!antwort->isFinished() && !fertig.wait(20000))
            return {};
        return QString::fromUtf8(antwort->rawHeader("Location"));
    }

    // Starts a connect and returns the callback the portal sends back.
    QString verbindeImBrowser()
    {
        // Cleared first so the size check sees only this start. Zero or several opened addresses
        // give an empty callback.
        browser.adressen.clear();
        modell->starteVerbindung();
        if (browser.adressen.size() != 1)
            return {};
        return rueckruf(browser.adressen.first());
    }

    std::optional<QString> empfange(const QString &text)
    {
        return warte(modell->empfange(text));
    }

    // The mandant is the decimal id, used as the keyring item name and the expected
    // Firma::mandant.
    QString mandant() const { return QString::number(id); }

private slots:


    void init()
    {
        u = std::make_unique<Modellumgebung>();
        portal = std::make_unique<Testportal>();
        Testportal::Firma konto;
        // Its own mandant: the tests share one keyring.
        id = 900000000 + QRandomGenerator::global()->bounded(90000000);
        konto.id = id;
        konto.name = QStringLiteral("Muster GmbH");
        portal->neueFirma(konto);
        portal->setzeAutomatischVerbinden(true);
        QVERIFY(portal->starte());
        // Reset per test. Tests that create further mandants append them so cleanup deletes their
        // keyring items.
        mandanten = {mandant()};
        // The clock starts at wall-clock seconds since the epoch, with milliseconds as the
        // fraction.
        zeit = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }

    void cleanup()
    {
        // The model is halted and destroyed before its keyring items are deleted, and the portal
        // and environment go last.
        if (modell)
            halteAn(*modell);
        modell.reset();
        for (const QString &m : std::as_const(mandanten))
            Schluesselbund::loesche(m);
        portal.reset();
        u.reset();
    }

    void verbindetUndFragtNachFreigabe()
    {
        baue();
        modell->starteVerbindung();
        QCOMPARE(browser.adressen.size(), 1);
        const QUrl adresse = browser.adressen.first();
        // The opened address carries the device name ending in " (Linux)" and the S256 code
        // challenge method.
        QCOMPARE(adresse.path(), QStringLiteral("/rechner/verbinden"));
        const QUrlQuery abfrage(adresse);
        QVERIFY(abfrage.queryItemValue(QStringLiteral("geraet"), QUrl::FullyDecoded).endsWith(QStringLiteral(" (Linux)")));
        QCOMPARE(abfrage.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));

        const QString zurueck = rueckruf(adresse);
        QVERIFY2(zurueck.startsWith(QStringLiteral("quib://verbinden?")), qPrintable(zurueck.left(20)));
        // Scripting "Hochladen" answers the approval question with its first button.
        dialoge->antworten = {QStringLiteral("Hochladen")};
        QCOMPARE(empfange(zurueck), std::nullopt);
        QCOMPARE(modell->hinweis(), std::nullopt);

        // The token is in the keyring, the company with its folders and id files.
        QVERIFY(Gemeinsam::liesToken(mandant()).has_value());
        QVERIFY(portal->tokenGueltig(*Gemeinsam::liesToken(mandant())));
        QCOMPARE(modell->firmen().size(), 1);
        const Firma firma = modell->firmen().first();
        QCOMPARE(firma.mandant, mandant());
        QCOMPARE(firma.name, QStringLiteral("Muster GmbH"));
        QCOMPARE(firma.ordner, u->home() + QStringLiteral("/quib Belege/Muster GmbH"));
        // Both the company folder and its Upload subfolder get an id file holding the mandant.
        QCOMPARE(lies(firma.ordner + QStringLiteral("/.quib")).trimmed(), mandant().toUtf8());
        QCOMPARE(lies(firma.ordner + QStringLiteral("/Upload/.quib")).trimmed(), mandant().toUtf8());

        // The approval question names the upload folder, and "Hochladen" approved.
        QCOMPARE(dialoge->fragen.size(), 1);
        QCOMPARE(dialoge->fragen.first().titel, QStringLiteral("Belege aus diesem Ordner gehen an Muster GmbH"));
        QCOMPARE(dialoge->fragen.first().text,
                 QStringLiteral("Ordner: ") + firma.ordner + QStringLiteral("/Upload\nDer Ordner ist leer."));
        QCOMPARE(dialoge->fragen.first().knoepfe,
                 (QStringList{QStringLiteral("Hochladen"), QStringLiteral("Anderen Ordner wählen"),
                              QStringLiteral("Abbrechen")}));
        QVERIFY(modell->bestaetigt().contains(mandant()));

        // Nothing secret went into the settings.
        const QByteArray einstellungen = lies(u->einstellungsdatei());
        QVERIFY(!einstellungen.contains(Gemeinsam::liesToken(mandant())->toUtf8()));
        const QString code = QUrlQuery(QUrl(zurueck)).queryItemValue(QStringLiteral("code"));
        QVERIFY(!code.isEmpty());
        QVERIFY(!einstellungen.contains(code.toUtf8()));
    }

    void freigabeAbgebrochen()
    {
        baue();
        const QString zurueck = verbindeImBrowser();
        dialoge->antworten = {QStringLiteral("Abbrechen")};
        QCOMPARE(empfange(zurueck), std::nullopt);
        // Cancelling the approval still keeps the connected company. Only its approval is missing.
        QCOMPARE(modell->firmen().size(), 1);
        QVERIFY(modell->bestaetigt().isEmpty());
    }

    void rueckrufe_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QString>("hinweis");
        QTest::addColumn<bool>("bleibtOffen");
        // Malformed or foreign callbacks give d4003 and leave the connect pending. A late one
        // gives d4004 and ends it.
        QTest::newRow("Schema groß") << "schema" << text(Fehlernummer::d4003) << true;
        QTest::newRow("Host groß") << "host" << text(Fehlernummer::d4003) << true;
        QTest::newRow("fremder state") << "state" << text(Fehlernummer::d4003) << true;
        QTest::newRow("Code von 100 KB") << "riesig" << text(Fehlernummer::d4003) << true;
        QTest::newRow("zu spät") << "spaet" << text(Fehlernummer::d4004) << false;
    }

    void rueckrufe()
    {
        QFETCH(QString, fall);
        QFETCH(QString, hinweis);
        QFETCH(bool, bleibtOffen);
        baue();
        const QString richtig = verbindeImBrowser();
        QVERIFY(richtig.startsWith(QStringLiteral("quib://verbinden?")));
        QString falsch = richtig;
        if (fall == QLatin1String("schema"))
            falsch.replace(0, 4, QStringLiteral("QUIB"));
        else if (fall == QLatin1String("host"))
            falsch.replace(7, 9, QStringLiteral("Verbinden"));
        else if (fall == QLatin1String("state"))
            falsch = QStringLiteral("quib://verbinden?code=abc&state=") + QString(43, u'A');
        else if (fall == QLatin1String("riesig"))
            falsch = QStringLiteral("quib://verbinden?code=") + QString(100 * 1024, u'x') + u'&'
                     + richtig.mid(richtig.indexOf(QStringLiteral("state=")));
        else if (fall == QLatin1String("spaet"))
            zeit += 600.5;

        // A rejected callback stores no company and no token, and the hint is also kept as the
        // model's hinweis.
        QCOMPARE(empfange(fall == QLatin1String("spaet") ? richtig : falsch), std::optional<QString>(hinweis));
        QCOMPARE(modell->hinweis(), std::optional<QString>(hinweis));
        QVERIFY(modell->firmen().isEmpty());
        QVERIFY(!Gemeinsam::liesToken(mandant()));

        // A callback that did not fit leaves the connect pending: the right
        // one still succeeds.
        dialoge->antworten = {QStringLiteral("Hochladen")};
        const std::optional<QString> danach = empfange(richtig);
        // After a mismatch the pending connect still takes the right callback. After the late one
        // it is gone, and the same callback gets d4003.
        if (bleibtOffen) {
            QCOMPARE(danach, std::nullopt);
            QCOMPARE(modell->firmen().size(), 1);
        } else {
            QCOMPARE(danach, std::optional<QString>(text(Fehlernummer::d4003)));
            QVERIFY(modell->firmen().isEmpty());
        }
    }

    void ohneOffeneVerbindung()
    {
        baue();
        // With no connect started, a callback is refused with d4003 and no code is redeemed at the
        // portal.
        QCOMPARE(empfange(QStringLiteral("quib://verbinden?code=a&state=b")),
                 std::optional<QString>(text(Fehlernummer::d4003)));
        QVERIFY(modell->firmen().isEmpty());
        QVERIFY(portal->anfragen(QStringLiteral("anmelden-code")).isEmpty());
    }

    void zweiterStartMachtErstenUngueltig()
    {
        baue();
        const QString erster = verbindeImBrowser();
        const QString zweiter = verbindeImBrowser();
        // Starting again replaces the pending connect. The first callback is refused, and the
        // second one succeeds.
        QCOMPARE(empfange(erster), std::optional<QString>(text(Fehlernummer::d4003)));
        dialoge->antworten = {QStringLiteral("Hochladen")};
        QCOMPARE(empfange(zweiter), std::nullopt);
        QCOMPARE(modell->firmen().size(), 1);
    }

    void einloesenScheitert_data()
    {
        QTest::addColumn<int>("art"); // 0: no answer, 401, other status
        QTest::addColumn<QString>("hinweis");
        // Stopping the portal gives d3001 and a 401 gives d4004. For 422 the portal's message text
        // becomes the hint.
        QTest::newRow("keine Antwort") << 0 << text(Fehlernummer::d3001);
        QTest::newRow("401") << 401 << text(Fehlernummer::d4004);
        QTest::newRow("422") << 422 << QStringLiteral("Der Code passt nicht.");
    }

    void einloesenScheitert()
    {
        QFETCH(int, art);
        QFETCH(QString, hinweis);
        baue();
        const QString zurueck = verbindeImBrowser();
        if (art == 0)
            portal->stoppe(); // nobody answers
        else
            portal->stoere(QStringLiteral("anmelden-code"),
                           Testportal::Stoerung::antwort(art, R"({"message":"Der Code passt nicht."})"));
        QCOMPARE(empfange(zurueck), std::optional<QString>(hinweis));
        QCOMPARE(modell->hinweis(), std::optional<QString>(hinweis));
        QVERIFY(modell->firmen().isEmpty());
        QVERIFY(!Gemeinsam::liesToken(mandant()));
    }

    void bekannteFirmaBehaeltOrdnerUndFragtWieder()
    {
        // Stored as a known and approved company, with a name and folder other than the portal's.
        const Firma alt{mandant(), QStringLiteral("Alter Name"), u->home() + QStringLiteral("/eigener Ordner")};
        u->schreibeFirmen({alt}, {alt.mandant});
        baue();
        QVERIFY(modell->bestaetigt().contains(alt.mandant));
        const QString zurueck = verbindeImBrowser();
        // No answers are scripted here. The company keeps its old name and folder, yet the
        // approval question is asked once again.
        QCOMPARE(empfange(zurueck), std::nullopt); // the question is closed
        QCOMPARE(modell->firmen(), QList<Firma>{alt});
        QCOMPARE(dialoge->fragen.size(), 1);
        QCOMPARE(lies(alt.ordner + QStringLiteral("/.quib")).trimmed(), mandant().toUtf8());
    }

    // A company known without a token shows "!" in the tray; connecting it
    // again changes neither the company list nor the queue, and the icon
    // and the menu still follow.
    void symbolFolgtDemNeuVerbinden()
    {
        const Firma alt{mandant(), QStringLiteral("Muster GmbH"), u->home() + QStringLiteral("/Muster")};
        // Folders, id files and upload setup exist, but no token is stored, so the model sees the
        // company as not connected.
        alt.richteEin();
        Modellumgebung::richteUploadEin(alt);
        u->schreibeFirmen({alt}, {alt.mandant});
        baue();
        QMenu menue;
        Symbol symbol(*modell, menue);
        Menue traymenue(*modell, {}, {});
        // Finds the tray submenu by its object name "firma:" plus the mandant. It yields an empty
        // title if that submenu is missing.
        const auto eintrag = [&] {
            const QMenu *unter = traymenue.menue().findChild<QMenu *>(QStringLiteral("firma:") + alt.mandant);
            return unter ? unter->title() : QString();
        };
        QCOMPARE(symbol.name(), QStringLiteral("person.crop.circle.badge.exclamationmark"));
        QVERIFY(eintrag().endsWith(QStringLiteral("(nicht verbunden)")));

        QCOMPARE(empfange(verbindeImBrowser()), std::nullopt);
        QCOMPARE(modell->firmen(), QList<Firma>{alt});
        QCOMPARE(symbol.name(), QStringLiteral("tray"));
        // Polls until the menu entry loses its "(nicht verbunden)" suffix and shows the plain
        // name.
        QTRY_COMPARE(eintrag(), alt.name);
    }

    // A provisional company of the same name gives way: same folder, new
    // mandant in both id files, its held rows and working copies gone, and the
    // next round uploads the file they held back, without D-4005.
    void vorlaeufigeFirmaWirdErsetzt()
    {
        const Firma vorlaeufig{QStringLiteral("vorlaeufig-00112233aabbccdd"), QStringLiteral("Muster GmbH"),
                               u->home() + QStringLiteral("/quib Belege/Muster GmbH")};
        // Listed so cleanup also deletes its keyring item.
        mandanten.append(vorlaeufig.mandant);
        QVERIFY2(u->speichereToken(vorlaeufig.mandant, QStringLiteral("alter-token")), "Schlüsselbund fehlt");
        vorlaeufig.richteEin();
        Modellumgebung::richteUploadEin(vorlaeufig);
        const QString beleg = vorlaeufig.ordner + QStringLiteral("/Upload/Beleg.pdf");
        const QByteArray inhalt = AblaufUmgebung::pdf("vorlaeufig gehalten");
        schreibe(beleg, inhalt);
        u->schreibeFirmen({vorlaeufig}, {vorlaeufig.mandant});
        baue();

        // Its row waits for a new connect, with its working copy.
        const QString kopie = u->daten() + QStringLiteral("/arbeit/") + vorlaeufig.mandant + QStringLiteral("/kopie");
        // A working copy under the data folder's arbeit/<mandant> path, which the replacement must
        // remove.
        schreibe(kopie, inhalt);
        const Stand stand = *Stand::von(beleg);
        // The row is created, made ready with the copy and a 64-character string, then set to
        // angehalten so it waits for a new connect.
        const std::optional<qint64> zeile =
            modell->schlange().neu(vorlaeufig.mandant, beleg, QStringLiteral("Beleg.pdf"), stand, zeit);
        QVERIFY(zeile);
        modell->schlange().bereit(*zeile, kopie, QString(64, u'a'), stand, zeit);
        modell->schlange().setze(*zeile, Zustand::angehalten, std::nullopt, 0, 0, std::nullopt, zeit);
        modell->starte();

        const QString zurueck = verbindeImBrowser();
        dialoge->antworten = {QStringLiteral("Hochladen")};
        QCOMPARE(empfange(zurueck), std::nullopt);

        QCOMPARE(modell->firmen().size(), 1);
        const Firma neu = modell->firmen().first();
        // The portal's mandant takes over the provisional company's name and folder. Its token,
        // working copy, rows and approval all go.
        QCOMPARE(neu, (Firma{mandant(), vorlaeufig.name, vorlaeufig.ordner}));
        QVERIFY(!Gemeinsam::liesToken(vorlaeufig.mandant));
        QCOMPARE(lies(neu.ordner + QStringLiteral("/.quib")).trimmed(), mandant().toUtf8());
        QCOMPARE(lies(neu.ordner + QStringLiteral("/Upload/.quib")).trimmed(), mandant().toUtf8());
        QVERIFY(!QFile::exists(kopie));
        QVERIFY(modell->schlange().offene(vorlaeufig.mandant).isEmpty());
        QVERIFY(!modell->bestaetigt().contains(vorlaeufig.mandant));

        // The approval kicked a round: the held file goes up under the new mandant.
        QTRY_COMPARE_WITH_TIMEOUT(portal->ablage(0).size(), 1, 30000);
        QCOMPARE(portal->ablage(0).first().inhalt, inhalt);
        QTRY_VERIFY_WITH_TIMEOUT(!modell->beschaeftigt(), 30000);
        // D-4005 may appear neither in the model's hint nor in the errors of the last ten queue
        // entries.
        const QString d4005 = Fehlernummer(Fehlernummer::d4005).rawValue();
        QVERIFY(!modell->hinweis().value_or(QString()).contains(d4005));
        for (const Eintrag &e : modell->schlange().letzte(10))
            QVERIFY(!e.fehler.value_or(QString()).contains(d4005));
    }

    // The provisional company's name came decomposed, the portal's comes
    // composed: the same name, so the company still gives way.
    void vorlaeufigeFirmaMitZerlegtemNamen()
    {
        Testportal::Firma mueller;
        mueller.id = id + 1;
        // Precomposed ü (U+00FC) on the portal side.
        mueller.name = QStringLiteral("M\u00fcller GmbH");
        portal->setzeBrowserFirma(portal->neueFirma(mueller));
        mandanten.append(QString::number(id + 1));
        // u followed by a combining diaeresis (U+0308), the same name decomposed, both in the name
        // and in the folder path.
        const Firma vorlaeufig{QStringLiteral("vorlaeufig-8899aabbccddeeff"), QStringLiteral("Mu\u0308ller GmbH"),
                               u->home() + QStringLiteral("/quib Belege/Mu\u0308ller GmbH")};
        mandanten.append(vorlaeufig.mandant);
        QVERIFY2(u->speichereToken(vorlaeufig.mandant, QStringLiteral("alter-token")), "Schlüsselbund fehlt");
        vorlaeufig.richteEin();
        u->schreibeFirmen({vorlaeufig}, {vorlaeufig.mandant});
        baue();

        QCOMPARE(empfange(verbindeImBrowser()), std::nullopt);
        QCOMPARE(modell->firmen().size(), 1);
        // The provisional company gives way to the portal's id + 1 company and keeps its folder.
        QCOMPARE(modell->firmen().first().mandant, QString::number(id + 1));
        QCOMPARE(modell->firmen().first().ordner, vorlaeufig.ordner);
        QVERIFY(!Gemeinsam::liesToken(vorlaeufig.mandant));
    }

    void abmelden_data()
    {
        QTest::addColumn<bool>("mitToken");
        QTest::newRow("mit Token") << true;
        QTest::newRow("ohne Token") << false;
    }

    void abmelden()
    {
        QFETCH(bool, mitToken);
        const Firma firma{mandant(), QStringLiteral("Muster GmbH"), u->home() + QStringLiteral("/Muster")};
        const QString token = portal->tokenFuer(0);
        if (mitToken)
            QVERIFY2(u->speichereToken(firma.mandant, token), "Schlüsselbund fehlt");
        firma.richteEin();
        u->schreibeFirmen({firma}, {firma.mandant});
        baue();

        warte(modell->meldeAb(firma));

        // A logout request reaches the portal only when a token was stored, and only that token
        // becomes invalid.
        QCOMPARE(portal->anfragen(QStringLiteral("abmelden")).size(), mitToken ? 1 : 0);
        QCOMPARE(portal->tokenGueltig(token), !mitToken);
        // Either way the token, the company and its approval are gone.
        QVERIFY(!Gemeinsam::liesToken(firma.mandant));
        QVERIFY(modell->firmen().isEmpty());
        QVERIFY(modell->bestaetigt().isEmpty());
        // The folder and its id file stay.
        QCOMPARE(lies(firma.ordner + QStringLiteral("/.quib")).trimmed(), mandant().toUtf8());
        const QByteArray einstellungen = lies(u->einstellungsdatei());
        // The settings no longer mention the mandant, while the folder's id file still holds it.
        QVERIFY(!einstellungen.contains(firma.mandant.toUtf8()));
    }
};

// QTEST_MAIN supplies main with a QApplication. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(ModellVerbindenTest)
#include "ModellVerbindenTest.moc"
