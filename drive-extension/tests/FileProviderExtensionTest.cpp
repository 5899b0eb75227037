/*
 * Tests FileProviderExtension end to end against the test portal, the inbox folder and the drive's
 * fetch and downloads folders. Laufwerk builds the extension with those folders inside the test's
 * temporary area and, by default, a token source from the environment. Most tests refresh or
 * enumerate first so the extension holds its tree, then call item, fetchContents, createItem, the
 * two-step bereiteAblageVor and legeAb, modifyItem or deleteItem. Failures are checked as
 * LaufwerkFehler codes through fehlercode, and the folder contents are checked afterwards so that
 * no partial files are left behind. The portal's request log shows which calls reached the
 * network.
 */
#include "FileProviderExtension.h"
#include "LaufwerkFehler.h"
#include "hilfen/Laufwerksumgebung.h"
#include "hilfen/Warte.h"

#include "upload/Format.h"
#include "upload/Gemeinsam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest/QtTest>

#include <cerrno>
#include <system_error>

using namespace quib;
using quib::test::Laufwerksumgebung;
using quib::test::warte;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// contents.
QByteArray lies(const QString &pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool schreibe(const QString &pfad, const QByteArray &inhalt)
{
    QFile f(pfad);
    // True only if the file opened and every byte was written; Truncate drops any older, longer
    // contents.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(inhalt) == inhalt.size();
}

// Every name in the folder, hidden ones included.
QStringList inhalt(const QString &ordner)
{
    // Hidden and system entries are included so that dot files such as ".quib" and unfinished
    // temporary files show up; sorting makes the order fixed.
    QStringList namen = QDir(ordner).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    namen.sort();
    return namen;
}

// The extension as a drive process makes it, with its fetch and downloads
// folders inside the test's temporary folder.
struct Laufwerk {
    // Declared first so the folder paths below, which are built from it, are initialized after it.
    Laufwerksumgebung &u;
    QString abholen = u.pfad(QStringLiteral("abholen"));
    QString downloads = u.pfad(QStringLiteral("Downloads"));
    std::unique_ptr<FileProviderExtension> ext;

    explicit Laufwerk(Laufwerksumgebung &umgebung, bool mitTokenquelle = true) : u(umgebung)
    {
        // Both folders are created before the extension is built, so tests start with them
        // present.
        QDir().mkpath(abholen);
        QDir().mkpath(downloads);
        FileProviderExtension::Einstellungen e;
        e.mandant = u.mandant;
        e.abholordner = abholen;
        e.downloads = downloads;
        // Without a token source the extension must find the token some other way, as the keyring
        // test does.
        if (mitTokenquelle)
            e.tokenquelle = u.tokenquelle();
        // Two fixed durations for the portal session, kept short for tests.
        e.sitzung = PortalClient::Sitzung{std::chrono::seconds(5), std::chrono::seconds(30)};
        ext = std::make_unique<FileProviderExtension>(e);
    }
};

// Runs the task and returns 0 on success or the LaufwerkFehler code; any other exception passes
// through to the test.
template<typename T>
int fehlercode(QCoro::Task<T> task)
{
    try {
        warte(std::move(task));
    } catch (const LaufwerkFehler &f) {
        return f.code();
    }
    return 0;
}

FileProviderExtension::Vorlage vorlage(const QString &eltern, const QString &name,
                                       std::optional<QString> typ = QStringLiteral("application/pdf"))
{
    // The type defaults to PDF; a folder type or an empty optional can be passed instead.
    return {eltern, name, std::move(typ)};
}

// Runs secret-tool; false when it is missing, fails or does not end.
bool secretTool(const QStringList &argumente, const QByteArray &eingabe = {})
{
    QProcess prozess;
    prozess.start(QStringLiteral("secret-tool"), argumente);
    // Gives up after 5 seconds if the tool cannot start, for example when it is not installed.
    if (!prozess.waitForStarted(5000))
        return false;
    prozess.write(eingabe);
    prozess.closeWriteChannel();
    // A call that hangs, waiting on a locked keyring say, is killed after 20 seconds and counts as
    // failure.
    if (!prozess.waitForFinished(20000)) {
        prozess.kill();
        prozess.waitForFinished();
        return false;
    }
    // A crash or a nonzero exit both count as failure.
    return prozess.exitStatus() == QProcess::NormalExit && prozess.exitCode() == 0;
}

} // namespace

