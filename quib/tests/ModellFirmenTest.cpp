/*
 * Tests how Modell handles company folders, their approval, sending files into a company's Upload
 * folder, "cloud only" paths and opening folders or portal pages. Every question the model asks is
 * answered in order from a scripted Skriptdialoge protocol, and every URL it opens is caught by an
 * Adressfaenger. init gives each test a fresh Modellumgebung with Alpha (mandant 11) and Beta
 * (mandant 22). baue then stores both companies with the chosen approvals and builds the model, so
 * it must run before anything touches modell or dialoge. cleanup stops the model before the
 * environment is destroyed.
 */
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"

#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Adressfaenger.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Skriptdialoge.h"

#include "upload/Fehlernummer.h"
#include "upload/Warteschlange.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

// Creates any missing parent folders first. Any failure to open, or a short write, aborts the
// whole run through qFatal, so a test never goes on with a file that is not really there.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(inhalt) != inhalt.size())
        qFatal("nicht geschrieben: %s", qPrintable(pfad));
}

// An absent or unreadable file reads as the marker "<fehlt>", so comparing it with real content
// fails rather than matching an empty file.
QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return "<fehlt>";
    return datei.readAll();
}

// The expected refusal for unsuitable folders, shared by the home folder, Downloads, hidden-folder
// and /etc-link rows and by freigabeMitAnderemOrdner.
const QString ungeeignet =
    QStringLiteral("Nimm einen eigenen Ordner, nicht den Benutzerordner, „Downloads“ oder einen Systemordner.");

} // namespace

// A company's folder, its approval, sending files to it and opening folders,
// with the questions answered from a script.
class ModellFirmenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Modell> modell;
    std::shared_ptr<Skriptdialoge::Protokoll> dialoge;
    // Records each URL the model asks to open, for the file and https schemes; init clears it so
    // each test sees only its own.
    Adressfaenger oeffner{{QStringLiteral("file"), QStringLiteral("https")}};
    Firma a;
    Firma b;

    // The settings are written before the Modell is constructed because the model reads them when
    // built, as the second Modell in ordnerGewechselt shows. Each call starts a new protocol that
    // the test and the Skriptdialoge share, so answers set here are the ones the model consumes.
    void baue(const QStringList &bestaetigt)
    {
        u->schreibeFirmen({a, b}, bestaetigt);
        modell = std::make_unique<Modell>();
        dialoge = std::make_shared<Skriptdialoge::Protokoll>();
        modell->setzeDialoge(std::make_unique<Skriptdialoge>(dialoge));
    }

    // Three files to send, outside every company.
    QStringList dateien(int n) const
    {
        QStringList liste;
        for (int i = 1; i <= n; ++i) {
            // Files are named "Beleg 1.pdf", "Beleg 2.pdf", … under the home folder's
            // Schreibtisch, outside both company folders, and each gets distinct content so a copy
            // can be matched to its source.
            const QString pfad = u->home() + QStringLiteral("/Schreibtisch/Beleg ") + QString::number(i) + QStringLiteral(".pdf");
            schreibe(pfad, AblaufUmgebung::pdf(QByteArray::number(i)));
            liste.append(pfad);
        }
        return liste;
    }

    // An unfinished and a finished row of the company.
    QString zeilen(const Firma &firma)
    {
        // Builds two queue rows directly. The unfinished one points at a real file in Upload and
        // gets a working copy under daten/arbeit/<mandant>; the source must exist before
        // Stand::von, whose result is dereferenced. The second row is marked hochgeladen at once.
        // The working copy's path is returned so callers can check whether it survived.
        const QString quelle = firma.ordner + QStringLiteral("/Upload/offen.pdf");
        schreibe(quelle, AblaufUmgebung::pdf("offen"));
        const QString kopie = u->daten() + QStringLiteral("/arbeit/") + firma.mandant + QStringLiteral("/kopie-offen");
        schreibe(kopie, AblaufUmgebung::pdf("offen"));
        const Stand stand = *Stand::von(quelle);
        const qint64 offen = *modell->schlange().neu(firma.mandant, quelle, QStringLiteral("offen.pdf"), stand, 1);
        modell->schlange().bereit(offen, kopie, QString(64, u'a'), stand, 1);
        const qint64 fertig = *modell->schlange().neu(firma.mandant, firma.ordner + QStringLiteral("/Upload/fertig.pdf"),
                                                      QStringLiteral("fertig.pdf"), stand, 1);
        modell->schlange().setze(fertig, Zustand::hochgeladen, std::nullopt, 0, 1, 7, 2);
        return kopie;
    }

