// The drive's nodes on a real FUSE mount: what the kernel caches of them
// follows every change, listings do not wait for a stalled portal, and inode
// numbers stay with their node, also across a restart.
#include "hilfen/Einhaengung.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTest>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace quib;
using quib::test::Einhaengung;

class LaufwerkKnotenTest : public QObject, public Einhaengung {
    Q_OBJECT

    static Testportal::Dokument beleg(const QString &partner, const QByteArray &inhalt,
                                      const QString &datum = QStringLiteral("2024-05-02"))
    {
        Testportal::Dokument d;
        d.name = QStringLiteral("scan.pdf");
        d.mime = QStringLiteral("application/pdf");
        d.datum = datum;
        d.partner = partner;
        d.status = QStringLiteral("erledigt");
        d.inhalt = inhalt;
        return d;
    }

    // A feed answer of these documents that names no change marker: every
    // listing of the drive then refreshes.
    static QByteArray ohneMarke(const QList<Testportal::Dokument> &dokumente)
    {
        QJsonArray eintraege;
        for (const Testportal::Dokument &d : dokumente) {
            eintraege.append(QJsonObject{{"art", d.art},
                                         {"id", d.id.value_or(0)},
                                         {"name", d.name},
                                         {"datum", d.datum.value_or(QString())},
                                         {"partner", d.partner.value_or(QString())},
                                         {"status", d.status.value_or(QString())},
                                         {"mime", d.mime.value_or(QString())},
                                         // One time for every version: only the content tells them apart.
                                         {"geaendert", "2024-05-02T10:00:00Z"},
                                         {"groesse", qint64(d.inhalt.size())},
                                         {"sha256", QString::fromLatin1(QCryptographicHash::hash(
                                                                            d.inhalt, QCryptographicHash::Sha256)
                                                                            .toHex())}});
        }
        return QJsonDocument(QJsonObject{{"eintraege", eintraege}, {"seite", 1}, {"seiten", 1}, {"letzte_seite", 1}})
            .toJson(QJsonDocument::Compact);
    }