class FileProviderExtensionTest : public QObject {
    Q_OBJECT

private slots:
    void elementNachschlagen_data()
    {
        QTest::addColumn<QString>("kennung");
        // Both the root container identifier and "wurzel" must resolve to the root node.
        QTest::addColumn<QString>("id"); // empty: no such item
        QTest::newRow("Wurzel") << Element::wurzelbehaelter << "wurzel";
        QTest::newRow("Eingang") << "eingang" << "eingang";
        QTest::newRow("Dokument") << "beleg:1" << "beleg:1";
        // The trash is never a node, so looking it up must fail like an unknown id.
        QTest::newRow("Papierkorb") << Element::papierkorb << "";
        QTest::newRow("unbekannt") << "beleg:99" << "";
    }
    void elementNachschlagen()
    {
        QFETCH(QString, kennung);
        QFETCH(QString, id);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        u.lege(QStringLiteral("a.pdf"), "A");
        Laufwerk l(u);
        // Listing the working set first loads the tree; the log is then cleared so lookups can be
        // checked for requests.
        warte(l.ext->enumerator(Element::arbeitsmenge).enumerateItems());
        u.portal.leereProtokoll();
        if (id.isEmpty()) {
            try {
                warte(l.ext->item(kennung));
                QFAIL("kein Fehler");
            } catch (const LaufwerkFehler &f) {
                // The error must carry the kind keinElement together with the identifier that was
                // asked for.
                QCOMPARE(f, LaufwerkFehler(LaufwerkFehler::Art::keinElement, kennung));
            }
        } else {
            const Element e = warte(l.ext->item(kennung));
            QCOMPARE(e.knoten().id, id);
            QCOMPARE(e.itemIdentifier(), kennung);
        }
        // Lookups answer from the tree held.
        QVERIFY(u.portal.protokoll().isEmpty());
    }

