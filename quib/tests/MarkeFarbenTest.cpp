#include "Marke/Erscheinung.h"
#include "Marke/Marke.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QThread>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>

using namespace quib;

namespace {

// Stands in for the desktop portal's settings interface on the session bus.
// It lives in a thread of its own, so a blocking call from the test's thread
// is answered.
class FalschesPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<uint> farbschema{0};
    std::atomic<int> gelesen{0};

public slots:
    QDBusVariant Read(const QString &bereich, const QString &schluessel)
    {
        ++gelesen;
        if (bereich != QLatin1String("org.freedesktop.appearance")
            || schluessel != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("unbekannt"));
            return {};
        }
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(farbschema.load()))));
    }

signals:
    void SettingChanged(const QString &bereich, const QString &schluessel, const QDBusVariant &wert);
};

// The portal on its own connection and thread, under a bus name of its own
// so that tests running beside this one never meet it. Each stand-in gets a
// name no earlier one had: the bus reports the release of the previous
// owner's name late, and Qt, watching the name again by then, would take that
// report as the new owner leaving and drop every signal the new one sends.
class Portalumgebung {
public:
    Portalumgebung()
        : name_(QStringLiteral("marke-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(naechste_)),
          dienst_(QStringLiteral("org.quib.test.Portal%1_%2").arg(QCoreApplication::applicationPid()).arg(naechste_++)),
          verbindung_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_))
    {
        faden_.start();
        portal_->moveToThread(&faden_);
        // Registered from the portal's thread: the bus keeps a helper object
        // beside it that must live there too.
        QMetaObject::invokeMethod(portal_.get(), [this] {
            verbindung_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal_.get(),
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            bereit_ = verbindung_.registerService(dienst_);
        }, Qt::BlockingQueuedConnection);
    }

    ~Portalumgebung()
    {
        // Back to this thread before it is deleted here, so its last signal
        // is sent from the thread it belongs to.
        QThread *hier = QThread::currentThread();
        QMetaObject::invokeMethod(portal_.get(), [this, hier] {
            verbindung_.unregisterService(dienst_);
            verbindung_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            portal_->moveToThread(hier);
        }, Qt::BlockingQueuedConnection);
        faden_.quit();
        faden_.wait();
        QDBusConnection::disconnectFromBus(name_);
    }

    bool bereit() const { return bereit_; }
    QString dienst() const { return dienst_; }
    FalschesPortal &portal() { return *portal_; }

    void meldeAenderung(const QString &schluessel, uint wert)
    {
        FalschesPortal *p = portal_.get();
        QMetaObject::invokeMethod(p, [p, schluessel, wert] {
            emit p->SettingChanged(QStringLiteral("org.freedesktop.appearance"), schluessel,
                                   QDBusVariant(QVariant::fromValue(wert)));
        }, Qt::BlockingQueuedConnection);
    }

private:
    static inline int naechste_ = 0;
    QString name_;
    QString dienst_;
    QDBusConnection verbindung_;
    QThread faden_;
    std::unique_ptr<FalschesPortal> portal_ = std::make_unique<FalschesPortal>();
    bool bereit_ = false;
};

QPalette palette(bool dunkel)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dunkel ? QColor(0x24, 0x24, 0x28) : QColor(0xEF, 0xEF, 0xEF));
    return p;
}

} // namespace

class MarkeFarbenTest : public QObject {
    Q_OBJECT

private:
    QPalette urspruenglich_;

    static bool busDa() { return QDBusConnection::sessionBus().isConnected(); }

private slots:
    void initTestCase() { urspruenglich_ = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(urspruenglich_); }

