/*
 * Tests the model's per-company drives against the drive program named by QUIB_FALSCHES_LAUFWERK,
 * and the login item. The test builds its own Laufwerke over the same Orte as the model, so it
 * sees the same registrations and can ask whether a drive runs. The drive program appends the
 * commands it receives to a protocol file. init sets up a short temporary folder whose "run"
 * folder becomes XDG_RUNTIME_DIR, and picks random mandants. baue stores the settings and builds
 * the model. cleanup kills every process whose command line contains that temporary path.
 */
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"

#include "hilfen/Adressfaenger.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Warte.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

QString zufallsmandant()
{
    // bounded(90000000) yields 0 to 89999999, so mandants fall between 800000000 and 889999999.
    // Being random, they keep runs apart in a shared keyring.
    return QString::number(800000000 + QRandomGenerator::global()->bounded(90000000));
}

} // namespace

// The companies' drives against the stand-in drive program, and the login
// item, through the model.
class ModellLaufwerkeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<QTemporaryDir> ort;
    std::unique_ptr<Modell> modell;
    Adressfaenger oeffner{{QStringLiteral("file")}};
    Firma a;
    Firma b;

    Laufwerke::Orte orte() const
    {
        // The drives' targets go under "quib Laufwerk" in the temporary folder, and their sockets
        // go under "run".
        return {u->daten(), ort->filePath(QStringLiteral("quib Laufwerk")), ort->filePath(QStringLiteral("run")),
                QStringLiteral(QUIB_FALSCHES_LAUFWERK)};
    }

    // The drive switch and the companies are stored before the model is built, and the Orte are
    // set on it right after.
    void baue(bool laufwerk, const QList<Firma> &firmen)
    {
        QJsonObject werte;
        werte.insert(QStringLiteral("firmen"), Firma::alsJson(firmen));
        werte.insert(Einstellungsschluessel::laufwerk, laufwerk);
        u->schreibeEinstellungen(werte);
        modell = std::make_unique<Modell>();
        modell->setzeLaufwerksorte(orte());
    }

    Laufwerke laufwerke() const { return Laufwerke(orte()); }

    QStringList registriert() const
    {
        QStringList mandanten;
        // Registered mandants come back in registration order; a failed listing counts as none.
        for (const Laufwerke::Domaene &d : laufwerke().alle().value_or(QList<Laufwerke::Domaene>()))
            mandanten.append(d.mandant);
        return mandanten;
    }

    // The commands the stand-in drives received, in order.
    QStringList befehle() const
    {
        QFile f(ort->filePath(QStringLiteral("protokoll")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // If the program never wrote a protocol, no command was received, and the list is empty.
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    bool laeuft(const QString &mandant) const
    {
        Laufwerke l = laufwerke();
        return warte(l.istAn(mandant));
    }

private slots:


    void init()
    {
        u = std::make_unique<Modellumgebung>();
        // A short path: the sockets' names have a length limit.
        ort = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qlw-XXXXXX"));
        QVERIFY(ort->isValid());
        const QString run = ort->filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        // "run" is limited to its owner.
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The drive processes are started detached and inherit these.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qputenv("FALSCHES_LAUFWERK_PROTOKOLL", QFile::encodeName(ort->filePath(QStringLiteral("protokoll"))));
        // FALSCHES_LAUFWERK stays unset unless a test makes the drives silent.
        qunsetenv("FALSCHES_LAUFWERK");
        a = u->firma(QStringLiteral("Alpha GmbH"));
        a.mandant = zufallsmandant();
        b = u->firma(QStringLiteral("Beta KG"));
        b.mandant = zufallsmandant();
        oeffner.adressen.clear();
    }

    void cleanup()
    {
        if (modell)
            halteAn(*modell);
        modell.reset();
        // No stand-in outlives its test, also a silent one.
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), ort->path() + u'/'});
        ort.reset();
        u.reset();
    }

    void nurVerbundeneFirmenBekommenEinLaufwerk()
    {
        // Only Alpha has a token, so only Alpha may be registered and running.
        QVERIFY2(u->speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        baue(true, {a, b});
        warte(modell->richteLaufwerkeEin());
        QCOMPARE(registriert(), QStringList{a.mandant});
        QVERIFY(laeuft(a.mandant));
        QVERIFY(modell->laufwerkAus().isEmpty());
    }

    void neueVerbindungBekommtLaufwerk()
    {
        QVERIFY2(u->speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        QVERIFY(u->speichereToken(b.mandant, QStringLiteral("token-b")));
        baue(true, {a, b});
        warte(modell->richteLaufwerkeEin());
        QCOMPARE(registriert(), (QStringList{a.mandant, b.mandant}));
        // Beta's entry is second, and its target is the drive root plus the company name.
        const QList<Laufwerke::Domaene> alle = *laufwerke().alle();
        QCOMPARE(alle.at(1).name, b.name);
        QCOMPARE(alle.at(1).ziel, ort->filePath(QStringLiteral("quib Laufwerk/Beta KG")));
        QVERIFY(laeuft(b.mandant));
    }

    void ausgeschaltetEntferntAlle()
    {
        QVERIFY2(u->speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        QVERIFY(u->speichereToken(b.mandant, QStringLiteral("token-b")));
        baue(true, {a, b});
        warte(modell->richteLaufwerkeEin());
        // One more drive, of a company the settings no longer know.
        Laufwerke l = laufwerke();
        const QString fremd = zufallsmandant();
        QVERIFY(warte(l.fuegeHinzu(fremd, QStringLiteral("Alt"))));
        QCOMPARE(registriert().size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(laeuft(fremd), 10000);

        // Turning the drives off removes all three registrations, including the one for a company
        // the settings do not list. It stops their processes, leaves laufwerkAus empty and stores
        // false.
        modell->setzeLaufwerk(false);
        QTRY_COMPARE_WITH_TIMEOUT(registriert(), QStringList(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!modell->beschaeftigt(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!laeuft(a.mandant), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!laeuft(fremd), 10000);
        QVERIFY(modell->laufwerkAus().isEmpty());
        QCOMPARE(modell->speicher().wahrheitswert(Einstellungsschluessel::laufwerk), std::optional<bool>(false));
    }

    void unbekannteFirmaVerliertIhrLaufwerk()
    {
        QVERIFY2(u->speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        baue(true, {a});
        Laufwerke l = laufwerke();
        const QString fremd = zufallsmandant();
        QVERIFY(warte(l.fuegeHinzu(fremd, QStringLiteral("Alt"))));
        // Setting up the drives drops a registration whose mandant no company has.
        warte(modell->richteLaufwerkeEin());
        QCOMPARE(registriert(), QStringList{a.mandant});
    }

    // A registered drive that does not run shows in laufwerkAus until
    // "Einschalten" starts it; one that never answers stays there, and
    // nothing waits for it beyond its time-out.
    void ausgeschalteteLaufwerke()
    {
        QVERIFY2(u->speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        baue(true, {a});
        Laufwerke l = laufwerke();
        // Registered, but its process is gone.
        QVERIFY(warte(l.fuegeHinzu(a.mandant, a.name)));
        // Killing the processes leaves Alpha registered but not running.
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), ort->path() + u'/'});
        QTRY_VERIFY_WITH_TIMEOUT(!laeuft(a.mandant), 10000);

        QSignalSpy geaendert(modell.get(), &Modell::laufwerkAusGeaendert);
        // Opening a drive that is not running gives the "noch nicht bereit" hint and opens no
        // folder.
        warte(modell->oeffneLaufwerk(a));
        QCOMPARE(modell->hinweis(), std::optional<QString>(QStringLiteral(
                                        "Das Laufwerk ist noch nicht bereit. Schalte es in den Einstellungen ein.")));
        QVERIFY(oeffner.adressen.isEmpty());

        qputenv("FALSCHES_LAUFWERK", "stumm");
        // With "stumm" the started drive never answers, so switching on leaves Alpha in
        // laufwerkAus and fires the change signal once.
        warte(modell->schalteLaufwerkeEin());
        QCOMPARE(modell->laufwerkAus(), QStringList{a.name});
        QCOMPARE(geaendert.size(), 1);

        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), ort->path() + u'/'});
        // After the silent process is killed and the variable cleared, switching on starts a drive
        // that answers. The list empties, and the signal fires a second time.
        qunsetenv("FALSCHES_LAUFWERK");
        warte(modell->schalteLaufwerkeEin());
        QVERIFY(modell->laufwerkAus().isEmpty());
        QCOMPARE(geaendert.size(), 2);

        warte(modell->oeffneLaufwerk(a));
        // A running drive opens its target folder.
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(laufwerke().alle()->first().ziel)});
    }

    // After each round with the drive on, every drive hears that the filing
    // may have changed.
    void rundeMeldetLaufwerke()
    {
        QVERIFY2(u->speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        baue(true, {a});
        warte(modell->richteLaufwerkeEin());
        QTRY_VERIFY_WITH_TIMEOUT(laeuft(a.mandant), 10000);
        // "melde" must be missing before starte, so its later arrival can only come from a round.
        QVERIFY(!befehle().contains(QStringLiteral("melde")));
        modell->starte();
        // A generous bound: under a fully loaded CI the first round can take
        // tens of seconds; a passing run ends as soon as "melde" arrives.
        QTRY_VERIFY_WITH_TIMEOUT(befehle().contains(QStringLiteral("melde")), 90000);
    }

    void autostart_data()
    {
        QTest::addColumn<bool>("an");
        QTest::addColumn<bool>("verweigert");
        // Each requested state is tried with a writable autostart folder and with one that cannot
        // be written.
        QTest::newRow("an") << true << false;
        QTest::newRow("aus") << false << false;
        QTest::newRow("an, verweigert") << true << true;
        QTest::newRow("aus, verweigert") << false << true;
    }

    void autostart()
    {
        QFETCH(bool, an);
        QFETCH(bool, verweigert);
        baue(false, {});
        // The autostart folder sits beside the configuration folder, and the entry inside it is
        // quib.desktop.
        const QString ordner = u->konfiguration() + QStringLiteral("/../autostart");
        const QString eintrag = QDir::cleanPath(ordner + QStringLiteral("/quib.desktop"));
        if (verweigert) {
            // The folder is a file: nothing can go in.
            QFile datei(ordner);
            QVERIFY(datei.open(QIODevice::WriteOnly));
        } else if (!an) {
            // For the "aus" row the entry is created first, with no message returned, so turning
            // it off is seen to remove it.
            QVERIFY(!modell->setzeAutostart(true));
            QVERIFY(QFileInfo(eintrag).isFile());
        }
        // The spy is made after the setup call, so only the call under test counts. It fires
        // exactly once, even when the entry cannot be written.
        QSignalSpy geaendert(modell.get(), &Modell::einstellungenGeaendert);

        const std::optional<QString> meldung = modell->setzeAutostart(an);

        if (an && verweigert)
            QCOMPARE(meldung, std::optional<QString>(QStringLiteral(
                                  "Der Autostart ließ sich nicht einrichten. Prüfe den Ordner „~/.config/autostart“ "
                                  "und versuche es noch einmal.")));
        else
            QCOMPARE(meldung, std::nullopt);
        QCOMPARE(QFileInfo(eintrag).isFile(), an && !verweigert);
        // The requested value is stored even when writing the entry fails.
        QCOMPARE(modell->speicher().wahrheitswert(Einstellungsschluessel::autostart), std::optional<bool>(an));
        QCOMPARE(geaendert.size(), 1);
    }
};

QTEST_MAIN(ModellLaufwerkeTest)
#include "ModellLaufwerkeTest.moc"
