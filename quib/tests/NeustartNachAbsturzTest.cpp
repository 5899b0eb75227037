#include "hilfen/Modellumgebung.h"
#include "hilfen/Programmlauf.h"

#include "upload/Warteschlange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace quib;
using namespace quib::test;

// quib killed (SIGKILL) while its mirror places files, then started again:
// the files it placed are its own, not the user's; nothing goes to "Upload",
// nothing is fetched twice, no temporary download stays behind.
class NeustartNachAbsturzTest : public QObject {
    Q_OBJECT

private slots:
    void killWaehrendDesSpiegelns()
    {
        constexpr int belege = 25;
        Programmlauf lauf;
        QVERIFY(lauf.gueltig());
        lauf.legeBelege(belege);
        const QString muster = QStringLiteral("belege/*/original");
        // Three downloads come at once, the fourth hangs: the kill comes
        // while that download is under way, with three files in place and
        // the state file not yet written since.
        for (int i = 0; i < 3; ++i)
            lauf.portal.stoere(muster, Testportal::Stoerung{});
        for (int i = 0; i < belege; ++i)
            lauf.portal.stoere(muster, Testportal::Stoerung::verzoegerung(600000));

        QProcess &erstes = lauf.starte();
        QVERIFY2(erstes.state() == QProcess::Running, lauf.ausgabe().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(lauf.portal.anfragen(muster).size() == 4 && lauf.gespiegelt().size() == 3,
                                  lauf.ausgabe().constData(), 120000);
        const QStringList vorDemKill = lauf.gespiegelt();
        QVERIFY(lauf.sende(SIGKILL));
        QVERIFY(erstes.waitForFinished(60000));
        QCOMPARE(erstes.exitStatus(), QProcess::CrashExit);
        // The download under way had its temporary file.
        QVERIFY(!QDir(lauf.daten()).entryList({QStringLiteral(".quib-laden-*")}, QDir::Files | QDir::Hidden).isEmpty());
        QStringList geholt;
        for (const Testportal::Anfrage &a : lauf.portal.anfragen(muster))
            geholt.append(a.endpunkt);

        // A row the crash left final with its working copy still named.
        const QString kopie = lauf.daten() + QStringLiteral("/arbeit/") + lauf.firma.mandant + QStringLiteral("/KOPIE");
        qint64 fertigId = 0;
        {
            QVERIFY(QDir().mkpath(QFileInfo(kopie).path()));
            QFile datei(kopie);
            QVERIFY(datei.open(QIODevice::WriteOnly) && datei.write("kopie") == 5);
            datei.close();
            Warteschlange schlange(lauf.daten() + QStringLiteral("/warteschlange.sqlite"));
            const std::optional<qint64> id = schlange.neu(lauf.firma.mandant, kopie + QStringLiteral(".pdf"),
                                                          QStringLiteral("a.pdf"), {5, 1}, 1);
            QVERIFY(id);
            fertigId = *id;
            schlange.bereit(fertigId, kopie, QString(64, u'a'), {5, 1}, 1);
            schlange.setze(fertigId, Zustand::hochgeladen, std::nullopt, 0, 0, std::nullopt, 1);
        }

        lauf.portal.leereStoerungen();
        lauf.portal.leereProtokoll();
        QProcess &zweites = lauf.starte();
        QVERIFY2(zweites.state() == QProcess::Running, lauf.ausgabe().constData());
        // The round has ended once the state file records every document.
        QTRY_VERIFY2_WITH_TIMEOUT(lauf.merk().size() == belege, lauf.ausgabe().constData(), 180000);

        QCOMPARE(lauf.gespiegelt().size(), belege);
        for (const QString &datei : vorDemKill)
            QVERIFY2(lauf.merk().contains(datei), qPrintable(datei));
        // Nothing of the mirror's own went to "Upload".
        QCOMPARE(Modellumgebung::dateienUnter(lauf.firma.ordner + QStringLiteral("/Upload")),
                 QStringList{QStringLiteral(".quib")});
        // The three placed before the kill are not fetched again.
        QStringList wieder;
        for (const Testportal::Anfrage &a : lauf.portal.anfragen(muster))
            wieder.append(a.endpunkt);
        for (const QString &endpunkt : geholt.first(3))
            QVERIFY2(!wieder.contains(endpunkt), qPrintable(endpunkt));
        QCOMPARE(wieder.size(), belege - 3);
        // No temporary download stays in the data folder.
        const QStringList reste = QDir(lauf.daten()).entryList({QStringLiteral("*laden-*")},
                                                               QDir::AllEntries | QDir::Hidden | QDir::System);
        QVERIFY2(reste.isEmpty(), qPrintable(reste.join(u' ')));

        QVERIFY(lauf.sende(SIGTERM));
        QVERIFY2(zweites.waitForFinished(120000), lauf.ausgabe().constData());
        QCOMPARE(zweites.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zweites.exitCode(), 0);
        // Nothing was sent, and no final row names a working copy.
        QVERIFY(!QFileInfo::exists(kopie));
        Warteschlange schlange(lauf.daten() + QStringLiteral("/warteschlange.sqlite"));
        const QList<Eintrag> zeilen = schlange.letzte(1000);
        for (const Eintrag &zeile : zeilen)
            QVERIFY2(!istEnde(zeile.zustand) || !zeile.kopie, qPrintable(zeile.name));
        QCOMPARE(zeilen.size(), 1);
        QCOMPARE(zeilen.first().id, fertigId);
    }
};

QTEST_GUILESS_MAIN(NeustartNachAbsturzTest)
#include "NeustartNachAbsturzTest.moc"