    void tabelle_data()
    {
        QTest::addColumn<int>("farbe");
        QTest::addColumn<QString>("hell");
        QTest::addColumn<double>("hellAlpha");
        QTest::addColumn<QString>("dunkel");
        QTest::addColumn<double>("dunkelAlpha");
        auto zeile = [](const char *name, Marke::Farbe f, const char *h, double ha, const char *d, double da) {
            QTest::newRow(name) << static_cast<int>(f) << QString::fromLatin1(h) << ha
                                << QString::fromLatin1(d) << da;
        };
        using F = Marke::Farbe;
        zeile("grund", F::grund, "#F8F9FB", 1, "#0F1218", 1);
        zeile("flaeche", F::flaeche, "#FFFFFF", 1, "#171B23", 1);
        zeile("flaecheHover", F::flaecheHover, "#F0F3F9", 1, "#1E2330", 1);
        zeile("text", F::text, "#151820", 0.95, "#FFFFFF", 0.94);
        zeile("textZwei", F::textZwei, "#151820", 0.70, "#FFFFFF", 0.70);
        zeile("textGedaempft", F::textGedaempft, "#151820", 0.50, "#FFFFFF", 0.50);
        zeile("rand", F::rand, "#151820", 0.10, "#FFFFFF", 0.10);
        zeile("randFein", F::randFein, "#151820", 0.06, "#FFFFFF", 0.06);
        zeile("blau", F::blau, "#245BFF", 1, "#245BFF", 1);
        zeile("blauHell", F::blauHell, "#245BFF", 0.08, "#245BFF", 0.18);
        zeile("mint", F::mint, "#72E6C0", 1, "#72E6C0", 1);
        zeile("graphit", F::graphit, "#151820", 1, "#151820", 1);
        zeile("warnung", F::warnung, "#9A5B00", 1, "#FBBF24", 1);
        zeile("fehler", F::fehler, "#B42318", 1, "#F87171", 1);
        zeile("warnungFlaeche", F::warnungFlaeche, "#F59E0B", 0.12, "#F59E0B", 0.16);
        zeile("fehlerFlaeche", F::fehlerFlaeche, "#EF4444", 0.10, "#EF4444", 0.16);
    }

    void tabelle()
    {
        QFETCH(int, farbe);
        QFETCH(QString, hell);
        QFETCH(double, hellAlpha);
        QFETCH(QString, dunkel);
        QFETCH(double, dunkelAlpha);
        const auto f = static_cast<Marke::Farbe>(farbe);

        const QColor h = Marke::farbwert(f, Marke::Schema::hell);
        QCOMPARE(h.name(QColor::HexRgb).toUpper(), hell);
        QVERIFY2(qAbs(h.alphaF() - hellAlpha) < 1e-4, qPrintable(QString::number(h.alphaF())));
        const QColor d = Marke::farbwert(f, Marke::Schema::dunkel);
        QCOMPARE(d.name(QColor::HexRgb).toUpper(), dunkel);
        QVERIFY2(qAbs(d.alphaF() - dunkelAlpha) < 1e-4, qPrintable(QString::number(d.alphaF())));

        // The named accessors give the same values.
        using Zugriff = QColor (*)(Marke::Schema);
        const std::array<Zugriff, 16> namen{
            Marke::grund, Marke::flaeche, Marke::flaecheHover, Marke::text,
            Marke::textZwei, Marke::textGedaempft, Marke::rand, Marke::randFein,
            Marke::blau, Marke::blauHell, Marke::mint, Marke::graphit,
            Marke::warnung, Marke::fehler, Marke::warnungFlaeche, Marke::fehlerFlaeche};
        QCOMPARE(namen.at(static_cast<std::size_t>(farbe))(Marke::Schema::hell), h);
        QCOMPARE(namen.at(static_cast<std::size_t>(farbe))(Marke::Schema::dunkel), d);
    }

    // First of the tests on the bus: a change must reach even the first
    // Erscheinung of the process, before anything else has used the bus.
    void portalWechselt()
    {
        if (!busDa())
            QSKIP("needs a session bus (scripts/test starts one)");
        QApplication::setPalette(palette(false));
        Portalumgebung umgebung;
        QVERIFY(umgebung.bereit());
        umgebung.portal().farbschema = 2;

        Erscheinung erscheinung(QDBusConnection::sessionBus(), umgebung.dienst());
        QCOMPARE(erscheinung.schema(), Marke::Schema::hell);
        QSignalSpy spion(&erscheinung, &Erscheinung::geaendert);

        umgebung.meldeAenderung(QStringLiteral("color-scheme"), 1);
        QVERIFY(spion.wait());
        QCOMPARE(erscheinung.schema(), Marke::Schema::dunkel);
        QCOMPARE(spion.takeFirst().at(0).value<Marke::Schema>(), Marke::Schema::dunkel);

        // Another key of the same group changes nothing; the following
        // change of the scheme shows that the first one was received too.
        umgebung.meldeAenderung(QStringLiteral("accent-color"), 2);
        umgebung.meldeAenderung(QStringLiteral("color-scheme"), 2);
        QVERIFY(spion.wait());
        QCOMPARE(spion.count(), 1);
        QCOMPARE(erscheinung.schema(), Marke::Schema::hell);

        // No preference any more: the palette decides again, and follows.
        QApplication::setPalette(palette(true));
        QCOMPARE(erscheinung.schema(), Marke::Schema::hell);
        umgebung.meldeAenderung(QStringLiteral("color-scheme"), 0);
        QVERIFY(spion.wait());
        QCOMPARE(erscheinung.schema(), Marke::Schema::dunkel);
    }

