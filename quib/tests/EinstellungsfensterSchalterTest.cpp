#include "Fenster/Einstellungsfenster.h"
#include "Fenster/Textzeile.h"
#include "Marke/Knopf.h"
#include "Marke/Schalter.h"
#include "Modell/Autostart.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Laufwerke.h"
#include "Modell/Modell.h"
#include "Programm/Fensterregister.h"

#include "hilfen/Einstellungshilfen.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Warte.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

const QString autostartAbgelehnt = QStringLiteral(
    "Der Autostart ließ sich nicht einrichten. Prüfe den Ordner „~/.config/autostart“ und versuche es noch einmal.");

} // namespace

// The settings window's switches against a real model on temporary folders:
// the login item as the autostart entry has it, the task bar, the drive and
// its warning row.
class EinstellungsfensterSchalterTest : public QObject {
    Q_OBJECT

private:
    Einstellungsaufzeichnung aufzeichnung;

private slots:
    void init() { aufzeichnung = {}; }

    // The login switch shows whether the autostart entry is there, not the
    // stored choice; when the entry cannot be written it falls back to off
    // and the model's text shows until a change succeeds.
    void autostart()
    {
        Modellumgebung u;
        QJsonObject werte;
        werte.insert(Einstellungsschluessel::autostart, true);
        u.schreibeEinstellungen(werte);
        Modell modell;
        const QString ordner = QDir::cleanPath(u.konfiguration() + QStringLiteral("/../autostart"));
        const QString eintrag = ordner + QStringLiteral("/quib.desktop");
        // The folder is a file: nothing can go in.
        {
            QFile sperre(ordner);
            QVERIFY(sperre.open(QIODevice::WriteOnly));
        }
        Fensterregister register_;
        Einstellungsfenster *fenster = aufzeichnung.oeffne(register_, modell);
        QVERIFY(fenster);
        QWidget *rahmen = register_.fenster(QStringLiteral("einstellungen"));
        const int hoeheVorher = rahmen->height();
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("autostart"));
        auto *meldung = teil<Textzeile>(*fenster, QStringLiteral("meldung"));
        QVERIFY(!schalter->isChecked());

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(!schalter->isChecked());
        QCOMPARE(fenster->meldung(), std::optional<QString>(autostartAbgelehnt));
        QVERIFY(meldung->isVisible());
        QCOMPARE(meldung->text(), autostartAbgelehnt);
        QCOMPARE(modell.speicher().wahrheitswert(Einstellungsschluessel::autostart), std::optional<bool>(true));
        // The text is longer than the window is wide: it wraps, whole, and
        // the window grows downwards for it, not sideways.
        QTRY_VERIFY(rahmen->height() > hoeheVorher);
        QCOMPARE(rahmen->width(), 600);
        QVERIFY(meldung->height() >= 2 * QFontMetrics(meldung->font()).height());
        QVERIFY(meldung->height() >= meldung->heightForWidth(meldung->width()));
        QVERIFY(meldung->geometry().bottom() < teil<QWidget>(*fenster, QStringLiteral("fuss"))->geometry().top());

        QVERIFY(QFile::remove(ordner));
        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(schalter->isChecked());
        QVERIFY(QFileInfo(eintrag).isFile());
        QCOMPARE(fenster->meldung(), std::nullopt);
        QVERIFY(!meldung->isVisible());
        QTRY_COMPARE(rahmen->height(), hoeheVorher);