private slots:


    // The two companies differ in mandant, name and folder, and richteEin is called on both before
    // any model exists.
    void init()
    {
        u = std::make_unique<Modellumgebung>();
        a = Firma{QStringLiteral("11"), QStringLiteral("Alpha GmbH"), u->home() + QStringLiteral("/Firmen/Alpha")};
        b = Firma{QStringLiteral("22"), QStringLiteral("Beta KG"), u->home() + QStringLiteral("/Firmen/Beta")};
        a.richteEin();
        b.richteEin();
        oeffner.adressen.clear();
    }

    // The model is reset before the environment it lives in.
    void cleanup()
    {
        // A folder change and the cloud-only switch leave the mirror at work.
        if (modell)
            halteAn(*modell);
        modell.reset();
        u.reset();
    }

    // With no approved company, an empty send sets no hint. A real file gets the "connect a
    // company first" hint, and nothing is copied into Alpha's Upload.
    void sendenOhneFreigabe()
    {
        baue({});
        modell->sende({});
        QCOMPARE(modell->hinweis(), std::nullopt);
        modell->sende(dateien(1));
        QCOMPARE(modell->hinweis(),
                 std::optional<QString>(QStringLiteral("Verbinde zuerst eine Firma, dann geht „An quib senden“.")));
        QVERIFY(!QFile::exists(a.ordner + QStringLiteral("/Upload/Beleg 1.pdf")));
    }

    void sendenAnEineFirma_data()
    {
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<QString>("hinweis");
        // The hint's wording follows the count: "1 Datei" for one, "3 Dateien" for three.
        QTest::newRow("eine") << 1 << "1 Datei an Beta KG übergeben.";
        QTest::newRow("drei") << 3 << "3 Dateien an Beta KG übergeben.";
    }

    void sendenAnEineFirma()
    {
        QFETCH(int, anzahl);
        QFETCH(QString, hinweis);
        // With only Beta approved there is a single target, so no company chooser may be shown.
        baue({b.mandant});
        const QStringList liste = dateien(anzahl);
        modell->sende(liste);
        QCOMPARE(modell->hinweis(), std::optional<QString>(hinweis));
        QVERIFY(dialoge->firmenwahlen.isEmpty());
        for (const QString &datei : liste)
            QCOMPARE(lies(b.ordner + QStringLiteral("/Upload/") + QFileInfo(datei).fileName()), lies(datei));
        // The .quib file in Upload holds Beta's mandant. It is the one hidden file counted next,
        // hence anzahl + 1, for example 4 entries for three copies.
        QCOMPARE(lies(b.ordner + QStringLiteral("/Upload/.quib")).trimmed(), b.mandant.toUtf8());
        // Nothing half-written or hidden stays beside the copies.
        QCOMPARE(QDir(b.ordner + QStringLiteral("/Upload")).entryList(QDir::Files | QDir::Hidden).size(), anzahl + 1);
    }

    void sendenMitAuswahl_data()
    {
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<QString>("titel");
        // index is the scripted chooser answer: 0 for Alpha, 1 for Beta, -1 for cancelled. The
        // title changes with the count, from "die Datei" to "die 2 Dateien".
        QTest::addColumn<int>("index"); // -1: cancelled
        QTest::newRow("eine, Beta") << 1 << "An welche Firma geht die Datei?" << 1;
        QTest::newRow("zwei, Alpha") << 2 << "An welche Firma gehen die 2 Dateien?" << 0;
        QTest::newRow("abgebrochen") << 2 << "An welche Firma gehen die 2 Dateien?" << -1;
        // An answer one past the list, as a broken chooser might give.
        QTest::newRow("hinter der Liste") << 2 << "An welche Firma gehen die 2 Dateien?" << 2;
    }

    void sendenMitAuswahl()
    {
        QFETCH(int, anzahl);
        QFETCH(QString, titel);
        QFETCH(int, index);
        // A negative index becomes nullopt, the chooser's cancelled answer.
        const std::optional<int> wahl = index < 0 ? std::nullopt : std::optional<int>(index);
        baue({a.mandant, b.mandant});
        dialoge->firmen = {wahl};
        modell->sende(dateien(anzahl));
        QCOMPARE(dialoge->firmenwahlen.size(), 1);
        QCOMPARE(dialoge->firmenwahlen.first().first, titel);
        // The chooser lists the approved companies by name in stored order, Alpha before Beta.
        QCOMPARE(dialoge->firmenwahlen.first().second, (QStringList{a.name, b.name}));
        const QString alpha = a.ordner + QStringLiteral("/Upload/Beleg 1.pdf");
        const QString beta = b.ordner + QStringLiteral("/Upload/Beleg 1.pdf");
        // For the cancelled row and for index 2, the optional is unequal to both 0 and 1, so
        // neither company receives a copy. Beleg 1.pdf is checked because every row sends at least
        // one file.
        QCOMPARE(QFile::exists(alpha), wahl == 0);
        QCOMPARE(QFile::exists(beta), wahl == 1);
        if (wahl != 0 && wahl != 1)
            QCOMPARE(modell->hinweis(), std::nullopt);
    }

    void sendenScheitert()
    {
        baue({a.mandant});
        // "Upload" is a file: no copy can go in.
        schreibe(a.ordner + QStringLiteral("/Upload"), "kein Ordner");
        modell->sende(dateien(2));
        // Upload is blocked by a file, and the hint is the D-1001 text naming the first file that
        // failed, Beleg 1.pdf, not a count of copies.
        QCOMPARE(modell->hinweis(), std::optional<QString>(Fehlernummer(Fehlernummer::d1001).text(QStringLiteral("Beleg 1.pdf"))));
    }

    // A file that is there but cannot be read is no file handed over: the
    // hint names it with D-1001 instead of counting the send as done.
    void sendenScheitertAnUnlesbarerDatei()
    {
        baue({a.mandant});
        const QStringList liste = dateien(1);
        const QString socket = u->home() + QStringLiteral("/Schreibtisch/Beleg 2.pdf");
        // Listening on a path under Schreibtisch creates a local socket there: it exists on disk
        // but cannot be read as a file.
        QLocalServer server;
        QVERIFY(server.listen(socket));
        modell->sende({liste.first(), socket});
        QCOMPARE(modell->hinweis(), std::optional<QString>(Fehlernummer(Fehlernummer::d1001).text(QStringLiteral("Beleg 2.pdf"))));
        // What was copied before stays for the next round.
        QCOMPARE(lies(a.ordner + QStringLiteral("/Upload/Beleg 1.pdf")), lies(liste.first()));
        QVERIFY(!QFileInfo::exists(a.ordner + QStringLiteral("/Upload/Beleg 2.pdf")));
    }

    void ordnerAbgelehnt_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::addColumn<QString>("grund");
        // A leading "~" is replaced by the home folder in the test. Both "in Beta" and "über Beta"
        // get the same refusal, for lying inside Beta's folder and for containing it. "fremde
        // Kennung" is a folder whose .quib names another mandant, 99.
        QTest::newRow("Benutzerordner") << "~" << ungeeignet;
        QTest::newRow("Downloads") << "~/Downloads" << ungeeignet;
        QTest::newRow("versteckt im Benutzerordner") << "~/.config/quib-belege" << ungeeignet;
        QTest::newRow("Verweis auf /etc") << "~/etc-verweis" << ungeeignet;
        QTest::newRow("in Beta") << "~/Firmen/Beta/Unterordner" << "Dieser Ordner gehört schon zu Beta KG oder liegt darin. Jede Firma braucht einen eigenen Ordner.";
        QTest::newRow("über Beta") << "~/Firmen" << "Dieser Ordner gehört schon zu Beta KG oder liegt darin. Jede Firma braucht einen eigenen Ordner.";
        QTest::newRow("fremde Kennung") << "~/fremd" << "In diesem Ordner war schon eine andere Firma eingerichtet. Nimm einen anderen Ordner.";
    }

    void ordnerAbgelehnt()
    {
        QFETCH(QString, ordner);
        QFETCH(QString, grund);
        ordner.replace(0, 1, u->home());
        // The /etc link and the foreign .quib are created for every row, so each row meets the
        // same surroundings.
        QVERIFY(QFile::link(QStringLiteral("/etc"), u->home() + QStringLiteral("/etc-verweis")));
        schreibe(u->home() + QStringLiteral("/fremd/.quib"), "99\n");
        baue({a.mandant});
        // The queue rows exist before the choice so the checks below can show that a refusal
        // changes nothing. The company, its approval and the working copy all stay, and no
        // question is asked.
        const QString kopie = zeilen(a);

        QCOMPARE(modell->waehleOrdner(ordner, a, true), std::optional<QString>(grund));
        QCOMPARE(modell->firmen().first(), a);
        QVERIFY(modell->bestaetigt().contains(a.mandant));
        QVERIFY(dialoge->fragen.isEmpty());
        QVERIFY(QFile::exists(kopie));
    }

    void ordnerGewechselt()
    {
        baue({a.mandant});
        const QString kopie = zeilen(a);
        const QString neu = u->home() + QStringLiteral("/Belege Alpha");
        // The old folder of the same company may come back: its own id file passes.
        schreibe(neu + QStringLiteral("/.quib"), a.mandant.toUtf8() + "\n");
        schreibe(neu + QStringLiteral("/Upload/schon da.pdf"), AblaufUmgebung::pdf("da"));
        dialoge->antworten = {QStringLiteral("Abbrechen")};

        // The change is accepted. Afterwards Alpha keeps its mandant and name with the new folder,
        // Beta is unchanged, and, with the question answered "Abbrechen", Alpha is no longer
        // approved.
        QCOMPARE(modell->waehleOrdner(neu, a, true), std::nullopt);

        QCOMPARE(modell->firmen().first(), (Firma{a.mandant, a.name, neu}));
        QCOMPARE(modell->firmen().at(1), b);
        QVERIFY(!modell->bestaetigt().contains(a.mandant));
        QCOMPARE(lies(neu + QStringLiteral("/.quib")).trimmed(), a.mandant.toUtf8());
        // The unfinished row is gone with its working copy; the final one stays.
        const QList<Eintrag> rest = modell->schlange().offene(a.mandant);
        QVERIFY(rest.isEmpty());
        QCOMPARE(modell->schlange().letzte(10).size(), 1);
        QVERIFY(!QFile::exists(kopie));
        // The approval question followed, for the new upload folder.
        QCOMPARE(dialoge->fragen.size(), 1);
        QCOMPARE(dialoge->fragen.first().text, QStringLiteral("Ordner: ") + neu
                                                   + QStringLiteral("/Upload\nDort liegt 1 Datei. Sie wird jetzt hochgeladen."));
        // It was written down.
        const Modell wieder;
        QCOMPARE(wieder.firmen().first().ordner, neu);
    }

    void cloudOrdner_data()
    {
        QTest::addColumn<QString>("antwort");
        QTest::newRow("Abbrechen") << "Abbrechen";
        QTest::newRow("Trotzdem verwenden") << "Trotzdem verwenden";
    }

    // A folder under Nextcloud brings one question. "Trotzdem verwenden" takes the folder and
    // drops the approval. "Abbrechen" keeps the old folder and the approval. waehleOrdner returns
    // nullopt either way.
    void cloudOrdner()
    {
        QFETCH(QString, antwort);
        baue({a.mandant});
        const QString neu = u->home() + QStringLiteral("/Nextcloud/Belege");
        dialoge->antworten = {antwort};
        QCOMPARE(modell->waehleOrdner(neu, a, false), std::nullopt);
        QCOMPARE(dialoge->fragen.size(), 1);
        QCOMPARE(dialoge->fragen.first().titel, QStringLiteral("Dieser Ordner liegt in Nextcloud"));
        const bool genommen = antwort == QLatin1String("Trotzdem verwenden");
        QCOMPARE(modell->firmen().first().ordner, genommen ? neu : a.ordner);
        QCOMPARE(modell->bestaetigt().contains(a.mandant), !genommen);
    }

    // "Anderen Ordner wählen" with a folder that does not go: the reason is
    // shown, and the question comes again for the same folder.
    void freigabeMitAnderemOrdner()
    {
        baue({});
        // The answers are consumed in order. First the original folder with two files gets
        // "Anderen Ordner wählen", and the chooser gives the home folder. Its refusal is answered
        // "OK", and the same question comes again and gets "Anderen Ordner wählen". The chooser
        // then gives neu, whose empty-folder question is answered "Hochladen". That makes four
        // questions, and the last refusal stays as the hint.
        dialoge->antworten = {QStringLiteral("Anderen Ordner wählen"), QStringLiteral("OK"),
                              QStringLiteral("Anderen Ordner wählen"), QStringLiteral("Hochladen")};
        const QString neu = u->home() + QStringLiteral("/Alpha neu");
        dialoge->ordner = {u->home(), neu};
        schreibe(a.ordner + QStringLiteral("/Upload/a.pdf"), AblaufUmgebung::pdf("a"));
        schreibe(a.ordner + QStringLiteral("/Upload/b.pdf"), AblaufUmgebung::pdf("b"));

        modell->frageFreigabe(a);

        QCOMPARE(dialoge->ordnerNachrichten.first(), QStringLiteral("Wähle den Ordner, aus dem Belege an Alpha GmbH gehen."));
        QCOMPARE(dialoge->fragen.size(), 4);
        QCOMPARE(dialoge->fragen.at(0).text, QStringLiteral("Ordner: ") + a.ordner
                                                 + QStringLiteral("/Upload\nDort liegen 2 Dateien. Sie werden jetzt hochgeladen."));
        QCOMPARE(dialoge->fragen.at(1).titel, QStringLiteral("Dieser Ordner geht nicht"));
        QCOMPARE(dialoge->fragen.at(1).text, ungeeignet);
        QCOMPARE(dialoge->fragen.at(2).text, dialoge->fragen.at(0).text);
        QCOMPARE(dialoge->fragen.at(3).text, QStringLiteral("Ordner: ") + neu + QStringLiteral("/Upload\nDer Ordner ist leer."));
        QCOMPARE(modell->firmen().first().ordner, neu);
        QVERIFY(modell->bestaetigt().contains(a.mandant));
        QCOMPARE(modell->hinweis(), std::optional<QString>(ungeeignet));
    }

    void nurCloud()
    {
        baue({});
        // Turning the parent "Belege" cloud-only replaces the stored child "Belege/2024" with it.
        // Making "Belege/2024" local again then removes "Belege" altogether, leaving only
        // "Rechnungen".
        speicherListe({QStringLiteral("Belege/2024"), QStringLiteral("Rechnungen")});
        modell->setzeLokal(QStringLiteral("Belege"), false, a);
        QCOMPARE(gespeichert(), (QStringList{QStringLiteral("Belege"), QStringLiteral("Rechnungen")}));
        modell->setzeLokal(QStringLiteral("Belege/2024"), true, a);
        QCOMPARE(gespeichert(), (QStringList{QStringLiteral("Rechnungen")}));
    }

    // The list and the view may spell a name composed or decomposed; both
    // are the same path.
    void nurCloudKanonisch()
    {
        baue({});
        // zerlegt spells ü as u plus a combining diaeresis, and ganz uses the single precomposed
        // letter. The stored entry comes out in the composed form after a change.
        const QString zerlegt = QStringLiteral("Bu\u0308cher");
        const QString ganz = QStringLiteral("B\u00fccher");
        speicherListe({zerlegt + QStringLiteral("/2024"), QStringLiteral("Rechnungen")});
        modell->setzeLokal(ganz, false, a);
        QCOMPARE(gespeichert(), (QStringList{ganz, QStringLiteral("Rechnungen")}));
        speicherListe({zerlegt, QStringLiteral("Rechnungen")});
        modell->setzeLokal(ganz + QStringLiteral("/2024"), true, a);
        QCOMPARE(gespeichert(), (QStringList{QStringLiteral("Rechnungen")}));
        speicherListe({zerlegt});
        modell->setzeLokal(ganz, true, a);
        // An empty list is expected, not "<fehlt>", so the key stays stored even when nothing is
        // left in it.
        QCOMPARE(gespeichert(), QStringList{});
    }

    void oeffnen()
    {
        baue({});
        modell->oeffneOrdner();
        // oeffneOrdner opens every company folder, in stored order.
        QCOMPARE(oeffner.adressen, (QList<QUrl>{QUrl::fromLocalFile(a.ordner), QUrl::fromLocalFile(b.ordner)}));
        oeffner.adressen.clear();

        Eintrag zeile;
        // A default Eintrag, without a belegID, opens the portal's receipt list. With belegID 17
        // the URL ends in "/belege/17".
        modell->oeffneImPortal(zeile);
        zeile.belegID = 17;
        modell->oeffneImPortal(zeile);
        QCOMPARE(oeffner.adressen.size(), 2);
        QVERIFY(oeffner.adressen.at(0).toString().endsWith(QStringLiteral("/belege")));
        QVERIFY(oeffner.adressen.at(1).toString().endsWith(QStringLiteral("/belege/17")));
    }

    // With no companies, opening folders creates "quib Belege" under the home folder as a
    // directory and opens it.
    void oeffnenOhneFirma()
    {
        u->schreibeFirmen({}, {});
        modell = std::make_unique<Modell>();
        const QString wurzel = u->home() + QStringLiteral("/quib Belege");
        QVERIFY(!QFileInfo::exists(wurzel));
        modell->oeffneOrdner();
        QVERIFY(QFileInfo(wurzel).isDir());
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(wurzel)});
    }

private:
    // Writes the cloud-only list straight into the model's store under Alpha's key, bypassing
    // setzeLokal.
    void speicherListe(const QStringList &pfade)
    {
        modell->speicher().setze(Einstellungsschluessel::nurCloud(a.mandant), pfade);
    }

    QStringList gespeichert() const
    {
        // "<fehlt>" marks an absent key, so it cannot be confused with an empty list.
        return modell->speicher().texte(Einstellungsschluessel::nurCloud(a.mandant)).value_or(QStringList{QStringLiteral("<fehlt>")});
    }
};

QTEST_MAIN(ModellFirmenTest)
#include "ModellFirmenTest.moc"