    void dokumentHolen_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("falscheSumme");
        QTest::addColumn<int>("code");
        QTest::newRow("Beleg") << "beleg" << false << 0;
        QTest::newRow("Rechnung") << "rechnung" << false << 0;
        // Only belege have their digest checked; a wrong digest there fails with -1004.
        QTest::newRow("Beleg mit falscher Summe") << "beleg" << true << -1004;
        QTest::newRow("Rechnung mit falscher Summe wird nicht geprüft") << "rechnung" << true << 0;
    }
    void dokumentHolen()
    {
        QFETCH(QString, art);
        QFETCH(bool, falscheSumme);
        QFETCH(int, code);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Testportal::Dokument d;
        d.art = art;
        d.name = QStringLiteral("a.pdf");
        d.datum = QStringLiteral("2024-05-02");
        // 300 KiB of content, so the download is not a trivial small body.
        d.inhalt = QByteArray(300 * 1024, 'p');
        if (falscheSumme)
            d.sha256 = QString(64, QLatin1Char('0'));
        const qint64 id = u.portal.legeAb(0, d);
        Laufwerk l(u);
        warte(l.ext->stand().aktualisiere());
        const QString kennung = art + QLatin1Char(':') + QString::number(id);

        if (code != 0) {
            QCOMPARE(fehlercode(l.ext->fetchContents(kennung)), code);
            // A failed check must leave no file behind in the fetch folder.
            QCOMPARE(inhalt(l.abholen), QStringList());
            return;
        }
        const FileProviderExtension::Inhalt geholt = warte(l.ext->fetchContents(kennung));
        QCOMPARE(lies(geholt.pfad), d.inhalt);
        // The copy lands in the fetch folder under a file name that is a UUID.
        QCOMPARE(QFileInfo(geholt.pfad).path(), l.abholen);
        QVERIFY(!QUuid::fromString(QFileInfo(geholt.pfad).fileName()).isNull());
        // The element handed back is the node held in the state, not a rebuilt one.
        QCOMPARE(geholt.element.knoten(), l.ext->stand().knoten().value(kennung));
        QCOMPARE(inhalt(l.abholen), QStringList{QFileInfo(geholt.pfad).fileName()});
        // Exactly one download request, and no second fetch of the feed.
        QCOMPARE(u.portal.anfragen(QStringLiteral("*/*/*")).size(), 1);
    }

    void holenScheitert_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::addColumn<int>("code");
        // Missing token, 401 and 403 share one code; missing documents, server errors, dropped
        // connections and truncated bodies share another.
        QTest::newRow("kein Token") << "token" << -1000;
        QTest::newRow("401") << "401" << -1000;
        QTest::newRow("403") << "403" << -1000;
        QTest::newRow("404") << "404" << -1004;
        QTest::newRow("500") << "500" << -1004;
        QTest::newRow("keine Verbindung") << "abbruch" << -1004;
        QTest::newRow("abgeschnitten") << "riesig" << -1004;
    }
    void holenScheitert()
    {
        QFETCH(QString, fall);
        QFETCH(int, code);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const qint64 id = u.lege(QStringLiteral("a.pdf"), QByteArray(4096, 'a'));
        Laufwerk l(u);
        warte(l.ext->stand().aktualisiere());
        const QString muster = QStringLiteral("belege/*/original");
        // Each case breaks the download in a different way, then the fetch must fail cleanly.
        if (fall == QLatin1String("token"))
            u.setzeToken(std::nullopt);
        else if (fall == QLatin1String("abbruch"))
            for (int i = 0; i < 2; ++i)
                u.portal.stoere(muster, Testportal::Stoerung::abbruch());
        else if (fall == QLatin1String("riesig"))
            u.portal.stoere(muster, Testportal::Stoerung::riesigeLaenge());
        else
            u.portal.stoere(muster, Testportal::Stoerung::antwort(fall.toInt(), "{}"));
        QCOMPARE(fehlercode(l.ext->fetchContents(QStringLiteral("beleg:%1").arg(id))), code);
        // No failed download may leave a file in the fetch folder.
        QCOMPARE(inhalt(l.abholen), QStringList());
    }

    void ordnerUndUnbekanntesHolen_data()
    {
        QTest::addColumn<QString>("kennung");
        QTest::newRow("Ordner") << "belege";
        QTest::newRow("Wurzelbehälter") << Element::wurzelbehaelter;
        QTest::newRow("Wurzel") << "wurzel";
        QTest::newRow("unbekannt") << "beleg:404";
    }
    void ordnerUndUnbekanntesHolen()
    {
        QFETCH(QString, kennung);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        // Folders, the root and unknown ids fail with -1005 before any request is made.
        QCOMPARE(fehlercode(l.ext->fetchContents(kennung)), -1005);
        QVERIFY(u.portal.protokoll().isEmpty());
    }

    // Inbox files are served from the local disk, with no request to the portal.
    void eingangsdateiHolen()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const QString datei = u.legeInsEingang(QStringLiteral("AB12__scan.pdf"), "gescannt");
        Laufwerk l(u);
        const FileProviderExtension::Inhalt geholt = warte(l.ext->fetchContents(QStringLiteral("neu:AB12")));
        QCOMPARE(lies(geholt.pfad), QByteArray("gescannt"));
        // The shown name drops the "AB12__" prefix of the file on disk.
        QCOMPARE(geholt.element.knoten().name, QStringLiteral("scan.pdf"));
        QVERIFY(u.portal.protokoll().isEmpty());

        // Taken over by the application in the meantime.
        QVERIFY(QDir(u.eingang()).mkdir(QStringLiteral("Hochgeladen")));
        // Moving the file into Hochgeladen makes it vanish from the inbox, as when the application
        // takes it over.
        QVERIFY(QFile::rename(datei, u.eingang() + QStringLiteral("/Hochgeladen/scan.pdf")));
        // The file is now gone, so fetching fails with -1000.
        QCOMPARE(fehlercode(l.ext->fetchContents(QStringLiteral("neu:AB12"))), -1000);
        // The earlier fetched copy is still the only file, so the failed fetch wrote nothing.
        QCOMPARE(inhalt(l.abholen), QStringList{QFileInfo(geholt.pfad).fileName()});
    }

    void anlegenImEingang()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        const QString quelle = u.pfad(QStringLiteral("quelle.pdf"));
        QVERIFY(schreibe(quelle, "%PDF-1.4 inhalt"));
        // A slash in the wanted name cannot be part of a file name, and is expected as "-" in the
        // stored name.
        const Element neu = warte(l.ext->createItem(vorlage(Knoten::eingang, QStringLiteral("A/B.pdf")), quelle));

        const QStringList dateien = inhalt(u.eingang());
        QCOMPARE(dateien.size(), 2);
        // ".quib" sorts before the upper-case UUID, so it comes first in the list.
        QCOMPARE(dateien.first(), QStringLiteral(".quib"));
        const QRegularExpression form(QStringLiteral("^([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})__A-B\\.pdf$"));
        const QRegularExpressionMatch treffer = form.match(dateien.last());
        QVERIFY2(treffer.hasMatch(), qPrintable(dateien.last()));
        QCOMPARE(lies(u.eingang() + QLatin1Char('/') + dateien.last()), QByteArray("%PDF-1.4 inhalt"));
        // The ".quib" file holds the tenant id.
        QCOMPARE(lies(u.eingang() + QStringLiteral("/.quib")), u.mandant.toUtf8());

        // The node id reuses the UUID from the file name after "neu:".
        const QString id = QStringLiteral("neu:") + treffer.captured(1);
        QCOMPARE(neu.knoten().id, id);
        QCOMPARE(neu.parentItemIdentifier(), Knoten::eingang);
        QCOMPARE(neu.filename(), QStringLiteral("A-B.pdf"));
        // The new node is already in the held state, without a refresh.
        QCOMPARE(l.ext->stand().knoten().value(id), neu.knoten());
        // The source file is copied, not moved.
        QCOMPARE(lies(quelle), QByteArray("%PDF-1.4 inhalt"));

        // A second file of the same name is listed beside it; one of the two
        // carries a clash number.
        const Element zweite = warte(l.ext->createItem(vorlage(Knoten::eingang, QStringLiteral("A-B.pdf")), quelle));
        QCOMPARE(inhalt(u.eingang()).size(), 3);
        const QString name1 = l.ext->stand().knoten().value(id).name;
        const QString name2 = l.ext->stand().knoten().value(zweite.knoten().id).name;
        QCOMPARE(zweite.filename(), name2);
        QVERIFY(name1 != name2);
        // Both files stay on disk; exactly one is shown with the plain name and the other gets a
        // clash number.
        QCOMPARE(QSet<QString>({name1, name2}).contains(QStringLiteral("A-B.pdf")), true);
    }

    void ablegenInZweiSchritten()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        const QString quelle = u.pfad(QStringLiteral("quelle.pdf"));
        QVERIFY(schreibe(quelle, "%PDF-1.4 erst"));
        // Readied: copied, but hidden until it is put in place.
        const FileProviderExtension::Ablage verworfen =
            warte(l.ext->bereiteAblageVor(vorlage(Knoten::eingang, QStringLiteral("a.pdf")), quelle));
        QStringList dateien = inhalt(u.eingang());
        QCOMPARE(dateien.size(), 2);
        QCOMPARE(dateien.first(), QStringLiteral(".quib"));
        // The readied copy has a hidden temporary name and is not yet counted as an inbox file.
        QVERIFY2(dateien.last().startsWith(u".quib-schreiben-"), qPrintable(dateien.last()));
        QVERIFY(Ablagestand::eingangsdateien(u.mandant).isEmpty());
        FileProviderExtension::verwirf(verworfen);
        // Discarding removes the temporary file and leaves only ".quib".
        QCOMPARE(inhalt(u.eingang()), QStringList{QStringLiteral(".quib")});

        QVERIFY(schreibe(quelle, "%PDF-1.4 dann"));
        const FileProviderExtension::Ablage ablage =
            warte(l.ext->bereiteAblageVor(vorlage(Knoten::eingang, QStringLiteral("a.pdf")), quelle));
        const Element neu = warte(l.ext->legeAb(ablage));
        dateien = inhalt(u.eingang());
        // Putting it in place gives the final name of UUID, "__" and the name, with the UUID from
        // the readied Ablage.
        QCOMPARE(dateien, (QStringList{QStringLiteral(".quib"), ablage.uuid + QStringLiteral("__a.pdf")}));
        // The contents are those read at the second bereiteAblageVor, not the discarded first
        // ones.
        QCOMPARE(lies(u.eingang() + QLatin1Char('/') + dateien.last()), QByteArray("%PDF-1.4 dann"));
        QCOMPARE(neu.knoten().id, QStringLiteral("neu:") + ablage.uuid);
        QCOMPARE(l.ext->stand().knoten().value(neu.knoten().id), neu.knoten());
    }

    void langerNameBleibtEinName()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        const QString quelle = u.pfad(QStringLiteral("q"));
        QVERIFY(schreibe(quelle, "x"));
        // 150 times "ä" is 300 bytes in UTF-8, more than a 255-byte file name allows once the UUID
        // prefix is added.
        const QString lang = QString(150, QChar(u'ä')) + QStringLiteral(".pdf");
        const Element neu = warte(l.ext->createItem(vorlage(Knoten::eingang, lang), quelle));
        const QStringList dateien = inhalt(u.eingang());
        QCOMPARE(dateien.size(), 2);
        // The shortened name must fit in 255 bytes on disk and still keep its ".pdf" ending.
        QVERIFY(QFile::encodeName(dateien.last()).size() <= 255);
        QVERIFY(dateien.last().endsWith(QStringLiteral(".pdf")));
        // After the 36-character UUID and "__", the rest of the file name is exactly the shown
        // name.
        QCOMPARE(dateien.last().mid(38), neu.filename());
        QCOMPARE(neu.knoten().id, QStringLiteral("neu:") + dateien.last().left(36));
    }

    void anlegenAbgelehnt_data()
    {
        QTest::addColumn<FileProviderExtension::Vorlage>("v");
        QTest::addColumn<bool>("mitInhalt");
        QTest::newRow("in Belege") << vorlage(Knoten::belege, QStringLiteral("a.pdf")) << true;
        QTest::newRow("in die Wurzel") << vorlage(Element::wurzelbehaelter, QStringLiteral("a.pdf")) << true;
        QTest::newRow("in einen Monat") << vorlage(QStringLiteral("belege/2024-05"), QStringLiteral("a.pdf")) << true;
        // A directory type asks for a folder, which cannot be created.
        QTest::newRow("Ordner") << vorlage(Knoten::eingang, QStringLiteral("neu"), QStringLiteral("inode/directory"))
                                << true;
        QTest::newRow("ohne Inhalt") << vorlage(Knoten::eingang, QStringLiteral("a.pdf")) << false;
    }
    void anlegenAbgelehnt()
    {
        QFETCH(FileProviderExtension::Vorlage, v);
        QFETCH(bool, mitInhalt);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        const QString quelle = u.pfad(QStringLiteral("q.pdf"));
        QVERIFY(schreibe(quelle, "x"));
        QCOMPARE(fehlercode(l.ext->createItem(v, mitInhalt ? std::optional(quelle) : std::nullopt)), 3328);
        // A refused create must not even create the inbox folder.
        QVERIFY(!QFileInfo::exists(u.eingang()));
    }

    void anlegenOhneContainer()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        const QString quelle = u.pfad(QStringLiteral("q.pdf"));
        QVERIFY(schreibe(quelle, "x"));
        Laufwerk l(u);
        // XDG_DATA_HOME now points at a regular file, set after the extension was built; creating
        // must still fail with 3328.
        u.setzeUmgebung("XDG_DATA_HOME", QFile::encodeName(quelle));
        QCOMPARE(fehlercode(l.ext->createItem(vorlage(Knoten::eingang, QStringLiteral("a.pdf")), quelle)), 3328);
    }

    void anlegenScheitertOhneReste_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::newRow("Quelle fehlt") << "fehlt";
        QTest::newRow("Quelle ist ein Ordner") << "ordner";
        QTest::newRow("Quelle ist ein Link") << "link";
        QTest::newRow("Lesefehler mitten im Kopieren") << "lesefehler";
    }
    void anlegenScheitertOhneReste()
    {
        QFETCH(QString, fall);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        // A regular file whose first read fails: the copy breaks off after
        // the target was opened.
        const QString quelle = fall == QLatin1String("lesefehler") ? QStringLiteral("/proc/self/mem")
                                                                  : u.pfad(QStringLiteral("quelle"));
        if (fall == QLatin1String("ordner"))
            QVERIFY(QDir().mkpath(quelle));
        if (fall == QLatin1String("link")) {
            QVERIFY(schreibe(u.pfad(QStringLiteral("ziel.pdf")), "x"));
            QVERIFY(QFile::link(u.pfad(QStringLiteral("ziel.pdf")), quelle));
        }
        // These failures surface as std::system_error, not as a LaufwerkFehler code.
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 warte(l.ext->createItem(vorlage(Knoten::eingang, QStringLiteral("a.pdf")), quelle)));
        // The id file may stay; no temporary file, no inbox item.
        QCOMPARE(inhalt(u.eingang()), QStringList{QStringLiteral(".quib")});
        QVERIFY(Ablagestand::eingangsdateien(u.mandant).isEmpty());
    }

    void aendernHinterlaesstKonfliktkopie()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        u.lege(QStringLiteral("a.pdf"), "A");
        Laufwerk l(u);
        warte(l.ext->stand().aktualisiere());
        const Element dokument = warte(l.ext->item(QStringLiteral("beleg:1")));
        QVERIFY(schreibe(l.downloads + QStringLiteral("/vorhanden.pdf"), "alt"));
        const QString neu = u.pfad(QStringLiteral("bearbeitet"));
        QVERIFY(schreibe(neu, "bearbeitet"));

        // Editing is always refused, but each attempt leaves a copy of the new contents in the
        // downloads folder.
        QCOMPARE(fehlercode(l.ext->modifyItem(dokument, neu)), 3328);
        QCOMPARE(fehlercode(l.ext->modifyItem(dokument, neu)), 3328);
        const QStringList namen = inhalt(l.downloads);
        // Two attempts give two separate copies beside the existing file: three entries in all.
        QCOMPARE(namen.size(), 3);
        // Copy names are "quib Konfliktkopie", six upper-case hex digits, then the document's
        // name.
        const QRegularExpression form(QStringLiteral("^quib Konfliktkopie [0-9A-F]{6} ") + QRegularExpression::escape(dokument.filename()) + QLatin1Char('$'));
        for (const QString &name : namen) {
            if (name == QLatin1String("vorhanden.pdf"))
                continue;
            QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
            QCOMPARE(lies(l.downloads + QLatin1Char('/') + name), QByteArray("bearbeitet"));
        }
        // The file that was already there is never overwritten.
        QCOMPARE(lies(l.downloads + QStringLiteral("/vorhanden.pdf")), QByteArray("alt"));

        // Without new contents, or without a downloads folder: only the refusal.
        QCOMPARE(fehlercode(l.ext->modifyItem(dokument, std::nullopt)), 3328);
        // Without new contents nothing is copied.
        QCOMPARE(inhalt(l.downloads).size(), 3);
        QVERIFY(QDir(l.downloads).removeRecursively());
        QCOMPARE(fehlercode(l.ext->modifyItem(dokument, neu)), 3328);
        // A missing downloads folder is not created again for the copy.
        QVERIFY(!QFileInfo::exists(l.downloads));
    }

    void loeschenAbgelehnt()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        try {
            // deleteItem is called directly and throws at once, without a task to wait on.
            l.ext->deleteItem(Knoten::belege);
            QFAIL("kein Fehler");
        } catch (const LaufwerkFehler &f) {
            QCOMPARE(f.code(), 3328);
        }
        // The refused delete leaves the node in the held state.
        QVERIFY(l.ext->stand().knoten().contains(Knoten::belege));
    }

    void aufzaehler_data()
    {
        QTest::addColumn<QString>("kennung");
        QTest::addColumn<std::optional<QString>>("behaelter");
        // The working set maps to no container, the root identifier to the root node and the trash
        // to its own container; other ids pass through unchanged.
        QTest::newRow("Arbeitsmenge") << Element::arbeitsmenge << std::optional<QString>();
        QTest::newRow("Wurzel") << Element::wurzelbehaelter << std::optional<QString>(Knoten::wurzel);
        QTest::newRow("Papierkorb") << Element::papierkorb << std::optional<QString>(QStringLiteral("__papierkorb__"));
        QTest::newRow("Ordner") << "belege/2024" << std::optional<QString>(QStringLiteral("belege/2024"));
    }
    void aufzaehler()
    {
        QFETCH(QString, kennung);
        QFETCH(std::optional<QString>, behaelter);
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Laufwerk l(u);
        QCOMPARE(l.ext->enumerator(kennung).behaelter(), behaelter);
    }

    void portaladresseAusDerUmgebung()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        Testportal anderes;
        // A second portal with one empty company and its own token, so any request that reaches it
        // can be told apart.
        anderes.neueFirma({});
        QVERIFY(anderes.starte());
        u.setzeToken(anderes.tokenFuer(0));
        // QUIB_API is set before the Laufwerk is built, so the extension takes its base address
        // from it.
        u.setzeUmgebung("QUIB_API", anderes.apiBasis().toUtf8());
        Laufwerk l(u);
        QCOMPARE(l.ext->stand().portal().basis(), QUrl(anderes.apiBasis()));
        warte(l.ext->stand().aktualisiere());
        QCOMPARE(anderes.anfragen(QStringLiteral("ablage")).size(), 1);
        // Nothing may reach the environment's own portal.
        QVERIFY(u.portal.protokoll().isEmpty());
    }

    void tokenAusDemSchluesselbund()
    {
        Laufwerksumgebung u;
        QVERIFY(u.bereit());
        // A fresh UUID gives a keyring entry that cannot clash with any other stored account.
        const QString mandant = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QStringList konto{QStringLiteral("service"), Gemeinsam::dienst(), QStringLiteral("account"), mandant};
        if (!secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=x")} + konto, u.token.toUtf8())) {
            // Where QUIB_BAU_ORDNER is set, a missing keyring counts as a failure instead of a
            // skip.
            if (qEnvironmentVariableIsSet("QUIB_BAU_ORDNER"))
                QFAIL("secret-tool store scheitert in der Schlüsselbund-Sitzung");
            QSKIP("kein Secret Service erreichbar");
        }
        const qint64 id = u.lege(QStringLiteral("a.pdf"), "schluessel");
        FileProviderExtension::Einstellungen e;
        e.mandant = mandant;
        // No token source is set, so the token is expected to come from the keyring entry stored
        // above.
        e.abholordner = u.pfad(QString());
        FileProviderExtension ext(e);
        QCOMPARE(ext.stand().token(), std::optional<QString>(u.token));
        const FileProviderExtension::Inhalt geholt = [&] {
            warte(ext.stand().aktualisiere());
            return warte(ext.fetchContents(QStringLiteral("beleg:%1").arg(id)));
        }();
        // The keyring entry is cleared before the last check, so a failed comparison does not
        // leave it behind.
        secretTool(QStringList{QStringLiteral("clear")} + konto);
        QCOMPARE(lies(geholt.pfad), QByteArray("schluessel"));
    }
};

QTEST_GUILESS_MAIN(FileProviderExtensionTest)
#include "FileProviderExtensionTest.moc"
