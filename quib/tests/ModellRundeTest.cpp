/*
 * Checks when the model runs rounds and what a round does on disk and with the portal. The cases
 * cover kicks before the start and during a running round, pausing, approval of companies, folder
 * watching, the drive inbox, throttled storage figures, files still being written, and the
 * clearing of work copies at start. The model's clock is the field zeit, read through
 * Modell::Optionen::uhr, so the tests move time by assigning to it. attrappe counts the rounds
 * that reach the mirror in abgleiche, and with anhalten it can hold a round until weiter.
 * arbeiteAb only flushes events that are already posted, while QTRY macros wait for work that runs
 * outside the event loop.
 */
#include "Modell/Meldungspuffer.h"
#include "Modell/Modell.h"

#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Spiegelattrappe.h"
#include "hilfen/Portalumgebung.h"
#include "Testportal.h"

#include "upload/Firma.h"
#include "upload/Gemeinsam.h"
#include "upload/Warteschlange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quib;
using namespace quib::test;

namespace {

// Everything the event loop has been asked to do so far: a queued kick has
// been taken, and a round that does not wait for anything has run.
void arbeiteAb()
{
    // Delivers only events that are already posted; file work on other threads is not awaited,
    // which is why some tests wait for !beschaeftigt() instead.
    QCoreApplication::sendPostedEvents();
}

// Creates the parent folders and truncates any existing file; a failed open or a short write ends
// the run through qFatal.
void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(inhalt) != inhalt.size())
        qFatal("nicht geschrieben: %s", qPrintable(pfad));
}

// The watched drop folder inside the company's own folder.
QString upload(const Firma &firma)
{
    return firma.ordner + QStringLiteral("/Upload");
}

} // namespace

class ModellRundeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Modell> modell;
    Spiegelattrappe *attrappe = nullptr;
    // Seconds returned by the model's clock; tests add to it to cross time limits, such as the
    // 600-second interval for storage figures.
    double zeit = 1'765'000'000.0;

    Modell::Optionen optionen()
    {
        Modell::Optionen o;
        // Captures this and reads zeit at every call, so an assignment to zeit during a test is
        // seen by the running model at once.
        o.uhr = [this] { return zeit; };
        o.wartezeit = 0;
        o.takt = std::chrono::hours(1);
        o.spiegler = baueAttrappe(attrappe);
        // Storage requests fail at once: nobody listens there.
        o.basis = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(geschlossenerPort()));
        return o;
    }

    // One approved company with a token in the keyring.
    Firma verbundeneFirma(const QString &name = QStringLiteral("Muster GmbH"))
    {
        const Firma firma = u->firma(name);
        // A failed keyring write ends the whole run, since every mirrored company here needs its
        // token.
        if (!u->speichereToken(firma.mandant, QStringLiteral("token-") + firma.mandant))
            qFatal("Schlüsselbund nimmt kein Token");
        return firma;
    }

