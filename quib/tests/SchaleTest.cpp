#include "Modell/Modell.h"
#include "Programm/Schale.h"

#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Modellumgebung.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;
using namespace quib::test;

// The program's frame around the model: the start task once the event loop
// turns, the first window, and requests handed over before and after it.
class SchaleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<QTemporaryDir> laufzeit;
    std::unique_ptr<Einzelinstanz> instanz;

private slots:
    void init()
    {
        u = std::make_unique<Modellumgebung>();
        laufzeit = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qsch-XXXXXX"));
        QVERIFY(laufzeit->isValid());
        instanz = std::make_unique<Einzelinstanz>(laufzeit->filePath(QStringLiteral("quib")));
        QVERIFY(instanz->werdeErste());
    }

    void cleanup()
    {
        instanz.reset();
        laufzeit.reset();
        u.reset();
    }

    void ersteFenster_data()
    {
        QTest::addColumn<bool>("mitFirma");
        QTest::addColumn<QString>("fenster");
        QTest::newRow("ohne Firma") << false << "verbinden";
        QTest::newRow("mit Firma") << true << "warteschlange";
    }

    void ersteFenster()
    {
        QFETCH(bool, mitFirma);
        QFETCH(QString, fenster);
        const Firma firma = u->firma(QStringLiteral("Muster GmbH"));
        u->schreibeFirmen(mitFirma ? QList<Firma>{firma} : QList<Firma>{}, {});
        Modell modell;
        Schale schale(modell, *instanz);
        schale.planeStart();
        // Nothing before the event loop turns.
        QVERIFY(!schale.gestartet());
        QTRY_VERIFY(schale.gestartet());
        QVERIFY(schale.fenster().fenster(fenster));
        QVERIFY(schale.fenster().fenster(fenster)->isVisible());
        QCOMPARE(QFileInfo(instanz->socketpfad()).exists(), true);
        // Once only.
        schale.starte();
        halteAn(modell);
    }

    // Files handed over before the start wait for it; a callback before the
    // start has no connect to fit and is dropped.
    void vorDemStart()
    {
        const Firma firma = u->firma(QStringLiteral("Muster GmbH"));
        firma.richteEin();
        u->schreibeFirmen({firma}, {firma.mandant});
        const QString datei = u->home() + QStringLiteral("/Beleg.pdf");
        {
            QFile f(datei);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(AblaufUmgebung::pdf("vorher"));
        }
        Modell modell;
        Schale schale(modell, *instanz);
        schale.bearbeite({Einzelinstanz::Auftrag::Art::adresse, {QStringLiteral("quib://verbinden?code=a&state=b")}});
        schale.bearbeite({Einzelinstanz::Auftrag::Art::senden, {datei}});
        QCOMPARE(modell.hinweis(), std::nullopt);
        QVERIFY(!QFile::exists(firma.ordner + QStringLiteral("/Upload/Beleg.pdf")));

        schale.planeStart();
        QTRY_VERIFY(schale.gestartet());
        QCOMPARE(modell.hinweis(), std::optional<QString>(QStringLiteral("1 Datei an Muster GmbH übergeben.")));
        QVERIFY(QFile::exists(firma.ordner + QStringLiteral("/Upload/Beleg.pdf")));
        halteAn(modell);
    }
};

QTEST_MAIN(SchaleTest)
#include "SchaleTest.moc"
