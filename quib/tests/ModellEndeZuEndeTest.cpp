#include "Modell/Meldungspuffer.h"
#include "Modell/Modell.h"

#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Firmenordner.h"
#include "hilfen/Modellumgebung.h"
#include "Testportal.h"

#include "upload/Warteschlange.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(inhalt) != inhalt.size())
        qFatal("nicht geschrieben: %s", qPrintable(pfad));
}

QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return "<fehlt>";
    return datei.readAll();
}

// The files below `ordner` whose content is `inhalt`, relative paths.
QStringList mitInhalt(const QString &ordner, const QByteArray &inhalt)
{
    QStringList ergebnis;
    for (const QString &relativ : Modellumgebung::dateienUnter(ordner))
        if (lies(ordner + u'/' + relativ) == inhalt)
            ergebnis.append(relativ);
    return ergebnis;
}

} // namespace

// A real model, with the real mirror and the real folder watcher, against the
// test portal over loopback, with its token in the session's keyring.
class ModellEndeZuEndeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Modellumgebung> u;
    std::unique_ptr<Modell> modell;
    std::unique_ptr<Testportal> portal;
    Firma firma;
    double zeit = 0;

    Modell::Optionen optionen()
    {
        Modell::Optionen o;
        o.uhr = [this] { return zeit; };
        o.wartezeit = 0;
        // Only folder events and the test itself kick.
        o.takt = std::chrono::hours(1);
        o.basis = QUrl(portal->apiBasis());
        return o;
    }

    QString upload() const { return firma.ordner + QStringLiteral("/Upload"); }

    QString monat() const
    {
        return QDateTime::fromMSecsSinceEpoch(qint64(zeit * 1000)).toString(QStringLiteral("yyyy-MM"));
    }

private slots:
    void init()
    {
        u = std::make_unique<Modellumgebung>();
        portal = std::make_unique<Testportal>();
        Testportal::Firma konto;
        // Its own mandant: the tests share one keyring.
        konto.id = 900000000 + QRandomGenerator::global()->bounded(90000000);
        portal->neueFirma(konto);
        QVERIFY(portal->starte());
        firma = Firma{QString::number(*konto.id), QStringLiteral("Muster GmbH"),
                      u->home() + QStringLiteral("/quib Belege/Muster GmbH")};
        QVERIFY2(u->speichereToken(firma.mandant, portal->tokenFuer(0)), "Schlüsselbund fehlt");
        u->schreibeFirmen({firma}, {firma.mandant});
        zeit = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }

    void cleanup()
    {
        if (modell)
            halteAn(*modell);
        modell.reset();
        // The mirror leaves its folders locked.
        hilfen::Firmenordner::gibAllesFrei(firma.ordner);
        portal.reset();
        u.reset();
    }

    void abgelegtHochgeladenUndZurueckGespiegelt()
    {
        modell = std::make_unique<Modell>(optionen());
        // The start's own round runs paused, so only the folder event can kick
        // the round that takes the file.
        modell->setzePausiert(true);
        modell->starte();
        modell->setzePausiert(false);
        QVERIFY(portal->anfragen(QStringLiteral("belege")).isEmpty());

        const QByteArray inhalt = AblaufUmgebung::pdf("Rechnung 4711");
        schreibe(upload() + QStringLiteral("/Rechnung 4711.pdf"), inhalt);

        const QString abgelegt = upload() + QStringLiteral("/Hochgeladen/") + monat() + QStringLiteral("/Rechnung 4711.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(abgelegt), 30000);
        QCOMPARE(lies(abgelegt), inhalt);
        const QList<Testportal::Anfrage> uploads = portal->anfragen(QStringLiteral("belege"));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(portal->ablage(0).size(), 1);
        QCOMPARE(portal->ablage(0).first().inhalt, inhalt);

        // The same round mirrors the filing back.
        QTRY_COMPARE_WITH_TIMEOUT(mitInhalt(firma.ordner + QStringLiteral("/Belege"), inhalt).size(), 1, 30000);
        // Once the mirror's overview has every document in place (the
        // receipt is still to be checked, so it is also in "Zu klären").
        QTRY_COMPARE_WITH_TIMEOUT(modell->statuszeile(), QStringLiteral("Alles aktuell"), 30000);
        QCOMPARE(modell->dateien().value(firma.mandant).size(), 2);
        QCOMPARE(mitInhalt(firma.ordner + u'/' + hilfen::zuKlaeren, inhalt).size(), 1);
        QCOMPARE(modell->letzte().size(), 1);
        QCOMPARE(modell->letzte().first().zustand, Zustand::hochgeladen);
        QVERIFY(modell->offene().isEmpty());
        QCOMPARE(modell->zustand(), Symbolzustand::ruhig);
        // The working copy went with the final state.
        QVERIFY(Modellumgebung::dateienUnter(u->daten() + QStringLiteral("/arbeit")).isEmpty());
    }

    void pausiertWirdNichtsGesendet()
    {
        modell = std::make_unique<Modell>(optionen());
        modell->setzePausiert(true);
        modell->starte();
        const QByteArray inhalt = AblaufUmgebung::pdf("pausiert");
        schreibe(upload() + QStringLiteral("/beleg.pdf"), inhalt);
        // However many rounds are kicked meanwhile, the paused ones do nothing.
        modell->stosseAn();
        QCoreApplication::processEvents();
        modell->stosseAn();
        QCoreApplication::processEvents();
        QVERIFY(portal->anfragen(QStringLiteral("belege")).isEmpty());
        QVERIFY(portal->anfragen(QStringLiteral("ich")).isEmpty());
        QVERIFY(portal->anfragen(QStringLiteral("ablage")).isEmpty());
        QVERIFY(modell->schlange().offene().isEmpty());
        QCOMPARE(lies(upload() + QStringLiteral("/beleg.pdf")), inhalt);

        modell->setzePausiert(false);
        modell->stosseAn();
        QTRY_COMPARE_WITH_TIMEOUT(portal->anfragen(QStringLiteral("belege")).size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(upload() + QStringLiteral("/Hochgeladen/") + monat() + QStringLiteral("/beleg.pdf")),
            30000);
    }
};

QTEST_GUILESS_MAIN(ModellEndeZuEndeTest)
#include "ModellEndeZuEndeTest.moc"