private slots:
    void init()
    {
        u = std::make_unique<Modellumgebung>();
        QVERIFY(u->gueltig());
        // The test object is reused for every test function, so the pointer and the clock are
        // reset here instead of carrying over from the previous test.
        attrappe = nullptr;
        zeit = 1'765'000'000.0;
    }

    void cleanup()
    {
        if (modell)
            halteAn(*modell);
        modell.reset();
        u.reset();
    }

    // A kick before starte is ignored: after posted events are flushed, the mirror has still not
    // been called.
    void vorDemStartKeineRunde()
    {
        const Firma firma = verbundeneFirma();
        u->schreibeFirmen({firma}, {firma.mandant});
        modell = std::make_unique<Modell>(optionen());
        modell->stosseAn();
        arbeiteAb();
        QCOMPARE(attrappe->abgleiche, 0);
        // starte creates the root and Upload folders and runs a first round on its own.
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        // Made at start: the root and the watched "Upload" folders.
        QVERIFY(QFileInfo(modell->wurzel()).isDir());
        QVERIFY(QFileInfo(upload(firma)).isDir());
    }

    void anstoesseWaehrendEinerRundeGebenGenauEineWeitere()
    {
        const Firma firma = verbundeneFirma();
        u->schreibeFirmen({firma}, {firma.mandant});
        // No round writes into the watched folder: only the test kicks.
        Modellumgebung::richteUploadEin(firma);
        modell = std::make_unique<Modell>(optionen());
        // anhalten makes the first round stop inside the mirror, so the kicks below arrive while
        // that round is still running.
        attrappe->anhalten = true;
        modell->starte();
        QTRY_VERIFY(attrappe->wartet());
        QCOMPARE(attrappe->abgleiche, 1);

        // Five kicks during one round add up to exactly one follow-up round, as the count of 2
        // below shows.
        for (int i = 0; i < 5; ++i)
            modell->stosseAn();
        arbeiteAb();
        QCOMPARE(attrappe->abgleiche, 1); // rounds never overlap

        // anhalten is cleared before weiter, so the follow-up round does not stop in the mirror as
        // well.
        attrappe->anhalten = false;
        attrappe->weiter();
        QTRY_COMPARE(attrappe->abgleiche, 2);
        // The second round waited for nothing; a third would have followed at
        // once. The scan's file work runs on the pipeline's pool, so wait for
        // the model to be idle rather than for one pass of the event loop.
        QTRY_VERIFY(!modell->beschaeftigt());
        arbeiteAb();
        QCOMPARE(attrappe->abgleiche, 2);

        // Once the model is idle, a single kick starts exactly one more round.
        modell->stosseAn();
        QTRY_COMPARE(attrappe->abgleiche, 3);
    }

    // A paused model does nothing on a kick: no mirror call, no scan, and the buffered d1004
    // message stays unshown. After un-pausing, one kick first takes the message and then scans
    // Upload, where notiz.txt is refused with D-2001, so the hint ends with that code.
    void pausierteRundeTutNichts()
    {
        const Firma firma = verbundeneFirma();
        u->schreibeFirmen({firma}, {firma.mandant});
        schreibe(upload(firma) + QStringLiteral("/notiz.txt"), "kein Beleg");
        modell = std::make_unique<Modell>(optionen());
        const Meldung meldung{Fehlernummer::d1004, Fehlernummer(Fehlernummer::d1004).text(), {}};
        modell->puffer().nimm(meldung);
        modell->setzePausiert(true);
        modell->starte();
        modell->stosseAn();
        arbeiteAb();

        // Zero mirror calls after flushing events shows that the kick while paused started no
        // round.
        QCOMPARE(attrappe->abgleiche, 0);
        QVERIFY(modell->schlange().offene().isEmpty()); // not even scanned
        QVERIFY(!modell->hinweis());                     // the message waits in the buffer

        modell->setzePausiert(false);
        QVERIFY(!modell->hinweis()); // un-pausing alone runs nothing
        modell->stosseAn();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        // The waiting message came first, the refused file after it.
        QCOMPARE(modell->offene().size(), 1);
        QCOMPARE(modell->offene().first().fehler, std::optional<QString>(QStringLiteral("D-2001")));
        QVERIFY(modell->hinweis());
        QVERIFY(modell->hinweis()->endsWith(QStringLiteral("(D-2001)")));
    }

    // Two companies with tokens, only one approved. Rounds mirror only the approved one, and the
    // unapproved company's PDF is neither queued nor marked with .quib.
    void nichtBestaetigteFirmaBekommtNichts()
    {
        const Firma frei = verbundeneFirma(QStringLiteral("Frei"));
        const Firma offen = verbundeneFirma(QStringLiteral("Nicht freigegeben"));
        u->schreibeFirmen({offen, frei}, {frei.mandant});
        schreibe(upload(offen) + QStringLiteral("/beleg.pdf"), AblaufUmgebung::pdf("offen"));
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        // Every mirror call so far was for the approved mandant, since its own count equals the
        // total.
        QCOMPARE(attrappe->abgeglichen.count(frei.mandant), attrappe->abgleiche);
        QVERIFY(modell->schlange().offene().isEmpty());
        QVERIFY(!QFileInfo::exists(upload(offen) + QStringLiteral("/.quib")));
        // Its folder is still watched (made by the start).
        QVERIFY(QFileInfo(upload(offen)).isDir());
    }

    void aenderungImUploadOrdnerStoesstAn()
    {
        const Firma frei = verbundeneFirma(QStringLiteral("Frei"));
        const Firma offen = u->firma(QStringLiteral("Nicht freigegeben"));
        u->schreibeFirmen({frei, offen}, {frei.mandant});
        Modellumgebung::richteUploadEin(frei);
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        const int bisher = attrappe->abgleiche;
        // Only the timer (hourly) and the watcher kick: also the folder of a
        // company that is not approved is watched.
        schreibe(upload(offen) + QStringLiteral("/neu/beleg.pdf"), AblaufUmgebung::pdf("neu"));
        QTRY_VERIFY(attrappe->abgleiche > bisher);
        // The new file belongs to an unapproved company, so the round it started queues nothing.
        QVERIFY(modell->schlange().offene().isEmpty());
    }

    // Without companies the root itself is watched: a file written into it starts a round, and the
    // buffered network message turning netzGestoert on shows that the round ran.
    void ohneFirmenWirdDieWurzelBeobachtet()
    {
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        // The round at start found no messages, so the flag is still off.
        QVERIFY(!modell->netzGestoert());
        // A round without companies reads the messages: a network message
        // shows that one ran.
        modell->puffer().nimm(Meldung{Fehlernummer::d3001, Fehlernummer(Fehlernummer::d3001).text(), {}});
        schreibe(modell->wurzel() + QStringLiteral("/irgendwas.pdf"), "x");
        QTRY_VERIFY(modell->netzGestoert());
    }

    void netzstoerungBleibtSolangeZeilenWarten()
    {
        // A row of a company that is not approved: rounds do not touch it.
        QDir().mkpath(u->daten());
        // The queue is opened in its own scope, so it is closed again before the model opens the
        // same file.
        qint64 id = 0;
        {
            Warteschlange schlange(u->queuedatei());
            // A row for mandant "m", which no configured company has, is created and set to
            // wartetAufNetz with D-3001.
            id = *schlange.neu(QStringLiteral("m"), u->home() + QStringLiteral("/a.pdf"), QStringLiteral("a.pdf"),
                               {5, 1}, zeit);
            schlange.setze(id, Zustand::wartetAufNetz, QStringLiteral("D-3001"), zeit + 60, 1, std::nullopt, zeit);
        }
        modell = std::make_unique<Modell>(optionen());
        modell->puffer().nimm(Meldung{Fehlernummer::d3001, Fehlernummer(Fehlernummer::d3001).text(), {}});
        modell->starte();
        QVERIFY(modell->netzGestoert());

        // A round without messages: a row still waits for the network.
        modell->stosseAn();
        arbeiteAb();
        // The buffer is empty now, yet the flag stays on, because the row still waits for the
        // network.
        QVERIFY(modell->netzGestoert());

        // The row is changed through schlange() behind the model's back; only aktualisiere lets
        // the model see that nothing waits any more, so the next round can clear the flag.
        modell->schlange().setze(id, Zustand::hochgeladen, std::nullopt, 0, 0, std::nullopt, zeit);
        modell->aktualisiere();
        modell->stosseAn();
        QTRY_VERIFY(!modell->netzGestoert());
    }

    // With laufwerk2 on, the company's inbox from Gemeinsam::eingang is a second scan source
    // besides Upload. A file named <uuid>__notiz.txt there is refused: its row keeps the full
    // inbox path as source, shows the name after the double underscore, notiz.txt, and one file
    // lands under "Nicht angenommen" in the inbox.
    void laufwerkseingangIstZweiteQuelle()
    {
        const Firma firma = verbundeneFirma();
        QJsonObject werte;
        werte.insert(QStringLiteral("firmen"), Firma::alsJson(QList<Firma>{firma}));
        werte.insert(QStringLiteral("bestaetigt"), QJsonArray{firma.mandant});
        werte.insert(QStringLiteral("laufwerk2"), true);
        u->schreibeEinstellungen(werte);
        Modellumgebung::richteUploadEin(firma);
        const std::optional<QString> eingang = Gemeinsam::eingang(firma.mandant);
        QVERIFY(eingang);
        Firma inbox = firma;
        inbox.ordner = *eingang;
        inbox.richteEin();
        const QString datei = *eingang + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QStringLiteral("__notiz.txt");
        schreibe(datei, "kein Beleg");

        modell = std::make_unique<Modell>(optionen());
        // The switch is read from the settings when the model is constructed, before any start.
        QVERIFY(modell->laufwerkAn());
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        QCOMPARE(modell->offene().size(), 1);
        QCOMPARE(modell->offene().first().quelle, datei);
        QCOMPARE(modell->offene().first().name, QStringLiteral("notiz.txt"));
        QCOMPARE(Modellumgebung::dateienUnter(*eingang + QStringLiteral("/Nicht angenommen")).size(), 1);
    }

    // With laufwerk2 on but no inbox for the company, the round creates no inbox and adds no hint;
    // only the shared "eingang" parent under Gemeinsam::container() exists.
    void laufwerkOhneEingangNurUpload()
    {
        const Firma firma = verbundeneFirma();
        QJsonObject werte;
        werte.insert(QStringLiteral("firmen"), Firma::alsJson(QList<Firma>{firma}));
        werte.insert(QStringLiteral("bestaetigt"), QJsonArray{firma.mandant});
        werte.insert(QStringLiteral("laufwerk2"), true);
        u->schreibeEinstellungen(werte);
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        // The round makes no inbox; the watcher watches their common parent.
        QVERIFY(!QFileInfo::exists(*Gemeinsam::eingang(firma.mandant)));
        QVERIFY(QFileInfo(*Gemeinsam::container() + QStringLiteral("/eingang")).isDir());
        QVERIFY(!modell->hinweis());
    }

    // An Upload folder without a kennung gets one in the first round: afterwards a Firma pointed
    // at Upload reports the mandant as its kennung.
    void uploadOrdnerOhneKennungWirdEingerichtet()
    {
        const Firma firma = verbundeneFirma();
        u->schreibeFirmen({firma}, {firma.mandant});
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        QCOMPARE(Firma({firma.mandant, firma.name, upload(firma)}).kennung(), std::optional<QString>(firma.mandant));
        // The scan found its source: no "folder missing" message.
        QVERIFY(!modell->hinweis());
    }

    void ohneTokenKeinSpiegel()
    {
        const Firma firma = u->firma(QStringLiteral("Ohne Token"));
        u->schreibeFirmen({firma}, {firma.mandant});
        modell = std::make_unique<Modell>(optionen());
        modell->starte();
        // Scanned all the same, but not mirrored.
        QTRY_VERIFY(QFileInfo::exists(upload(firma) + QStringLiteral("/.quib")));
        // The model must be idle before zero mirror calls prove anything; read earlier, the count
        // would be 0 even if a call were still on its way.
        QTRY_VERIFY(!modell->beschaeftigt());
        QCOMPARE(attrappe->abgleiche, 0);
    }

    // Storage figures come from the portal's "ich" request at most once every 600 seconds of model
    // time. Trace: the first round fetches 1234 bytes; at +600 exactly nothing is fetched; at
    // +600.001 a fetch fails with 500 and 1234 stays; at +601.001 there is no retry; at +1201.001
    // the third request brings 4321 of 8000.
    void speicherHoechstensAlleZehnMinuten()
    {
        Testportal portal;
        Testportal::Firma konto;
        // Random account id from 700000 to 1699999, with storage figures set on the portal before
        // it starts.
        konto.id = 700000 + QRandomGenerator::global()->bounded(1000000);
        konto.speicher = Testportal::Speicher{1234, 5000, QStringLiteral("knapp"), QStringLiteral("1 KB von 5 KB")};
        portal.neueFirma(konto);
        QVERIFY(portal.starte());
        const Firma firma{QString::number(*konto.id), QStringLiteral("Muster GmbH"),
                          u->home() + QStringLiteral("/Muster")};
        QVERIFY(u->speichereToken(firma.mandant, portal.tokenFuer(0)));
        u->schreibeFirmen({firma}, {firma.mandant});
        Modellumgebung::richteUploadEin(firma);

        Modell::Optionen o = optionen();
        o.basis = QUrl(portal.apiBasis());
        modell = std::make_unique<Modell>(o);
        modell->starte();
        QTRY_COMPARE(attrappe->abgleiche, 1);
        QCOMPARE(portal.anfragen(QStringLiteral("ich")).size(), 1);
        // The round fetched the figures for the mandant, and belegung keeps the portal's byte
        // count unchanged.
        QVERIFY(modell->belegung().contains(firma.mandant));
        QCOMPARE(modell->belegung().value(firma.mandant).belegtBytes, 1234);

        zeit += 600; // exactly: not yet
        modell->stosseAn();
        QTRY_COMPARE(attrappe->abgleiche, 2);
        QCOMPARE(portal.anfragen(QStringLiteral("ich")).size(), 1);

        // Now 600.001 seconds after the first fetch, past the limit.
        zeit += 0.001;
        portal.stoere(QStringLiteral("ich"), Testportal::Stoerung::antwort(500));
        modell->stosseAn();
        QTRY_COMPARE(attrappe->abgleiche, 3);
        QCOMPARE(portal.anfragen(QStringLiteral("ich")).size(), 2);
        QCOMPARE(modell->belegung().value(firma.mandant).belegtBytes, 1234); // the last figures stay

        zeit += 1; // a failed request is not repeated at once
        modell->stosseAn();
        QTRY_COMPARE(attrappe->abgleiche, 4);
        QCOMPARE(portal.anfragen(QStringLiteral("ich")).size(), 2);

        // New figures replace the first ones.
        portal.leereStoerungen();
        portal.setzeSpeicher(0, Testportal::Speicher{4321, 8000, QStringLiteral("ok"), QStringLiteral("4 KB von 8 KB")});
        // 600 seconds after the failed attempt and 1201.001 after the first fetch; since +601.001
        // fetched nothing, the failed attempt also restarts the interval.
        zeit += 600;
        modell->stosseAn();
        QTRY_COMPARE(attrappe->abgleiche, 5);
        QCOMPARE(portal.anfragen(QStringLiteral("ich")).size(), 3);
        QCOMPARE(modell->belegung().value(firma.mandant).belegtBytes, 4321);
        QCOMPARE(modell->belegung().value(firma.mandant).grenzeBytes, std::optional<qint64>(8000));
    }

    // A file that another process holds locked stays in wartetAufFertig. With nachlauf set to 1
    // ms, a second round follows with no kick from the test, the timer or the watcher.
    void rundeNachSchreibenderDateiOhneAnstoss()
    {
        const Firma firma = verbundeneFirma();
        u->schreibeFirmen({firma}, {firma.mandant});
        const QString pfad = upload(firma) + QStringLiteral("/scan.pdf");
        schreibe(pfad, AblaufUmgebung::pdf("scan"));
        // Another program still writes it: it holds the file locked.
        const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        // Nothing is moved or written in the watched folder, and the timer
        // kicks only every hour: a second round can only come from the first.
        Modellumgebung::richteUploadEin(firma);
        Modell::Optionen o = optionen();
        o.nachlauf = std::chrono::milliseconds(1);
        modell = std::make_unique<Modell>(o);
        modell->starte();
        QTRY_VERIFY(attrappe->abgleiche >= 1);
        QCOMPARE(modell->offene().size(), 1);
        QCOMPARE(modell->offene().first().zustand, Zustand::wartetAufFertig);
        const int bisher = attrappe->abgleiche;
        QTRY_VERIFY(attrappe->abgleiche > bisher);
        // The model is stopped before the descriptor is closed, so the lock is still held while
        // any round looks at the file.
        halteAn(*modell);
        ::close(fd);
    }

    // At start, work copies under daten/arbeit are removed unless a queue row still needs them.
    // The bereit row keeps m1/OFFEN, while the copies of the uploaded and refused rows and the
    // orphans in m1 and m2 go. Afterwards only m1/OFFEN and notiz are listed, fremd behind the
    // link still exists, and the refused row's kopie is cleared.
    void arbeitskopienNachAbsturzWerdenAufgeraeumt()
    {
        const QString arbeit = u->daten() + QStringLiteral("/arbeit");
        const QString m = arbeit + QStringLiteral("/m1");
        QDir().mkpath(m);
        QDir().mkpath(arbeit + QStringLiteral("/m2"));
        const QString offen = m + QStringLiteral("/OFFEN");
        const QString fertig = m + QStringLiteral("/FERTIG");
        const QString abgelehnt = m + QStringLiteral("/ABGELEHNT");
        const QString verwaist = m + QStringLiteral("/VERWAIST");
        const QString anderswo = arbeit + QStringLiteral("/m2/VERWAIST");
        for (const QString &pfad : {offen, fertig, abgelehnt, verwaist, anderswo}) {
            // Every copy is made read-only with 0444; the cleanup must remove them all the same.
            schreibe(pfad, "kopie");
            ::chmod(QFile::encodeName(pfad).constData(), 0444);
        }
        // Things that are no company's copies stay: a file beside the
        // companies' folders, and whatever a link leads to.
        QTemporaryDir draussen;
        const QString fremd = draussen.path() + QStringLiteral("/fremd");
        schreibe(fremd, "fremd");
        QVERIFY(QFile::link(draussen.path(), arbeit + QStringLiteral("/verweis")));
        schreibe(arbeit + QStringLiteral("/notiz"), "notiz");

        qint64 abgelehntId = 0;
        {
            Warteschlange schlange(u->queuedatei());
            // Creates a row for mandant m1, marks it bereit with the copy path and 64 'a'
            // characters, then moves it to the wanted state unless that is bereit.
            const auto zeileMit = [&](const QString &kopie, Zustand zustand) {
                const qint64 id = *schlange.neu(QStringLiteral("m1"), kopie + QStringLiteral(".pdf"),
                                                QStringLiteral("a.pdf"), {5, 1}, zeit);
                schlange.bereit(id, kopie, QString(64, u'a'), {5, 1}, zeit);
                if (zustand != Zustand::bereit)
                    schlange.setze(id, zustand, std::nullopt, 0, 0, std::nullopt, zeit);
                return id;
            };
            zeileMit(offen, Zustand::bereit);
            zeileMit(fertig, Zustand::hochgeladen);
            abgelehntId = zeileMit(abgelehnt, Zustand::abgelehnt);
        }

        modell = std::make_unique<Modell>(optionen());
        // Only starte clears up, so the orphan still exists right after construction.
        QVERIFY(QFileInfo::exists(verwaist)); // only the start clears up
        modell->starte();
        QCOMPARE(Modellumgebung::dateienUnter(arbeit), (QStringList{QStringLiteral("m1/OFFEN"), QStringLiteral("notiz")}));
        QVERIFY(QFileInfo::exists(fremd));
        QCOMPARE(modell->schlange().eintrag(abgelehntId)->kopie, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(ModellRundeTest)
#include "ModellRundeTest.moc"
