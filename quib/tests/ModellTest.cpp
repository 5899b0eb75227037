/*
 * Tests Modell mostly without rounds. They check where the data folder and queue live, how
 * settings are read, and how an unreadable company list is kept aside. Further cases check how
 * symbol and status line follow from companies, tokens, queue rows, pause, network trouble and
 * pending downloads, the texts for each row state, and that change signals fire only on real
 * changes. Most tests write settings or queue rows into a fresh Modellumgebung first and only then
 * construct the model. The few that call starte use mitAttrappe with the clock fixed at jetzt.
 */
#include "Modell/Meldungspuffer.h"
#include "Modell/Modell.h"

#include "hilfen/Modellumgebung.h"
#include "hilfen/Spiegelattrappe.h"
#include "hilfen/Warte.h"

#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace quib;
using namespace quib::test;

// Lets QTest data columns and QFETCH carry these types.
Q_DECLARE_METATYPE(quib::Eintrag)
Q_DECLARE_METATYPE(quib::Symbolzustand)
Q_DECLARE_METATYPE(QList<quib::Zustand>)

namespace {

// Fixed clock value for models built with mitAttrappe and for the timestamps of rows written by
// legeZeilenAn.
constexpr double jetzt = 1'765'000'000.0;

// Returns "<fehlt>" for a file that cannot be opened, so a comparison fails visibly instead of
// matching empty content.
QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return "<fehlt>";
    return datei.readAll();
}

// Rows of the given states for the company, in a queue file the model opens later.
void legeZeilenAn(const Modellumgebung &u, const QString &mandant, const QList<Zustand> &zustaende)
{
    QDir().mkpath(u.daten());
    Warteschlange schlange(u.queuedatei());
    int n = 0;
    for (const Zustand zustand : zustaende) {
        // Source paths datei-1.pdf, datei-2.pdf and so on under home, one per listed state.
        const QString quelle = u.home() + QStringLiteral("/datei-%1.pdf").arg(++n);
        const std::optional<qint64> id = schlange.neu(mandant, quelle, QFileInfo(quelle).fileName(), {100, 1}, jetzt);
        QVERIFY(id);
        // neu creates each row, and setze then forces it into the given state.
        schlange.setze(*id, zustand, std::nullopt, 0, 0, std::nullopt, jetzt);
    }
}

// The attrappe pointer is taken by reference so that baueAttrappe can set it; tests dereference it
// after the model is built.
Modell::Optionen mitAttrappe(Spiegelattrappe *&attrappe)
{
    Modell::Optionen optionen;
    optionen.uhr = [] { return jetzt; };
    optionen.wartezeit = 0;
    optionen.takt = std::chrono::hours(1);
    optionen.spiegler = baueAttrappe(attrappe);
    return optionen;
}

// A mirror entry; lokal and gewaehlt decide whether it counts as a pending download, which happens
// only when it is chosen and not local.
Spiegler::Datei datei(const QString &pfad, bool lokal, bool gewaehlt)
{
    return Spiegler::Datei{pfad, 10, lokal, gewaehlt};
}

// A row with only state and error code set, which is all zustandstext needs.
Eintrag zeile(Zustand zustand, std::optional<QString> fehler = std::nullopt)
{
    Eintrag e;
    e.zustand = zustand;
    e.fehler = std::move(fehler);
    return e;
}

} // namespace

class ModellTest : public QObject {
    Q_OBJECT

private slots:
    // A model built with defaults uses the environment's data folder, creates the queue file
    // during construction, has no companies, approvals or hint, and shows neuVerbinden.
    void datenordnerUndWarteschlange()
    {
        Modellumgebung u;
        Modell modell;
        QCOMPARE(modell.daten(), u.daten());
        QVERIFY(QFileInfo(u.queuedatei()).isFile());
        QVERIFY(modell.firmen().isEmpty());
        QVERIFY(modell.bestaetigt().isEmpty());
        QVERIFY(!modell.hinweis());
        QCOMPARE(modell.zustand(), Symbolzustand::neuVerbinden);
        // A test model given no portal talks to the loopback only.
        QVERIFY2(QHostAddress(modell.portal().portalBasis().host()).isLoopback(),
                 qPrintable(modell.portal().portalBasis().toString()));
    }

