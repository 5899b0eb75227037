// The whole road of a dropped file: copied into the drive's "Eingang", taken
// by the upload pipeline from the company's inbox as the application's round
// does, received by the portal, filed into "Hochgeladen", and back on the
// drive as a document of the filing.
#include "hilfen/AblaufUmgebung.h"
#include "hilfen/Einhaengung.h"
#include "hilfen/Warte.h"

#include "upload/Ablauf.h"
#include "upload/Firma.h"
#include "upload/Gemeinsam.h"
#include "upload/Meldung.h"
#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>

using namespace quib;
using quib::test::Einhaengung;

class LaufwerkBisZumPortalTest : public QObject, public Einhaengung {
    Q_OBJECT

    // Noon in the middle of a month, so the month folder is the same in
    // every time zone; the portal dates the receipt by the same clock.
    const double jetzt = double(QDateTime(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    std::optional<QByteArray> datenVorher;

    static QStringList dateien(const QString &pfad)
    {
        return QDir(pfad).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void init()
    {
        QVERIFY(richteEin());
        const double uhr = jetzt;
        portal->setzeUhr([uhr] { return uhr; });
        // This process finds the inbox where the drive does: the same data folder.
        if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
            datenVorher = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(ordner->filePath(QStringLiteral("daten"))));
        QVERIFY(starte());
    }

    void cleanup()
    {
        stoppe();
        raeumeAuf();
        if (datenVorher)
            qputenv("XDG_DATA_HOME", *datenVorher);
        else
            qunsetenv("XDG_DATA_HOME");
        datenVorher.reset();
    }

    void kopieErreichtDasPortal()
    {
        const QByteArray inhalt = AblaufUmgebung::pdf("Quittung vom Markt", 4000);
        const QString quelle = lokaleDatei(QStringLiteral("Quittung Mai.pdf"), inhalt);
        QVERIFY(!quelle.isEmpty());
        const Lauf kopie =
            fuehreAus(QStringLiteral("cp"), {quelle, ziel() + QStringLiteral("/Eingang/Quittung Mai.pdf")});
        QCOMPARE(kopie.code, 0);
        QVERIFY2(kopie.fehler.isEmpty(), kopie.fehler.constData());

        const QRegularExpression form(QStringLiteral(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}__Quittung Mai\\.pdf$"));
        QTRY_VERIFY2(dateien(eingang()).size() == 2 && form.match(dateien(eingang()).at(1)).hasMatch(),
                     qPrintable(dateien(eingang()).join(QLatin1Char('|'))));
        const QString imEingang = dateien(eingang()).at(1);

        // The round's second source: the company's inbox, found by its mandant.
        const std::optional<QString> inbox = Gemeinsam::eingang(mandant);
        QVERIFY(inbox);
        QCOMPARE(*inbox, eingang());
        Firma quelleFuerAblauf{mandant, QStringLiteral("Muster GmbH"), *inbox};

        QVERIFY(QDir().mkpath(ordner->filePath(QStringLiteral("anwendung"))));
        const auto schlange =
            std::make_shared<Warteschlange>(ordner->filePath(QStringLiteral("anwendung/warteschlange.sqlite")));
        const auto client = std::make_shared<PortalClient>(QUrl(portal->apiBasis()));
        QList<Meldung> meldungen;
        const QString schluessel = token;
        const QString eigener = mandant;
        const double uhr = jetzt;
        Ablauf ablauf(
            schlange, client, ordner->filePath(QStringLiteral("anwendung/arbeit")), qint64(20 * 1024 * 1024),
            [uhr] { return uhr; },
            [schluessel, eigener](const QString &m) { return m == eigener ? std::optional(schluessel) : std::nullopt; },
            [&meldungen](const Meldung &meldung) { meldungen.append(meldung); });
        test::warte(ablauf.sichte(quelleFuerAblauf, 0));
        test::warte(ablauf.ladeHoch(quelleFuerAblauf));
        QVERIFY2(meldungen.isEmpty(), qPrintable(meldungen.isEmpty() ? QString() : meldungen.first().text));

        // One upload with the file under the name the user gave it.
        const QList<Testportal::Anfrage> hoch = portal->anfragen(QStringLiteral("belege"));
        QCOMPARE(hoch.size(), 1);
        QCOMPARE(hoch.first().status, 200);
        QList<Testportal::Teil> dateiteile;
        for (const Testportal::Teil &teil : hoch.first().teile)
            if (teil.name == "files[]")
                dateiteile.append(teil);
        QCOMPARE(dateiteile.size(), 1);
        QCOMPARE(dateiteile.first().dateiname, std::optional<QByteArray>("Quittung Mai.pdf"));
        QCOMPARE(dateiteile.first().inhalt, inhalt);
        const QList<Testportal::Dokument> ablage = portal->ablage(firma);
        QCOMPARE(ablage.size(), 1);
        QCOMPARE(ablage.first().inhalt, inhalt);

        // The original is filed below the inbox; nothing is left to take.
        QCOMPARE(dateien(eingang()), QStringList{QStringLiteral(".quib")});
        QCOMPARE(dateien(eingang() + QStringLiteral("/Hochgeladen/2024-06")), QStringList{imEingang});
        QCOMPARE(AblaufUmgebung::lies(eingang() + QStringLiteral("/Hochgeladen/2024-06/") + imEingang), inhalt);

        // Once told, the drive shows the receipt in the filing with the
        // portal's bytes.
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QString dokument = ziel() + QStringLiteral("/Belege/2024/06/2024-06-10.pdf");
        const Lauf liste = fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Belege/2024/06")});
        QCOMPARE(liste.code, 0);
        QCOMPARE(liste.aus, QByteArray("2024-06-10.pdf\n"));
        const Lauf lesen = fuehreAus(QStringLiteral("cat"), {dokument});
        QCOMPARE(lesen.code, 0);
        QCOMPARE(lesen.aus, inhalt);
        QCOMPARE(fuehreAus(QStringLiteral("ls"), {ziel() + QStringLiteral("/Eingang")}).aus, QByteArray());
    }
};

QTEST_GUILESS_MAIN(LaufwerkBisZumPortalTest)
#include "LaufwerkBisZumPortalTest.moc"
