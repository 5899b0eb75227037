#include "Modell/Modell.h"
#include "Programm/Schale.h"

#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Modellumgebung.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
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

    // With a tray from the start the icon shows at once and the windows keep
    // out of the task bar as the user chose; the tray going away brings
    // them back there.
    void leisteBeimStart()
    {
        u->schreibeEinstellungen(QJsonObject{{QStringLiteral("dock"), false}});
        Modell modell;
        bool da = true;
        Schale schale(modell, *instanz, [&da] { return da; });
        schale.starte();
        QVERIFY(schale.symbol()->leiste().isVisible());
        QWidget *fenster = schale.fenster().fenster(QStringLiteral("verbinden"));
        QVERIFY(fenster);
        QCOMPARE(fenster->windowType(), Qt::Tool);

        da = false;
        schale.leiste().planePruefung();
        QTRY_VERIFY(!schale.leiste().da());
        QVERIFY(fenster->windowType() != Qt::Tool);
        QVERIFY(fenster->isVisible());
        // A window opened now goes into the task bar as well.
        fenster->close();
        QVERIFY(schale.fenster().oeffne(QStringLiteral("einstellungen")));
        QVERIFY(schale.fenster().fenster(QStringLiteral("einstellungen"))->windowType() != Qt::Tool);
        halteAn(modell);
    }

    // A tray that is missing at the start, comes, and goes again: the icon is
    // there all along for it; while there is no tray the windows stay in the
    // task bar even when the user keeps them out of it.
    void leisteKommtUndGeht_data()
    {
        QTest::addColumn<bool>("imDock");
        QTest::newRow("aus der Taskleiste") << false;
        QTest::newRow("in der Taskleiste") << true;
    }

    void leisteKommtUndGeht()
    {
        QFETCH(bool, imDock);
        u->schreibeEinstellungen(QJsonObject{{QStringLiteral("dock"), imDock}});
        Modell modell;
        bool da = false;
        Schale schale(modell, *instanz, [&da] { return da; });
        schale.starte();
        QVERIFY(schale.symbol());
        QVERIFY(!schale.symbol()->leiste().isVisible());
        QWidget *fenster = schale.fenster().fenster(QStringLiteral("verbinden"));
        QVERIFY(fenster);
        QVERIFY(fenster->windowType() != Qt::Tool);

        da = true;
        schale.leiste().planePruefung();
        QTRY_VERIFY(schale.leiste().da());
        QCOMPARE(fenster->windowType() == Qt::Tool, !imDock);
        QVERIFY(fenster->isVisible());
        QVERIFY(schale.symbol()->leiste().isVisible());

        da = false;
        schale.leiste().planePruefung();
        QTRY_VERIFY(!schale.leiste().da());
        QVERIFY(fenster->windowType() != Qt::Tool);
        QVERIFY(fenster->isVisible());
        QVERIFY(schale.symbol()->leiste().isVisible());
        // The setting itself is the user's and stays.
        QCOMPARE(modell.imDock(), imDock);
        halteAn(modell);
    }
};

QTEST_MAIN(SchaleTest)
#include "SchaleTest.moc"