    void warteschlangeNichtZuOeffnen()
    {
        Modellumgebung u;
        QDir().mkpath(u.daten());
        // 4096 'x' bytes are not a database, so opening the queue fails.
        const QByteArray fremd(4096, 'x');
        {
            QFile datei(u.queuedatei());
            QVERIFY(datei.open(QIODevice::WriteOnly));
            datei.write(fremd);
        }
        const QString anfang = QStringLiteral("Warteschlange lässt sich nicht öffnen: ");
        // Construction throws Modell::Fehler whose text starts with a fixed prefix followed by the
        // database error; the file itself must stay byte for byte unchanged.
        try {
            Modell modell;
            QFAIL("ein Modell ohne Warteschlange");
        } catch (const Modell::Fehler &fehler) {
            QVERIFY2(fehler.text().startsWith(anfang), qPrintable(fehler.text()));
            QVERIFY(fehler.text().size() > anfang.size()); // SQLite's own words follow
        }
        QCOMPARE(lies(u.queuedatei()), fremd);
    }

    // Only a file-URL string under "ordner" is taken, decoded so that %20 becomes a space; a
    // missing key, a number or a plain path fall back to "quib Belege" under home.
    void wurzel_data()
    {
        QTest::addColumn<QJsonValue>("ordner"); // undefined: no key
        QTest::addColumn<QString>("erwartet");  // relative to home, or absolute
        QTest::newRow("fehlt") << QJsonValue(QJsonValue::Undefined) << "quib Belege";
        QTest::newRow("Datei-URL") << QJsonValue("file:///srv/firma%20belege") << "/srv/firma belege";
        QTest::newRow("kein Text") << QJsonValue(3) << "quib Belege";
        QTest::newRow("kein URL") << QJsonValue("/srv/belege") << "quib Belege";
    }

    void wurzel()
    {
        QFETCH(QJsonValue, ordner);
        QFETCH(QString, erwartet);
        Modellumgebung u;
        QJsonObject werte;
        if (!ordner.isUndefined())
            werte.insert(QStringLiteral("ordner"), ordner);
        u.schreibeEinstellungen(werte);
        Modell modell;
        // A relative expectation is joined to home, an absolute one is compared as it is.
        QCOMPARE(modell.wurzel(), erwartet.startsWith(u'/') ? erwartet : u.home() + u'/' + erwartet);
        // Made by starte only.
        QVERIFY(!QFileInfo::exists(u.home() + QStringLiteral("/quib Belege")));
    }

    // laufwerk2 and dock are taken only as JSON booleans; as strings or numbers they fall back to
    // their defaults, off and on.
    void schalter_data()
    {
        QTest::addColumn<QByteArray>("einstellungen");
        QTest::addColumn<bool>("laufwerkAn");
        QTest::addColumn<bool>("imDock");
        QTest::newRow("nichts") << QByteArray("{}") << false << true;
        QTest::newRow("gesetzt") << QByteArray("{\"laufwerk2\": true, \"dock\": false}") << true << false;
        QTest::newRow("als Text") << QByteArray("{\"laufwerk2\": \"true\", \"dock\": \"false\"}") << false << true;
        QTest::newRow("als Zahl") << QByteArray("{\"laufwerk2\": 1, \"dock\": 0}") << false << true;
    }

    void schalter()
    {
        QFETCH(QByteArray, einstellungen);
        QFETCH(bool, laufwerkAn);
        QFETCH(bool, imDock);
        Modellumgebung u;
        u.schreibeEinstellungen(einstellungen);
        Modell modell;
        QCOMPARE(modell.laufwerkAn(), laufwerkAn);
        QCOMPARE(modell.imDock(), imDock);
    }