        // The entry removed behind quib's back: the switch follows it the
        // next time it looks.
        QVERIFY(QFile::remove(eintrag));
        emit modell.einstellungenGeaendert();
        QVERIFY(!schalter->isChecked());
        QVERIFY(Autostart(ordner, QStringLiteral("/bin/quib")).setze(true));
        rahmen->hide();
        rahmen->show();
        QVERIFY(schalter->isChecked());

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(!schalter->isChecked());
        QVERIFY(!QFileInfo::exists(eintrag));
        QCOMPARE(fenster->meldung(), std::nullopt);
        halteAn(modell);
    }

    void taskleiste_data()
    {
        QTest::addColumn<QJsonValue>("gespeichert");
        QTest::addColumn<bool>("vorher");
        QTest::newRow("nicht gesetzt") << QJsonValue() << true;
        QTest::newRow("aus") << QJsonValue(false) << false;
        QTest::newRow("kein Wahrheitswert") << QJsonValue(QStringLiteral("nein")) << true;
    }

    // The task-bar switch writes "dock", applies it through the shell and
    // tells every view.
    void taskleiste()
    {
        QFETCH(QJsonValue, gespeichert);
        QFETCH(bool, vorher);
        Modellumgebung u;
        QJsonObject werte;
        if (!gespeichert.isUndefined() && !gespeichert.isNull())
            werte.insert(Einstellungsschluessel::dock, gespeichert);
        u.schreibeEinstellungen(werte);
        Modell modell;
        auto fenster = aufzeichnung.zeige(modell);
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("taskleiste"));
        QCOMPARE(schalter->isChecked(), vorher);

        QSignalSpy geaendert(&modell, &Modell::einstellungenGeaendert);
        QTest::mouseClick(schalter, Qt::LeftButton);
        QCOMPARE(schalter->isChecked(), !vorher);
        QCOMPARE(modell.speicher().wahrheitswert(Einstellungsschluessel::dock), std::optional<bool>(!vorher));
        QCOMPARE(modell.imDock(), !vorher);
        QCOMPARE(aufzeichnung.taskleisten, QList<bool>{!vorher});
        QCOMPARE(geaendert.size(), 1);
        // Written to the file, so the next start applies it.
        Einstellungen neu(u.einstellungsdatei());
        QCOMPARE(neu.wahrheitswert(Einstellungsschluessel::dock), std::optional<bool>(!vorher));

        QTest::mouseClick(schalter, Qt::LeftButton);
        QCOMPARE(schalter->isChecked(), vorher);
        QCOMPARE(aufzeichnung.taskleisten, (QList<bool>{!vorher, vorher}));
        halteAn(modell);
    }

    // The drive switch stores the choice through the model and follows the
    // model when it changes elsewhere.
    void laufwerk()
    {
        Modellumgebung u;
        QTemporaryDir ort(QStringLiteral("/tmp/qew-XXXXXX"));
        QVERIFY(ort.isValid());
        Modell modell;
        modell.setzeLaufwerksorte(ortOhneProgramm(ort));
        auto fenster = aufzeichnung.zeige(modell);
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("laufwerk"));
        QVERIFY(!schalter->isChecked());

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(schalter->isChecked());
        QVERIFY(modell.laufwerkAn());
        QCOMPARE(modell.speicher().wahrheitswert(Einstellungsschluessel::laufwerk), std::optional<bool>(true));

        modell.setzeLaufwerk(false);
        QVERIFY(!schalter->isChecked());
        halteAn(modell);
    }

    // While a drive is not mounted the warning row stands under the drive
    // switch; "Einschalten" starts it and the row goes.
    void laufwerkWarnung()
    {
        Modellumgebung u;
        QTemporaryDir ort(QStringLiteral("/tmp/qew-XXXXXX"));
        QVERIFY(ort.isValid());
        const QString run = ort.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The stand-in drive finds its socket folder here.
        const QByteArray laufzeitVorher = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qputenv("FALSCHES_LAUFWERK_PROTOKOLL", QFile::encodeName(ort.filePath(QStringLiteral("protokoll"))));
        qunsetenv("FALSCHES_LAUFWERK");
        const Firma firma = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({firma}, {});
        Modell modell;
        auto fenster = aufzeichnung.zeige(modell);
        auto *warnung = teil<QWidget>(*fenster, QStringLiteral("laufwerkWarnung"));
        QVERIFY(!warnung->isVisible());

        QVERIFY(haengeNichtEin(modell, ort, firma));
        QVERIFY(warnung->isVisible());
        QCOMPARE(texteIn(*warnung), QStringList({QStringLiteral("Das Laufwerk ist noch nicht eingehängt."),
                                                 QStringLiteral("[Einschalten]")}));
        // Right under the drive switch.
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("laufwerk"));
        QCOMPARE(warnung->geometry().top(), schalter->parentWidget()->geometry().bottom() + 1);

        Laufwerke::Orte echt = ortOhneProgramm(ort);
        echt.programm = QStringLiteral(QUIB_FALSCHES_LAUFWERK);
        modell.setzeLaufwerksorte(echt);
        QTest::mouseClick(teil<Knopf>(*warnung, QStringLiteral("einschalten")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(modell.laufwerkAus().isEmpty(), 20000);
        QVERIFY(!warnung->isVisible());
        halteAn(modell);

        // The stand-in ends on "stopp".
        Laufwerke laufwerke(echt);
        QVERIFY(warte(laufwerke.entferne(firma.mandant)));
        qputenv("XDG_RUNTIME_DIR", laufzeitVorher);
    }
};

QTEST_MAIN(EinstellungsfensterSchalterTest)
#include "EinstellungsfensterSchalterTest.moc"
