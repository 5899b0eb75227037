// The pipeline's uploads: batches, the portal's answer per file, the filing
// of originals, and every failure of a request with its row states, retry
// times and one message. Against the test portal over loopback.
#include "hilfen/AblaufUmgebung.h"
#include "Testportal.h"
#include "upload/ApiFehler.h"
#include "upload/PortalClient.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>

using namespace quib;
using namespace std::chrono_literals;

namespace {

const QString uuid = QStringLiteral("0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B");

// The test portal with one company, a client on it and a pipeline whose token
// the portal accepts.
struct MitPortal {
    // `abwesend`: the client talks to a port where nobody listens.
    explicit MitPortal(std::chrono::milliseconds zeitgrenze = 60s, bool abwesend = false)
    {
        portal.neueFirma({});
        if (!portal.starte())
            qFatal("test portal does not start");
        QString basis = portal.apiBasis();
        if (abwesend) {
            QTcpServer frei;
            if (!frei.listen(QHostAddress::LocalHost))
                qFatal("no free port");
            basis = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(frei.serverPort());
        }
        client = std::make_shared<PortalClient>(QUrl(basis),
                                                PortalClient::Sitzung{zeitgrenze, std::max<std::chrono::milliseconds>(zeitgrenze, 60s)});
        u = std::make_unique<AblaufUmgebung>(client, portal.tokenFuer(0));
    }

    // Files per upload request, in order.
    QList<int> stapel() const
    {
        QList<int> anzahlen;
        for (const Testportal::Anfrage &a : portal.anfragen(QStringLiteral("belege"))) {
            int n = 0;
            for (const Testportal::Teil &t : a.teile)
                n += t.name == "files[]";
            anzahlen.append(n);
        }
        return anzahlen;
    }

    Testportal portal;
    std::shared_ptr<PortalClient> client;
    std::unique_ptr<AblaufUmgebung> u;
};

// For the few cases the test portal cannot play: answers from a function.
class SkriptPortal : public Portal {
public:
    std::function<Uploadergebnisse(const QList<Uploaddatei> &)> antworte;

    QCoro::Task<Anmeldung> anmelden(QString, QString, QString) override { throw ApiFehler(0, {}); }
    QCoro::Task<Konto> ich(QString) override { throw ApiFehler(0, {}); }
    QCoro::Task<Anmeldung> loeseEin(QString, QString, QString) override { throw ApiFehler(0, {}); }
    QCoro::Task<Uploadergebnisse> ladeHoch(QList<Uploaddatei> dateien, QString) override
    {
        co_return antworte(dateien);
    }
    QCoro::Task<void> abmelden(QString) override { co_return; }
    QCoro::Task<std::optional<QString>> meldeFehler(QString) override { co_return std::nullopt; }
};

QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    return datei.open(QIODevice::ReadOnly) ? datei.readAll() : QByteArray("<fehlt>");
}

QList<Zustand> zustaende(const AblaufUmgebung &u, const QStringList &pfade)
{
    QList<Zustand> liste;
    for (const QString &pfad : pfade)
        liste.append(u.zeileFuer(pfad)->zustand);
    return liste;
}

} // namespace

class AblaufHochladenTest : public QObject {
    Q_OBJECT

private slots:
    // The whole road of one PDF, from the "Upload" folder to the portal's
    // filing and the month folder of "Hochgeladen".
    void ganzerWeg()
    {
        MitPortal m;
        AblaufUmgebung &u = *m.u;
        u.zeit = QDateTime(QDate(2023, 1, 15), QTime(12, 0)).toMSecsSinceEpoch() / 1000.0;
        const QByteArray inhalt = AblaufUmgebung::pdf("Januar");
        const QString pfad = u.lege("Rechnung Januar.pdf", inhalt);

        u.sichte();
        QCOMPARE(u.zeileFuer(pfad)->zustand, Zustand::bereit);
        const QString kopie = *u.zeileFuer(pfad)->kopie;
        u.ladeHoch();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::hochgeladen);
        QVERIFY(!zeile->fehler);
        QVERIFY(!zeile->kopie);
        QVERIFY(!QFileInfo::exists(kopie));
        QVERIFY(u.schlange->hashBekannt("7", AblaufUmgebung::sha256(inhalt)));
        QVERIFY(!QFileInfo::exists(pfad));
        QCOMPARE(u.dateienIn("Hochgeladen/2023-01"), QStringList{"Rechnung Januar.pdf"});
        QCOMPARE(lies(u.upload + "/Hochgeladen/2023-01/Rechnung Januar.pdf"), inhalt);
        QVERIFY(u.meldungen.isEmpty());

