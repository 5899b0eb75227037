#include "Fenster/Ablagezone.h"
#include "Fenster/Schlangenfenster.h"
#include "Fenster/Verlaufskarte.h"
#include "Marke/Logo.h"
#include "Marke/Marke.h"
#include "Modell/Modell.h"

#include "hilfen/Artefakt.h"
#include "hilfen/Modellumgebung.h"

#include "upload/Warteschlange.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

#include <ctime>

using namespace quib;
using namespace quib::test;

namespace {

constexpr double jetzt = 1'765'000'000.0;

Fensteraktionen aktionen()
{
    return {[](const QString &) {}, [] {}, [](bool) {}};
}

} // namespace

// The queue window in its main states, light and dark, saved under
// build/artefakte/ for review.
class SchlangenfensterBilderTest : public QObject {
    Q_OBJECT

private:
    static bool zeige(Schlangenfenster &fenster)
    {
        fenster.resize(640, 520);
        fenster.show();
        return QTest::qWaitForWindowExposed(&fenster);
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        deutsch();
        Marke::registriereSchrift();
        QApplication::setWindowIcon(Logo::programmsymbol());
    }

    void cleanupTestCase() { setzeSchema(false); }

    void bilder_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    void bilder()
    {
        QFETCH(bool, dunkel);
        QVERIFY(setzeSchema(dunkel));
        const QString schema = dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell");

        {
            Modellumgebung u;
            Modell modell;
            Schlangenfenster fenster(modell, aktionen());
            QVERIFY(zeige(fenster));
            QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-leer-") + schema));
            halteAn(modell);
        }

        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Müller & Söhne Handwerksbetrieb GmbH"));
        u.schreibeFirmen({a}, {a.mandant});
        Modell modell;
        const auto zeile = [&](const QString &name, Zustand zustand, std::optional<QString> fehler, double zeit) {
            const std::optional<qint64> id =
                modell.schlange().neu(a.mandant, QStringLiteral("/nirgends/") + name, name, {100, 1}, zeit);
            QVERIFY(id);
            modell.schlange().setze(*id, zustand, fehler, 0, 0, std::nullopt, zeit);
        };
        zeile(QStringLiteral("Rechnung Baumarkt 2025-11.pdf"), Zustand::hochgeladen, std::nullopt, jetzt - 7200);
        zeile(QStringLiteral("Quittung Tankstelle.jpg"), Zustand::abgelehnt,
              QStringLiteral("Die Datei ist kein lesbarer Beleg: Der Inhalt konnte nicht erkannt werden. Bitte "
                             "lade eine Rechnung als PDF oder Foto hoch, auf der Betrag und Datum zu sehen sind."),
              jetzt - 3600);
        zeile(QStringLiteral("Bewirtung Dezember.heic"), Zustand::wartetAufNetz, QStringLiteral("D-3001"), jetzt - 60);
        zeile(QStringLiteral("Sehr langer Name ") + QString(270, u'x') + QStringLiteral(" Ende.pdf"),
              Zustand::hochgeladen, std::nullopt, jetzt - 30);
        zeile(QStringLiteral("e-rechnung.xml"), Zustand::dublette, std::nullopt, jetzt - 10000);
        Schlangenfenster fenster(modell, aktionen());
        fenster.verlauf().setzeAnsicht(1);
        QVERIFY(zeige(fenster));
        QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-zuletzt-") + schema));

        auto *ablage = fenster.findChild<Ablagezone *>(QStringLiteral("ablage"));
        QMimeData daten;
        daten.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/beleg.pdf"))});
        QDragEnterEvent hinein(QPoint(10, 10), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ablage, &hinein);
        QTRY_COMPARE(ablage->anteil(), 1.0);
        QVERIFY(speichereBild(fenster, QStringLiteral("Schlangenfenster-ablage-") + schema));
        halteAn(modell);
    }
};

QTEST_MAIN(SchlangenfensterBilderTest)
#include "SchlangenfensterBilderTest.moc"