    // The portal's preference wins over the palette; without one, or
    // without a portal, the palette's window colour decides.
    void anfang_data()
    {
        QTest::addColumn<int>("portal"); // -1: no portal on the bus
        QTest::addColumn<bool>("paletteDunkel");
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("portal dunkel, palette hell") << 1 << false << true;
        QTest::newRow("portal hell, palette dunkel") << 2 << true << false;
        QTest::newRow("portal ohne vorliebe, palette dunkel") << 0 << true << true;
        QTest::newRow("portal ohne vorliebe, palette hell") << 0 << false << false;
        QTest::newRow("portal unbekannter wert") << 7 << true << true;
        QTest::newRow("kein portal, palette dunkel") << -1 << true << true;
        QTest::newRow("kein portal, palette hell") << -1 << false << false;
    }

    void anfang()
    {
        QFETCH(int, portal);
        QFETCH(bool, paletteDunkel);
        QFETCH(bool, dunkel);
        if (!busDa())
            QSKIP("needs a session bus (scripts/test starts one)");
        QApplication::setPalette(palette(paletteDunkel));

        Portalumgebung umgebung;
        QVERIFY(umgebung.bereit());
        umgebung.portal().farbschema = static_cast<uint>(qMax(portal, 0));
        const QString dienst = portal < 0 ? umgebung.dienst() + QStringLiteral("Fehlt") : umgebung.dienst();

        const Erscheinung erscheinung(QDBusConnection::sessionBus(), dienst);
        QCOMPARE(erscheinung.schema(), dunkel ? Marke::Schema::dunkel : Marke::Schema::hell);
        QCOMPARE(umgebung.portal().gelesen.load(), portal < 0 ? 0 : 1);
    }

    void paletteWechselt()
    {
        QApplication::setPalette(palette(false));
        // Without a bus, or with one that has no portal: only the palette.
        Erscheinung erscheinung(QDBusConnection::sessionBus(),
                                QStringLiteral("org.quib.test.KeinPortal%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(erscheinung.schema(), Marke::Schema::hell);
        QSignalSpy spion(&erscheinung, &Erscheinung::geaendert);

        QApplication::setPalette(palette(true));
        QCOMPARE(spion.count(), 1);
        QCOMPARE(erscheinung.schema(), Marke::Schema::dunkel);

        // A palette change that keeps the scheme is not announced.
        QPalette nochDunkel = palette(true);
        nochDunkel.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        QApplication::setPalette(nochDunkel);
        QCOMPARE(spion.count(), 1);

        QApplication::setPalette(palette(false));
        QCOMPARE(spion.count(), 2);
        QCOMPARE(erscheinung.schema(), Marke::Schema::hell);
    }

    // The colours the views read follow the scheme without being made anew.
    void farbenFolgen()
    {
        QApplication::setPalette(palette(false));
        if (Marke::schema() != Marke::Schema::hell)
            QSKIP("the desktop portal of this session decides the scheme");
        QCOMPARE(Marke::grund().name().toUpper(), QStringLiteral("#F8F9FB"));
        QApplication::setPalette(palette(true));
        QCOMPARE(Marke::schema(), Marke::Schema::dunkel);
        QCOMPARE(Marke::grund().name().toUpper(), QStringLiteral("#0F1218"));
        QCOMPARE(Marke::text().alphaF(), Marke::text(Marke::Schema::dunkel).alphaF());
    }
};

QTEST_MAIN(MarkeFarbenTest)
#include "MarkeFarbenTest.moc"