    QString monat() const { return ziel() + QStringLiteral("/Belege/2024/05"); }
    QString dokument(const QString &partner, const QString &tag = QStringLiteral("2024-05-02")) const
    {
        return ziel() + QStringLiteral("/Belege/") + tag.left(4) + QLatin1Char('/') + tag.mid(5, 2) + QLatin1Char('/')
             + tag + QLatin1Char(' ') + partner + QStringLiteral(".pdf");
    }
    QString nummernDatei() const
    {
        return ordner->filePath(QStringLiteral("daten/quib/gruppe/inodes-")) + mandant + QStringLiteral(".json");
    }
    QByteArray inode(const QString &pfad) const
    {
        const Lauf lauf = fuehreAus(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%i"), pfad});
        return lauf.code == 0 ? lauf.aus.trimmed() : QByteArray("fehlt: ") + lauf.fehler;
    }
    bool gibtEs(const QString &pfad) const { return fuehreAus(QStringLiteral("stat"), {pfad}).code == 0; }
    QByteArray lies(const QString &pfad) const { return fuehreAus(QStringLiteral("cat"), {pfad}).aus; }
    QByteArray nummern() const
    {
        QFile datei(nummernDatei());
        return datei.open(QIODevice::ReadOnly) ? datei.readAll() : QByteArray();
    }

private slots:
    void init() { QVERIFY(richteEin()); }
    void cleanup() { raeumeAuf(); }

    void listeWartetNichtAufEinStehendesPortal()
    {
        Testportal::Dokument d = beleg(QStringLiteral("Alt"), "Alt");
        d.id = portal->legeAb(firma, d);
        // The start's refresh gets the filing without a marker; the next
        // one hangs far beyond any listing's patience.
        portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, ohneMarke({d})));
        portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::verzoegerung(60000));
        QVERIFY(starte());
        QTRY_VERIFY_WITH_TIMEOUT(gibtEs(dokument(QStringLiteral("Alt"))), 20000);

        const Lauf lauf = fuehreAus(QStringLiteral("ls"), {QStringLiteral("-l"), monat()});
        QVERIFY(!lauf.abgebrochen);
        QCOMPARE(lauf.code, 0);
        QVERIFY2(lauf.aus.contains("2024-05-02 Alt.pdf"), lauf.aus.constData());
        QCOMPARE(portal->anfragen(QStringLiteral("ablage")).size(), 2);
        QCOMPARE(lies(dokument(QStringLiteral("Alt"))), QByteArray("Alt"));
    }

    // A change a listing's refresh found reaches the kernel like one
    // "melde" found: no old pages of a same-size version, no old name.
    void aenderungEinerListeErreichtDenKern_data()
    {
        QTest::addColumn<bool>("umbenannt");
        QTest::newRow("neuer Inhalt gleicher Größe") << false;
        QTest::newRow("neuer Name") << true;
    }

    void aenderungEinerListeErreichtDenKern()
    {
        QFETCH(bool, umbenannt);
        Testportal::Dokument d = beleg(QStringLiteral("Alt"), "AAAA");
        d.id = portal->legeAb(firma, d);
        portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, ohneMarke({d})));
        portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, ohneMarke({d})));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QString alt = dokument(QStringLiteral("Alt"));
        QCOMPARE(lies(alt), QByteArray("AAAA"));
        QCOMPARE(lies(alt), QByteArray("AAAA"));

        Testportal::Dokument neu = *portal->dokument(firma, QStringLiteral("beleg"), *d.id);
        neu.geaendert.reset();
        if (umbenannt)
            neu.partner = QStringLiteral("Neu");
        neu.inhalt = "BBBB";
        neu.sha256.reset();
        neu.groesse.reset();
        QVERIFY(portal->aendere(firma, neu));
        // Every refresh from now on finds the new version, always with the
        // same time, so nothing but the refresh's changes can tell the
        // kernel.
        for (int i = 0; i < 50; ++i)
            portal->stoere(QStringLiteral("ablage"), Testportal::Stoerung::antwort(200, ohneMarke({neu})));
        // The listing's refresh finds the change (a later one may help on a
        // slow machine).
        const QString jetzt = dokument(umbenannt ? QStringLiteral("Neu") : QStringLiteral("Alt"));
        QTRY_VERIFY_WITH_TIMEOUT(
            fuehreAus(QStringLiteral("ls"), {QStringLiteral("-l"), monat()}).aus.contains(umbenannt ? "Neu" : "Alt"),
            20000);

        QTRY_COMPARE_WITH_TIMEOUT(lies(jetzt), QByteArray("BBBB"), 10000);
        if (umbenannt)
            QTRY_VERIFY_WITH_TIMEOUT(!gibtEs(alt), 10000);
    }

    // A directory opened before "melde" took a document away does not list
    // it afterwards: the kernel would make its entry anew.
    void entferntesKommtNichtAusDerListeZurueck()
    {
        portal->legeAb(firma, beleg(QStringLiteral("Bleibt"), "B"));
        const qint64 weg = portal->legeAb(firma, beleg(QStringLiteral("Weg"), "W"));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QVERIFY(gibtEs(dokument(QStringLiteral("Weg"))));

        DIR *ordner = ::opendir(QFile::encodeName(monat()).constData());
        QVERIFY(ordner);
        QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), weg));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QStringList namen;
        errno = 0;
        while (const dirent *eintrag = ::readdir(ordner))
            namen.append(QFile::decodeName(eintrag->d_name));
        QCOMPARE(errno, 0);
        ::closedir(ordner);
        namen.sort();
        QCOMPARE(namen, (QStringList{".", "..", "2024-05-02 Bleibt.pdf"}));
        QVERIFY(!gibtEs(dokument(QStringLiteral("Weg"))));
        QCOMPARE(fuehreAus(QStringLiteral("ls"), {monat()}).aus, QByteArray("2024-05-02 Bleibt.pdf\n"));
    }

    void nummernBleibenNachKill9()
    {
        portal->legeAb(firma, beleg(QStringLiteral("Mai"), "M"));
        portal->legeAb(firma, beleg(QStringLiteral("Juni"), "J", QStringLiteral("2024-06-03")));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QStringList pfade{dokument(QStringLiteral("Mai")), monat(),
                                dokument(QStringLiteral("Juni"), QStringLiteral("2024-06-03")),
                                ziel() + QStringLiteral("/Belege/2024/06")};
        QList<QByteArray> vorher;
        for (const QString &pfad : pfade)
            vorher.append(inode(pfad));
        // Written shortly after they were given out.
        QTRY_VERIFY_WITH_TIMEOUT(nummern().contains("2024-06"), 20000);
        toete();
        QVERIFY(starte());
        // Asked for in another order, each node gets its number again.
        for (qsizetype i = pfade.size() - 1; i >= 0; --i)
            QCOMPARE(inode(pfade.at(i)), vorher.at(i));
        const QByteArray neu = inode(ziel() + QStringLiteral("/Eingang"));
        QVERIFY(!vorher.contains(neu));
    }

    void vergessenesGehtAusDerTabelle()
    {
        portal->legeAb(firma, beleg(QStringLiteral("Bleibt"), "B"));
        const qint64 weg = portal->legeAb(firma, beleg(QStringLiteral("Weg"), "W"));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QByteArray alt = inode(dokument(QStringLiteral("Weg")));
        QVERIFY(gibtEs(dokument(QStringLiteral("Bleibt"))));
        const QByteArray id = "beleg:" + QByteArray::number(weg);
        QTRY_VERIFY_WITH_TIMEOUT(nummern().contains(id), 20000);

        QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), weg));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QVERIFY(!gibtEs(dokument(QStringLiteral("Weg"))));
        // Once the kernel forgot it, the gone node keeps no number.
        QTRY_VERIFY_WITH_TIMEOUT(!nummern().contains(id), 20000);
        QVERIFY(nummern().contains("2024-05"));
        // Its number goes to no other node.
        portal->legeAb(firma, beleg(QStringLiteral("Danach"), "D"));
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QVERIFY(inode(dokument(QStringLiteral("Danach"))) != alt);
    }

    // A drop the program uploads (and takes out of the inbox) while no
    // drive runs is in no change set of the next one.
    void wasOhneLaufwerkVergingGehtAusDerTabelle()
    {
        portal->legeAb(firma, beleg(QStringLiteral("Bleibt"), "B"));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        const QByteArray nummer = inode(dokument(QStringLiteral("Bleibt")));
        const QString quelle = lokaleDatei(QStringLiteral("scan.pdf"), "%PDF-1.4");
        QVERIFY(!quelle.isEmpty());
        const QString abgelegt = ziel() + QStringLiteral("/Eingang/scan.pdf");
        QCOMPARE(fuehreAus(QStringLiteral("cp"), {quelle, abgelegt}).code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(eingang()).entryList(QDir::Files).size() == 1, 20000);
        QVERIFY(!inode(abgelegt).startsWith("fehlt"));
        QTRY_VERIFY_WITH_TIMEOUT(nummern().contains("neu:") && nummern().contains("2024-05"), 20000);
        QVERIFY(stoppe());

        for (const QString &datei : QDir(eingang()).entryList(QDir::Files))
            QVERIFY(QFile::remove(eingang() + QLatin1Char('/') + datei));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!nummern().contains("neu:"), 20000);
        QCOMPARE(inode(dokument(QStringLiteral("Bleibt"))), nummer);
    }

    void stoppMitAnstehendenInvalidierungen()
    {
        QList<qint64> ids;
        for (int i = 0; i < 150; ++i)
            ids.append(portal->legeAb(firma, beleg(QStringLiteral("P%1").arg(i), "x")));
        QVERIFY(starte());
        QCOMPARE(sende("melde"), QByteArray("ok"));
        QCOMPARE(fuehreAus(QStringLiteral("ls"), {QStringLiteral("-l"), monat()}).code, 0);
        for (const qint64 id : std::as_const(ids))
            QVERIFY(portal->entferne(firma, QStringLiteral("beleg"), id));
        // "melde" that removes 150 documents and, right behind its answer,
        // "stopp": the drive must still end cleanly and leave no mount.
        QLocalSocket melder;
        melder.connectToServer(socket());
        QVERIFY(melder.waitForConnected(20000));
        melder.write("melde\n");
        QVERIFY(melder.waitForBytesWritten(20000));
        QTRY_VERIFY_WITH_TIMEOUT(melder.bytesAvailable() > 0 || melder.state() != QLocalSocket::ConnectedState,
                                 20000);
        QVERIFY(stoppe());
        QVERIFY(!eingehaengt(ziel()));
    }
};

QTEST_GUILESS_MAIN(LaufwerkKnotenTest)
#include "LaufwerkKnotenTest.moc"