        const QList<Testportal::Dokument> ablage = m.portal.ablage(0);
        QCOMPARE(ablage.size(), 1);
        QCOMPARE(ablage.first().inhalt, inhalt);
        QCOMPARE(ablage.first().name, QStringLiteral("Rechnung Januar.pdf"));
        QCOMPARE(zeile->belegID, ablage.first().id);
        const Testportal::Anfrage anfrage = m.portal.anfragen("belege").first();
        QCOMPARE(anfrage.teile.last().inhaltstyp, QByteArray("application/pdf"));

        // Nothing is left to send, and the filed original is no candidate.
        u.sichte();
        u.ladeHoch();
        QCOMPARE(m.stapel(), QList<int>{1});
        QCOMPARE(u.alleZeilen().size(), 1);
    }

    void zwanzigJeAnfrage()
    {
        MitPortal m;
        for (int i = 0; i < 25; ++i)
            m.u->lege(QStringLiteral("Beleg %1.pdf").arg(i, 2, 10, QLatin1Char('0')),
                      AblaufUmgebung::pdf(QByteArray::number(i)));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.stapel(), (QList<int>{20, 5}));
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()).size(), 25);
        for (const Eintrag &zeile : m.u->alleZeilen())
            QCOMPARE(zeile.zustand, Zustand::hochgeladen);
    }

    void vierzigMiBJeAnfrage()
    {
        MitPortal m;
        QStringList pfade;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            pfade << m.u->lege(name, AblaufUmgebung::pdf(name, 15 * 1024 * 1024));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.stapel(), (QList<int>{2, 1}));
        QCOMPARE(zustaende(*m.u, pfade), QList<Zustand>(3, Zustand::hochgeladen));
    }

    void gleicherNameGetrennt()
    {
        MitPortal m;
        const QString a = m.u->lege("Mai/Rechnung.pdf", AblaufUmgebung::pdf("a"));
        const QString b = m.u->lege("Juni/Rechnung.pdf", AblaufUmgebung::pdf("b"));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.stapel(), (QList<int>{1, 1}));
        QCOMPARE(zustaende(*m.u, {a, b}), (QList<Zustand>{Zustand::hochgeladen, Zustand::hochgeladen}));
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()), (QStringList{"Rechnung (2).pdf", "Rechnung.pdf"}));
    }

    // The same content twice in one call travels once; the second file is a
    // local duplicate once the first was accepted.
    void gleicherInhaltEinmal()
    {
        MitPortal m;
        const QByteArray inhalt = AblaufUmgebung::pdf("gleich");
        // Taken in path order: "Rechnung Kopie.pdf" comes first.
        const QString erste = m.u->lege("Rechnung Kopie.pdf", inhalt);
        const QString zweite = m.u->lege("Rechnung.pdf", inhalt);
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.stapel(), QList<int>{1});
        QCOMPARE(zustaende(*m.u, {erste, zweite}), (QList<Zustand>{Zustand::hochgeladen, Zustand::dublette}));
        QVERIFY(!m.u->zeileFuer(zweite)->belegID);
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()), QStringList{"Rechnung Kopie.pdf"});
        QCOMPARE(m.u->dateienIn("Schon vorhanden"), QStringList{"Rechnung.pdf"});
        QVERIFY(m.u->arbeitskopien().isEmpty());
    }

    void portalKenntInhalt()
    {
        MitPortal m;
        const QByteArray inhalt = AblaufUmgebung::pdf("bekannt");
        Testportal::Dokument dokument;
        dokument.name = QStringLiteral("Alt.pdf");
        dokument.inhalt = inhalt;
        const qint64 id = m.portal.legeAb(0, dokument);
        const QString pfad = m.u->lege("Neu.pdf", inhalt);

        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::dublette);
        QCOMPARE(zeile->belegID, id);
        QCOMPARE(m.u->dateienIn("Schon vorhanden"), QStringList{"Neu.pdf"});
        QVERIFY(m.u->schlange->hashBekannt("7", AblaufUmgebung::sha256(inhalt)));
        QVERIFY(m.u->meldungen.isEmpty());
    }

    void portalLehntAb()
    {
        MitPortal m;
        m.portal.lehneAb({QStringLiteral("Werbung"), {}, QStringLiteral("Das ist kein Beleg.")});
        const QByteArray inhalt = AblaufUmgebung::pdf("werbung");
        const QString pfad = m.u->lege("Werbung.pdf", inhalt);
        const QString gut = m.u->lege("Gut.pdf", AblaufUmgebung::pdf("gut"));

        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::abgelehnt);
        QCOMPARE(zeile->fehler, QStringLiteral("D-2003"));
        QCOMPARE(m.u->zeileFuer(gut)->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->dateienIn("Nicht angenommen"), QStringList{"Werbung.pdf"});
        QVERIFY(!m.u->schlange->hashBekannt("7", AblaufUmgebung::sha256(inhalt)));
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("Werbung.pdf"));
        QCOMPARE(m.u->meldungen.first().text,
                 QString::fromUtf8("„Werbung.pdf“ wurde nicht angenommen: Das ist kein Beleg. (D-2003)"));
    }

    // An answer without an entry for one file: that row is ready again and
    // goes with the next call.
    void fehlenderEintrag()
    {
        MitPortal m;
        const QByteArray a = AblaufUmgebung::pdf("a");
        const QString pa = m.u->lege("a.pdf", a);
        const QString pb = m.u->lege("b.pdf", AblaufUmgebung::pdf("b"));
        const QByteArray antwort = "{\"results\":[{\"sha256\":\"" + AblaufUmgebung::sha256(a).toUtf8()
            + "\",\"status\":\"angenommen\",\"id\":41}]}";
        m.portal.stoere("belege", Testportal::Stoerung::antwort(200, antwort));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(m.u->zeileFuer(pa)->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->zeileFuer(pa)->belegID, 41);
        const std::optional<Eintrag> offen = m.u->zeileFuer(pb);
        QCOMPARE(offen->zustand, Zustand::bereit);
        QVERIFY(!offen->fehler);
        QCOMPARE(offen->versuche, 0);
        QVERIFY(QFileInfo::exists(*offen->kopie));
        QVERIFY(QFileInfo::exists(pb));

        m.u->ladeHoch();
        QCOMPARE(m.u->zeileFuer(pb)->zustand, Zustand::hochgeladen);
        QCOMPARE(m.stapel(), (QList<int>{2, 1}));
    }

    // 413 for three files: three single requests follow; the second times
    // out, so the third waits for the next round.
    void zuGrossDannZeitgrenze()
    {
        MitPortal m(300ms);
        const QString a = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = m.u->lege("b.pdf", AblaufUmgebung::pdf("b"));
        const QString c = m.u->lege("c.pdf", AblaufUmgebung::pdf("c"));
        m.portal.stoere("belege", Testportal::Stoerung::antwort(413, "{\"message\":\"Zu viel auf einmal.\"}"));
        m.portal.stoere("belege", Testportal::Stoerung{});
        m.portal.stoere("belege", Testportal::Stoerung::verzoegerung(3000));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(zustaende(*m.u, {a, b, c}),
                 (QList<Zustand>{Zustand::hochgeladen, Zustand::wartetAufNetz, Zustand::bereit}));
        const std::optional<Eintrag> zeile = m.u->zeileFuer(b);
        QCOMPARE(zeile->fehler, QStringLiteral("D-3003"));
        QCOMPARE(zeile->naechsterVersuch, m.u->zeit + 60);
        QCOMPARE(zeile->versuche, 1);
        QCOMPARE(m.u->zeileFuer(c)->versuche, 0);
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().nummer, Fehlernummer::d3003);
        QCOMPARE(m.u->meldungen.first().text, Fehlernummer(Fehlernummer::d3003).text());
        QVERIFY(!m.u->meldungen.first().datei);
        const QList<int> stapel = m.stapel();
        QCOMPARE(stapel.mid(0, 2), (QList<int>{3, 1}));
        QVERIFY(stapel.size() <= 3); // the third file was not sent on its own
    }

    void fehler_data()
    {
        QTest::addColumn<int>("status"); // -1: nobody listens, 0: no answer in time
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<qint64>("versucheVorher");
        QTest::addColumn<Zustand>("zustand");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("warte"); // next attempt - now; -1: 0
        QTest::addColumn<qint64>("versucheNachher");
        QTest::addColumn<QString>("text");

        const QString firma = Fehlernummer(Fehlernummer::d4001).text({}, "Muster GmbH");
        QTest::newRow("401") << 401 << QByteArray() << qint64(2) << Zustand::angehalten << "D-4001" << -1.0
                             << qint64(2) << firma;
        QTest::newRow("403") << 403 << QByteArray("{\"message\":\"Das Konto ist gesperrt.\"}") << qint64(0)
                             << Zustand::angehalten << "D-4002" << -1.0 << qint64(0)
                             << "Das Konto ist gesperrt. (D-4002)";
        QTest::newRow("413 allein") << 413 << QByteArray("{\"message\":\"Die Datei ist zu groß.\"}") << qint64(0)
                                    << Zustand::abgelehnt << "D-2003" << -1.0 << qint64(0)
                                    << QString::fromUtf8("„a.pdf“ wurde nicht angenommen: Die Datei ist zu groß. (D-2003)");
        QTest::newRow("422 allein") << 422 << QByteArray("{\"message\":\"Unlesbar.\"}") << qint64(1)
                                    << Zustand::abgelehnt << "D-2003" << -1.0 << qint64(1)
                                    << QString::fromUtf8("„a.pdf“ wurde nicht angenommen: Unlesbar. (D-2003)");
        const QString bremst = Fehlernummer(Fehlernummer::d3004).text();
        const QString server = Fehlernummer(Fehlernummer::d3002).text();
        const QString netz = Fehlernummer(Fehlernummer::d3001).text();
        const QString lange = Fehlernummer(Fehlernummer::d3003).text();
        QTest::newRow("429") << 429 << QByteArray() << qint64(0) << Zustand::wartetAufNetz << "D-3004" << 60.0
                             << qint64(1) << bremst;
        QTest::newRow("500") << 500 << QByteArray() << qint64(1) << Zustand::wartetAufNetz << "D-3002" << 300.0
                             << qint64(2) << server;
        QTest::newRow("502") << 502 << QByteArray() << qint64(2) << Zustand::wartetAufNetz << "D-3002" << 900.0
                             << qint64(3) << server;
        QTest::newRow("503") << 503 << QByteArray() << qint64(7) << Zustand::wartetAufNetz << "D-3002" << 3600.0
                             << qint64(8) << server;
        QTest::newRow("404") << 404 << QByteArray() << qint64(0) << Zustand::wartetAufNetz << "D-3001" << 60.0
                             << qint64(1) << netz;
        QTest::newRow("keine Verbindung") << -1 << QByteArray() << qint64(3) << Zustand::wartetAufNetz << "D-3001"
                                     << 3600.0 << qint64(4) << netz;
        QTest::newRow("Zeitgrenze 0") << 0 << QByteArray() << qint64(0) << Zustand::wartetAufNetz << "D-3003" << 60.0
                                      << qint64(1) << lange;
        QTest::newRow("Zeitgrenze 1") << 0 << QByteArray() << qint64(1) << Zustand::wartetAufNetz << "D-3003"
                                      << 300.0 << qint64(2) << lange;
        QTest::newRow("Zeitgrenze 3") << 0 << QByteArray() << qint64(3) << Zustand::wartetAufNetz << "D-3003"
                                      << 3600.0 << qint64(4) << lange;
    }

    void fehler()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, inhalt);
        QFETCH(qint64, versucheVorher);
        QFETCH(Zustand, zustand);
        QFETCH(QString, code);
        QFETCH(double, warte);
        QFETCH(qint64, versucheNachher);
        QFETCH(QString, text);

        MitPortal m(status == 0 ? 300ms : 60'000ms, status == -1);
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->sichte();
        const qint64 id = m.u->zeileFuer(pfad)->id;
        m.u->schlange->setze(id, Zustand::bereit, std::nullopt, 0, versucheVorher, std::nullopt, m.u->zeit);
        if (status == 0)
            m.portal.stoere("belege", Testportal::Stoerung::verzoegerung(3000));
        else if (status > 0)
            m.portal.stoere("belege", Testportal::Stoerung::antwort(status, inhalt));
        m.u->zeit += 100;

        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, zustand);
        QCOMPARE(zeile->fehler, code);
        QCOMPARE(zeile->naechsterVersuch, warte < 0 ? 0.0 : m.u->zeit + warte);
        QCOMPARE(zeile->versuche, versucheNachher);
        QCOMPARE(zeile->zeit, m.u->zeit);
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().nummer.rawValue(), code);
        QCOMPARE(m.u->meldungen.first().text, text);
        if (zustand == Zustand::abgelehnt) {
            QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("a.pdf"));
            QCOMPARE(m.u->dateienIn("Nicht angenommen"), QStringList{"a.pdf"});
            QVERIFY(!zeile->kopie);
        } else {
            QVERIFY(!m.u->meldungen.first().datei);
            QVERIFY(QFileInfo::exists(pfad));
            QVERIFY(QFileInfo::exists(*zeile->kopie)); // kept for the next try
        }
        QCOMPARE(m.stapel(), status == -1 ? QList<int>{} : QList<int>{1});
    }

    // Token, permission and network failures give one message per batch.
    void eineMeldungJeStapel()
    {
        MitPortal m;
        QStringList pfade;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            pfade << m.u->lege(name, AblaufUmgebung::pdf(name));
        m.portal.stoere("belege", Testportal::Stoerung::antwort(503));
        m.u->sichte();
        m.u->ladeHoch();

        QCOMPARE(zustaende(*m.u, pfade), QList<Zustand>(3, Zustand::wartetAufNetz));
        QCOMPARE(m.u->meldungen.size(), 1);

        // Due again after 60 s, not before.
        m.u->zeit += 59;
        m.u->ladeHoch();
        QCOMPARE(m.stapel(), QList<int>{3});
        m.u->zeit += 1;
        m.u->ladeHoch();
        QCOMPARE(m.stapel(), (QList<int>{3, 3}));
        QCOMPARE(zustaende(*m.u, pfade), QList<Zustand>(3, Zustand::hochgeladen));
    }

    void keinToken()
    {
        MitPortal m;
        m.u->token = std::nullopt;
        const QString a = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = m.u->lege("b.pdf", AblaufUmgebung::pdf("b"));
        m.u->sichte();
        // b failed before and is due again
        m.u->schlange->setze(m.u->zeileFuer(b)->id, Zustand::wartetAufNetz, QStringLiteral("D-3001"), m.u->zeit, 1,
                             std::nullopt, m.u->zeit);

        m.u->ladeHoch();

        for (const QString &pfad : {a, b}) {
            QCOMPARE(m.u->zeileFuer(pfad)->zustand, Zustand::angehalten);
            QCOMPARE(m.u->zeileFuer(pfad)->fehler, QStringLiteral("D-4001"));
            QCOMPARE(m.u->zeileFuer(pfad)->naechsterVersuch, 0.0);
        }
        QCOMPARE(m.u->zeileFuer(b)->versuche, 1);
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().text, Fehlernummer(Fehlernummer::d4001).text({}, "Muster GmbH"));
        QVERIFY(!m.u->meldungen.first().datei);
        QVERIFY(m.portal.anfragen("belege").isEmpty());
    }

    void kennungWeg()
    {
        MitPortal m;
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->sichte();
        QVERIFY(QFile::remove(m.u->upload + "/.quib"));

        m.u->ladeHoch();

        QCOMPARE(m.u->zeileFuer(pfad)->zustand, Zustand::bereit);
        QVERIFY(m.u->meldungen.isEmpty());
        QVERIFY(m.portal.anfragen("belege").isEmpty());
    }

    // A working copy that is gone costs only its own row: reported, dropped,
    // and the original taken in afresh by the next scan; the others travel.
    void arbeitskopieWeg()
    {
        MitPortal m;
        QStringList pfade;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            pfade << m.u->lege(name, AblaufUmgebung::pdf(name));
        m.u->sichte();
        const QString kopie = *m.u->zeileFuer(pfade[1])->kopie;
        QVERIFY(QFile::setPermissions(kopie, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::remove(kopie));

        m.u->ladeHoch();

        QCOMPARE(m.stapel(), QList<int>{2});
        QCOMPARE(m.u->zeileFuer(pfade[0])->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->zeileFuer(pfade[2])->zustand, Zustand::hochgeladen);
        QVERIFY(!m.u->zeileFuer(pfade[1]));
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().nummer, Fehlernummer::d1001);
        QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("b.pdf"));
        QVERIFY(QFileInfo::exists(pfade[1]));

        m.u->sichte();
        QCOMPARE(m.u->zeileFuer(pfade[1])->zustand, Zustand::bereit);
        m.u->ladeHoch();
        QCOMPARE(m.u->zeileFuer(pfade[1])->zustand, Zustand::hochgeladen);
        QCOMPARE(m.u->dateienIn("Hochgeladen/" + m.u->monat()), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
    }

    void hochgeladenAberNichtAbgelegt()
    {
        MitPortal m;
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->lege("Hochgeladen/" + m.u->monat(), "eine Datei, wo der Monatsordner hin soll");
        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::hochgeladen);
        QCOMPARE(zeile->fehler, QStringLiteral("D-1002"));
        QVERIFY(zeile->belegID);
        QVERIFY(!zeile->kopie);
        QVERIFY(QFileInfo::exists(pfad));
        QVERIFY(m.u->schlange->hashBekannt("7", *zeile->hash));
        QCOMPARE(m.u->meldungen.size(), 1);
        QCOMPARE(m.u->meldungen.first().text, Fehlernummer(Fehlernummer::d1002).text("a.pdf"));
        QCOMPARE(m.u->meldungen.first().datei, QStringLiteral("a.pdf"));
    }

    // An original that changed after it was copied stays where it is.
    void originalGeaendert()
    {
        MitPortal m;
        const QString pfad = m.u->lege("a.pdf", AblaufUmgebung::pdf("a"));
        m.u->sichte();
        const QByteArray neu = AblaufUmgebung::pdf("a, zweite Fassung", 3000);
        m.u->lege("a.pdf", neu);
        m.u->ladeHoch();

        QCOMPARE(m.u->zeileFuer(pfad)->zustand, Zustand::hochgeladen);
        QVERIFY(!m.u->zeileFuer(pfad)->fehler);
        QCOMPARE(lies(pfad), neu);
        QVERIFY(m.u->dateienIn("Hochgeladen/" + m.u->monat()).isEmpty());
        QVERIFY(m.u->meldungen.isEmpty());
    }

    void namenReisen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("gesendet"); // the part's file name as the portal got it
        QTest::addColumn<QString>("zeilenname");

        QTest::newRow("Anführungszeichen") << "Rechnung \"Mai\".pdf" << QByteArray("Rechnung 'Mai'.pdf")
                                           << "Rechnung \"Mai\".pdf";
        QTest::newRow("Zeilenumbruch") << "Zeile eins\nZeile zwei.pdf" << QByteArray("Zeile eins Zeile zwei.pdf")
                                       << "Zeile eins\nZeile zwei.pdf";
        const QString nfd = QString::fromUtf8("Ba\xcc\x88" "ckerei.pdf");
        QTest::newRow("NFD") << nfd << nfd.toUtf8() << nfd;
        const QString lang = QStringLiteral("r").repeated(251) + ".pdf";
        QTest::newRow("255 Bytes") << lang << lang.toUtf8() << lang;
        QTest::newRow("Eingang") << uuid + "__Scan.pdf" << QByteArray("Scan.pdf") << "Scan.pdf";
    }

    void namenReisen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, gesendet);
        QFETCH(QString, zeilenname);

        MitPortal m;
        const QByteArray inhalt = AblaufUmgebung::pdf(name.toUtf8());
        const QString pfad = m.u->lege(name, inhalt);
        m.u->sichte();
        m.u->ladeHoch();

        const std::optional<Eintrag> zeile = m.u->zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::hochgeladen);
        QCOMPARE(zeile->name.toUtf8(), zeilenname.toUtf8());
        const Testportal::Anfrage anfrage = m.portal.anfragen("belege").first();
        QCOMPARE(anfrage.teile.last().dateiname, gesendet);
        // The original keeps its own name, byte for byte.
        QCOMPARE(lies(m.u->upload + "/Hochgeladen/" + m.u->monat() + u'/' + name), inhalt);
    }

    // A failure that is no portal failure: retried like a lost connection,
    // without a message.
    void keinApiFehler()
    {
        auto skript = std::make_shared<SkriptPortal>();
        skript->antworte = [](const QList<Uploaddatei> &) -> Uploadergebnisse {
            throw std::runtime_error("kaputt");
        };
        AblaufUmgebung u(skript);
        const QString pfad = u.lege("a.pdf", AblaufUmgebung::pdf("a"));
        u.sichte();
        u.schlange->setze(u.zeileFuer(pfad)->id, Zustand::bereit, std::nullopt, 0, 3, std::nullopt, u.zeit);

        u.ladeHoch();

        const std::optional<Eintrag> zeile = u.zeileFuer(pfad);
        QCOMPARE(zeile->zustand, Zustand::wartetAufNetz);
        QCOMPARE(zeile->fehler, QStringLiteral("D-3001"));
        QCOMPARE(zeile->naechsterVersuch, u.zeit + 60);
        QCOMPARE(zeile->versuche, 4);
        QVERIFY(u.meldungen.isEmpty());
    }

    // A row deleted while its request was under way is skipped.
    void zeileWaehrendDerAnfrageGeloescht()
    {
        auto skript = std::make_shared<SkriptPortal>();
        AblaufUmgebung u(skript);
        const QString a = u.lege("a.pdf", AblaufUmgebung::pdf("a"));
        const QString b = u.lege("b.pdf", AblaufUmgebung::pdf("b"));
        u.sichte();
        const qint64 weg = u.zeileFuer(a)->id;
        skript->antworte = [&](const QList<Uploaddatei> &dateien) {
            u.schlange->entferne(weg);
            Uploadergebnisse ergebnisse;
            for (const Uploaddatei &d : dateien)
                ergebnisse.emplace(d.hash, Uploadstatus::angenommen(1));
            return ergebnisse;
        };

        u.ladeHoch();

        QVERIFY(!u.zeileFuer(a));
        QVERIFY(QFileInfo::exists(a));
        QCOMPARE(u.zeileFuer(b)->zustand, Zustand::hochgeladen);
        QCOMPARE(u.dateienIn("Hochgeladen/" + u.monat()), QStringList{"b.pdf"});
    }
};

QTEST_GUILESS_MAIN(AblaufHochladenTest)
#include "AblaufHochladenTest.moc"