    // Companies keep their order, approvals are taken as listed even for an unknown mandant like
    // "weg", and firmenname falls back to the mandant itself when no company has it.
    void firmenUndFreigabenAusDenEinstellungen()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Muster GmbH"));
        const Firma b = u.firma(QStringLiteral("Beispiel KG"));
        u.schreibeFirmen({a, b}, {b.mandant, QStringLiteral("weg")});
        Modell modell;
        QCOMPARE(modell.firmen(), (QList<Firma>{a, b}));
        QCOMPARE(modell.bestaetigt(), (QSet<QString>{b.mandant, QStringLiteral("weg")}));
        QCOMPARE(modell.firmenname(b.mandant), QStringLiteral("Beispiel KG"));
        QCOMPARE(modell.firmenname(QStringLiteral("unbekannt")), QStringLiteral("unbekannt"));
    }

    // Five broken settings files: a text instead of an array, a company without a name, a folder
    // that is no URL, a cut-off file, and content that is not JSON.
    void unlesbareFirmenliste_data()
    {
        QTest::addColumn<QByteArray>("einstellungen");
        QTest::newRow("kein Array") << QByteArray("{\"firmen\": \"[]\", \"bestaetigt\": [\"1\"]}");
        QTest::newRow("Firma ohne Namen")
            << QByteArray("{\"firmen\": [{\"mandant\": \"1\", \"ordner\": \"file:///srv/a\"}], \"bestaetigt\": [\"1\"]}");
        QTest::newRow("Ordner kein URL")
            << QByteArray("{\"firmen\": [{\"mandant\": \"1\", \"name\": \"A\", \"ordner\": 7}], \"bestaetigt\": [\"1\"]}");
        QTest::newRow("Datei abgeschnitten")
            << QByteArray("{\"firmen\": [{\"mandant\": \"1\", \"name\": \"A\", \"ordner\": \"file:///sr");
        QTest::newRow("kein JSON") << QByteArray("firmen: A, B");
    }

    // With an unreadable list, the model has no companies and shows neuVerbinden. The settings
    // file is copied unchanged into the configuration folder as firmen-unlesbar-<8 digits>-<6
    // digits>.json, and the hint points to that copy. The copy keeps its content after starte has
    // rewritten the settings file.
    void unlesbareFirmenliste()
    {
        QFETCH(QByteArray, einstellungen);
        Modellumgebung u;
        u.schreibeEinstellungen(einstellungen);
        Spiegelattrappe *attrappe = nullptr;
        Modell modell(mitAttrappe(attrappe));

        QVERIFY(modell.firmen().isEmpty());
        QCOMPARE(modell.zustand(), Symbolzustand::neuVerbinden);
        const QStringList kopien = QDir(u.konfiguration())
                                       .entryList({QStringLiteral("firmen-unlesbar-*.json")}, QDir::Files);
        QCOMPARE(kopien.size(), 1);
        const QString kopie = u.konfiguration() + u'/' + kopien.first();
        QVERIFY(QRegularExpression(QStringLiteral("^firmen-unlesbar-\\d{8}-\\d{6}\\.json$"))
                    .match(kopien.first())
                    .hasMatch());
        QCOMPARE(lies(kopie), einstellungen);
        QCOMPARE(modell.hinweis(),
                 std::optional<QString>(QStringLiteral("Die gespeicherte Firmenliste ließ sich nicht lesen. Sie "
                                                       "liegt unverändert in „")
                                        + kopie + QStringLiteral("“.")));

        // The start writes the settings (the keyring marker): the copy stays.
        modell.starte();
        QVERIFY(lies(u.einstellungsdatei()) != einstellungen);
        QCOMPARE(lies(kopie), einstellungen);
    }

    // A readable list leads to no copy and no hint, even after a start.
    void lesbareFirmenlisteBleibtOhneKopie()
    {
        Modellumgebung u;
        u.schreibeFirmen({u.firma(QStringLiteral("A"))}, {});
        Spiegelattrappe *attrappe = nullptr;
        Modell modell(mitAttrappe(attrappe));
        modell.starte();
        QCOMPARE(modell.firmen().size(), 1);
        QVERIFY(!modell.hinweis());
        QVERIFY(QDir(u.konfiguration()).entryList({QStringLiteral("firmen-unlesbar-*")}, QDir::Files).isEmpty());
    }

    // Columns: number of companies, how many of them get a token, queue rows, pause, a buffered
    // network message, pending downloads, then the expected symbol and status line. Worked cases:
    // abgelehnt plus three bereit gives "1 Datei braucht dich" with abgewiesen; abgelehnt,
    // angehalten and laedt give 2 with neuVerbinden; network trouble with nothing open shows
    // "Keine Verbindung" even with two downloads; two companies with one token show neuVerbinden
    // but "Alles aktuell".
    void zustandUndStatuszeile_data()
    {
        QTest::addColumn<int>("firmen");
        QTest::addColumn<int>("mitToken");
        QTest::addColumn<QList<Zustand>>("zeilen");
        QTest::addColumn<bool>("pausiert");
        QTest::addColumn<bool>("netz");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<Symbolzustand>("symbol");
        QTest::addColumn<QString>("text");

        using Z = Zustand;
        using S = Symbolzustand;
        QTest::newRow("keine Firma, Zeilen offen, pausiert")
            << 0 << 0 << QList<Z>{Z::bereit, Z::abgelehnt} << true << false << 0 << S::neuVerbinden
            << "Noch mit keiner Firma verbunden";
        QTest::newRow("pausiert mit Abgelehnten")
            << 1 << 1 << QList<Z>{Z::abgelehnt} << true << false << 0 << S::abgewiesen << "Pausiert";
        QTest::newRow("ein abgelehnt, drei bereit")
            << 1 << 1 << QList<Z>{Z::abgelehnt, Z::bereit, Z::bereit, Z::bereit} << false << false << 0
            << S::abgewiesen << "1 Datei braucht dich";
        QTest::newRow("angehalten") << 1 << 1 << QList<Z>{Z::angehalten} << false << false << 0 << S::neuVerbinden
                                    << "1 Datei braucht dich";
        QTest::newRow("zwei Probleme") << 1 << 1 << QList<Z>{Z::abgelehnt, Z::angehalten, Z::laedt} << false
                                       << false << 0 << S::neuVerbinden << "2 Dateien brauchen dich";
        QTest::newRow("Firma ohne Token, nichts offen")
            << 2 << 1 << QList<Z>{} << false << false << 0 << S::neuVerbinden << "Alles aktuell";
        QTest::newRow("ein Upload") << 1 << 1 << QList<Z>{Z::wartetAufFertig, Z::hochgeladen} << false << false
                                    << 0 << S::aktiv << "1 Datei wird hochgeladen";
        QTest::newRow("warten auf Netz bei Störung")
            << 1 << 1 << QList<Z>{Z::wartetAufNetz, Z::wartetAufNetz} << false << true << 0 << S::aktiv
            << "2 Dateien werden hochgeladen";
        QTest::newRow("Störung, nichts offen") << 1 << 1 << QList<Z>{Z::hochgeladen} << false << true << 2
                                               << S::ruhig << "Keine Verbindung, quib versucht es weiter";
        QTest::newRow("nur Erledigtes") << 1 << 1 << QList<Z>{Z::hochgeladen, Z::dublette} << false << false << 0
                                        << S::ruhig << "Alles aktuell";
        QTest::newRow("ein Beleg lädt") << 1 << 1 << QList<Z>{} << false << false << 1 << S::ruhig
                                        << "1 Beleg wird geladen";
        QTest::newRow("zwei Belege laden") << 1 << 1 << QList<Z>{} << false << false << 2 << S::ruhig
                                           << "2 Belege werden geladen";
    }

    void zustandUndStatuszeile()
    {
        QFETCH(int, firmen);
        QFETCH(int, mitToken);
        QFETCH(QList<Zustand>, zeilen);
        QFETCH(bool, pausiert);
        QFETCH(bool, netz);
        QFETCH(int, downloads);
        QFETCH(Symbolzustand, symbol);
        QFETCH(QString, text);

        Modellumgebung u;
        QList<Firma> liste;
        // Only the first mitToken companies get a token in the keyring.
        for (int i = 0; i < firmen; ++i) {
            liste.append(u.firma(QStringLiteral("Firma %1").arg(i)));
            if (i < mitToken)
                QVERIFY2(u.speichereToken(liste.last().mandant, QStringLiteral("token")), "Schlüsselbund fehlt");
        }
        u.schreibeFirmen(liste, {});
        // Rows go to the first company, or to mandant "m" when there is none.
        legeZeilenAn(u, liste.isEmpty() ? QStringLiteral("m") : liste.first().mandant, zeilen);

        Spiegelattrappe *attrappe = nullptr;
        Modell modell(mitAttrappe(attrappe));
        // Chosen and not here count; here, or not chosen, do not.
        for (int i = 0; i < downloads; ++i)
            attrappe->dateien.append(datei(QStringLiteral("Belege/2026/12/%1.pdf").arg(i), false, true));
        attrappe->dateien.append(datei(QStringLiteral("Belege/da.pdf"), true, true));
        attrappe->dateien.append(datei(QStringLiteral("Belege/nurCloud.pdf"), false, false));
        if (netz)
            modell.puffer().nimm(Meldung{Fehlernummer::d3001, Fehlernummer(Fehlernummer::d3001).text(), {}});
        // The first round (no company approved) only reads the messages.
        modell.starte();
        // Pause is set after the start, so the first round has already read the buffered network
        // message.
        modell.setzePausiert(pausiert);

        QCOMPARE(modell.netzGestoert(), netz);
        // Every row except hochgeladen and dublette counts as open.
        QCOMPARE(modell.offene().size(),
                 qsizetype(std::count_if(zeilen.begin(), zeilen.end(), [](Zustand z) {
                     return z != Zustand::hochgeladen && z != Zustand::dublette;
                 })));
        QCOMPARE(modell.zustand(), symbol);
        QCOMPARE(modell.statuszeile(), text);
    }

    void ablageGehtMitDerFirma_data()
    {
        QTest::addColumn<QString>("wie");
        QTest::newRow("abgemeldet") << "abmelden";
        QTest::newRow("anderer Ordner") << "ordner";
        QTest::newRow("abgemeldet, während die Runde spiegelt") << "runde";
    }

    // The downloads a company's filing still waits for go with its folder:
    // the status line does not count them for the rest of the session.
    void ablageGehtMitDerFirma()
    {
        QFETCH(QString, wie);
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha"));
        const Firma b = u.firma(QStringLiteral("Beta"));
        QVERIFY2(u.speichereToken(a.mandant, QStringLiteral("token")), "Schlüsselbund fehlt");
        // Only the "runde" case approves Alpha, so only that case mirrors it in a round.
        u.schreibeFirmen({a, b}, wie == QLatin1String("runde") ? QStringList{a.mandant} : QStringList{});
        Modellumgebung::richteUploadEin(a);
        Spiegelattrappe *attrappe = nullptr;
        Modell modell(mitAttrappe(attrappe));
        attrappe->dateien = {datei(QStringLiteral("Belege/2026/12/1.pdf"), false, true),
                             datei(QStringLiteral("Belege/2026/12/2.pdf"), false, true)};
        // ladeUebersicht fills Alpha's mirror state; its two chosen, not-local files count as two
        // pending downloads.
        warte(modell.ladeUebersicht(a));
        QCOMPARE(modell.statuszeile(), QStringLiteral("2 Belege werden geladen"));
        QVERIFY(modell.spiegelStand().contains(a.mandant));

        if (wie == QLatin1String("abmelden")) {
            warte(modell.meldeAb(a));
        } else if (wie == QLatin1String("ordner")) {
            // Expects no returned value; moving Alpha to another folder must drop its filing
            // state, just as logging out does.
            QCOMPARE(modell.waehleOrdner(u.home() + QStringLiteral("/Alpha neu"), a, false), std::nullopt);
        } else {
            // The round is in the mirror when the company goes; what it
            // reads afterwards is not kept. (Nothing to load for Beta.)
            attrappe->dateien.clear();
            attrappe->anhalten = true;
            modell.starte();
            QTRY_VERIFY(attrappe->wartet());
            warte(modell.meldeAb(a));
            // The files are dropped at logout, while the round is still held in the mirror.
            QVERIFY(!modell.dateien().contains(a.mandant));
            attrappe->weiter();
            QTRY_VERIFY(!attrappe->wartet());
            QTRY_VERIFY(!modell.beschaeftigt());
        }
        // What the held round reads after the logout is not kept, so the status line no longer
        // counts Alpha's downloads.
        QVERIFY(!modell.dateien().contains(a.mandant));
        QVERIFY(!modell.spiegelStand().contains(a.mandant));
        QCOMPARE(modell.statuszeile(), QStringLiteral("Alles aktuell"));
        halteAn(modell);
    }

    void verbundenWirdEinmalGefragt()
    {
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("A"));
        u.schreibeFirmen({firma}, {});
        Modell modell;
        QVERIFY(!modell.istVerbunden(firma));
        // The answer is kept: a token stored behind the model's back shows
        // only once the cache is emptied (by a connect or a logout).
        QVERIFY2(u.speichereToken(firma.mandant, QStringLiteral("token")), "Schlüsselbund fehlt");
        QVERIFY(!modell.istVerbunden(firma));
        QCOMPARE(modell.zustand(), Symbolzustand::neuVerbinden);

        // A new model asks the keyring afresh and sees the token.
        Modell neu;
        QVERIFY(neu.istVerbunden(firma));
    }

    // The key is "nurCloud-" plus the mandant; only an array made entirely of strings is taken, so
    // a single string or a mixed array gives an empty set, and another company is unaffected.
    void nurCloud_data()
    {
        QTest::addColumn<QJsonValue>("wert");
        QTest::addColumn<QStringList>("erwartet");
        QTest::newRow("fehlt") << QJsonValue(QJsonValue::Undefined) << QStringList{};
        QTest::newRow("Pfade") << QJsonValue(QJsonArray{"Belege/2025", "Rechnungen"})
                               << QStringList{"Belege/2025", "Rechnungen"};
        QTest::newRow("kein Array") << QJsonValue("Belege/2025") << QStringList{};
        QTest::newRow("mit Zahl") << QJsonValue(QJsonArray{"Belege/2025", 3}) << QStringList{};
    }

    void nurCloud()
    {
        QFETCH(QJsonValue, wert);
        QFETCH(QStringList, erwartet);
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("A"));
        const Firma andere = u.firma(QStringLiteral("B"));
        QJsonObject werte;
        if (!wert.isUndefined())
            werte.insert(QStringLiteral("nurCloud-") + firma.mandant, wert);
        u.schreibeEinstellungen(werte);
        Modell modell;
        QCOMPARE(modell.nurCloud(firma), QSet<QString>(erwartet.begin(), erwartet.end()));
        QVERIFY(modell.nurCloud(andere).isEmpty());
    }

    // Each state maps to a fixed text; an error code is appended in parentheses only for
    // abgelehnt, while wartetAufNetz and angehalten show their plain text even with a code.
    void zustandstext_data()
    {
        QTest::addColumn<Eintrag>("zeile");
        QTest::addColumn<QString>("text");
        QTest::newRow("wartetAufFertig") << zeile(Zustand::wartetAufFertig) << "wird noch geschrieben";
        QTest::newRow("bereit") << zeile(Zustand::bereit) << "wartet";
        QTest::newRow("laedt") << zeile(Zustand::laedt) << "lädt hoch";
        QTest::newRow("wartetAufNetz") << zeile(Zustand::wartetAufNetz, QStringLiteral("D-3001"))
                                       << "wartet auf Verbindung";
        QTest::newRow("angehalten") << zeile(Zustand::angehalten, QStringLiteral("D-4001"))
                                    << "angehalten, bitte neu verbinden";
        QTest::newRow("hochgeladen") << zeile(Zustand::hochgeladen) << "hochgeladen";
        QTest::newRow("dublette") << zeile(Zustand::dublette) << "schon vorhanden";
        QTest::newRow("abgelehnt") << zeile(Zustand::abgelehnt) << "nicht angenommen";
        QTest::newRow("abgelehnt mit Code") << zeile(Zustand::abgelehnt, QStringLiteral("D-2001"))
                                            << "nicht angenommen (D-2001)";
    }

    void zustandstext()
    {
        QFETCH(Eintrag, zeile);
        QFETCH(QString, text);
        QCOMPARE(Modell::zustandstext(zeile), text);
    }

    // Setters and aktualisiere signal only real changes: pausiert set to true twice and then false
    // gives 2 signals, the same holds for the hint, and aktualisiere over an unchanged queue gives
    // none.
    void signaleNurBeiAenderung()
    {
        Modellumgebung u;
        legeZeilenAn(u, QStringLiteral("m"), {Zustand::bereit});
        Modell modell;
        QCOMPARE(modell.offene().size(), 1);
        QCOMPARE(modell.letzte().size(), 1);
        QCOMPARE(modell.verlauf().size(), 1);

        QSignalSpy pausiert(&modell, &Modell::pausiertGeaendert);
        QSignalSpy hinweis(&modell, &Modell::hinweisGeaendert);
        QSignalSpy offene(&modell, &Modell::offeneGeaendert);
        QSignalSpy letzte(&modell, &Modell::letzteGeaendert);
        QSignalSpy verlauf(&modell, &Modell::verlaufGeaendert);

        modell.setzePausiert(true);
        modell.setzePausiert(true);
        modell.setzePausiert(false);
        QCOMPARE(pausiert.size(), 2);
        modell.setzeHinweis(QStringLiteral("a"));
        modell.setzeHinweis(QStringLiteral("a"));
        modell.setzeHinweis(std::nullopt);
        QCOMPARE(hinweis.size(), 2);

        modell.aktualisiere();
        QCOMPARE(offene.size(), 0);
        QCOMPARE(letzte.size(), 0);
        QCOMPARE(verlauf.size(), 0);

        const qint64 id = modell.offene().first().id;
        // The row is changed through schlange() behind the model's back; only the following
        // aktualisiere makes each list signal fire once.
        modell.schlange().setze(id, Zustand::hochgeladen, std::nullopt, 0, 0, std::nullopt, jetzt + 1);
        modell.aktualisiere();
        QCOMPARE(offene.size(), 1);
        QCOMPARE(letzte.size(), 1);
        QCOMPARE(verlauf.size(), 1);
        QVERIFY(modell.offene().isEmpty());
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ModellTest)
#include "ModellTest.moc"
