/*
 * Checks how Ordnerwahl judges a chosen target folder and how it copies files into a company's
 * folder. ungeeignet rejects system, home-level and hidden folders. syncDienst names the sync
 * service a folder lies in. konflikt finds a company whose folder overlaps the chosen one. sende
 * copies files under numbered names instead of replacing existing ones. The fixture builds a fake
 * home and runtime folder with two symbolic links inside one temporary directory, and aufgeloest
 * maps the table rows' short paths onto it. The sende tests use fresh temporary folders instead.
 */
#include "hilfen/Dateiinhalt.h"
#include "upload/Ordnerwahl.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <system_error>

#include <sys/stat.h>

using namespace quib;

namespace {

// Relative paths of the table rows are read below the test's home folder
// ("~/…") or its runtime folder ("run/…"); the rest are absolute.
QString aufgeloest(const QString &pfad, const QString &home, const QString &laufzeit)
{
    // Only "~" alone and "~/…" are expanded. "~x" is passed on unchanged, so the row with that
    // name tests a plain relative name.
    if (pfad == QLatin1String("~"))
        return home;
    if (pfad.startsWith(QLatin1String("~/")))
        return home + pfad.mid(1);
    if (pfad.startsWith(QLatin1String("run/")))
        return laufzeit + pfad.mid(3);
    return pfad;
}

void schreibe(const QString &pfad, const QByteArray &inhalt)
{
    // Parent folders are made first, so a test can write below folders that do not exist yet.
    QDir().mkpath(QFileInfo(pfad).path());
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(inhalt), inhalt.size());
}

QStringList sichtbar(const QString &ordner)
{
    QDir d(ordner);
    // Lists only files, hidden and system ones included, sorted by name. Folders are left out, but
    // a leftover hidden temporary file would still show and change the count.
    return d.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// The fixture fields are set once in initTestCase and shared by every test function of the class.
class OrdnerwahlTest : public QObject {
    Q_OBJECT

    QTemporaryDir wurzel;
    // The fake home folder, passed to Ordnerwahl in place of the real one.
    QString home;
    // The fake runtime folder, below which the gvfs mounts of the syncDienst rows lie.
    QString laufzeit;

private slots:
    void initTestCase()
    {
        QVERIFY(wurzel.isValid());
        home = wurzel.filePath(QStringLiteral("home/anna"));
        laufzeit = wurzel.filePath(QStringLiteral("run"));
        // Only Belege, Dropbox/Firma and run/gvfs are created. Paths such as ~/Downloads,
        // ~/.config or ~/Firmen/Nord in the tables never exist, so the functions must judge paths
        // that are not on disk.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Belege")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Dropbox/Firma")));
        QVERIFY(QDir().mkpath(laufzeit + QStringLiteral("/gvfs")));
        // A folder in the home that leads elsewhere: judged by its target.
        QVERIFY(QFile::link(QStringLiteral("/etc"), home + QStringLiteral("/systemlink")));
        // This link into a sync folder is used by both syncDienst and konflikt to show that links
        // are judged by their target.
        QVERIFY(QFile::link(home + QStringLiteral("/Dropbox/Firma"), home + QStringLiteral("/Firmenlink")));
    }

    void ungeeignet_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::addColumn<bool>("erwartet");
        // Roots, the home itself and standard system trees are unsuitable. Ordinary folders below
        // the mount and media roots, below Downloads or below /opt are allowed.
        QTest::newRow("wurzel") << "/" << true;
        QTest::newRow("home") << "~" << true;
        QTest::newRow("home mit schraegstrich") << "~/" << true;
        QTest::newRow("downloads") << "~/Downloads" << true;
        QTest::newRow("in downloads") << "~/Downloads/Belege" << false;
        QTest::newRow("home-ordner") << "/home" << true;
        QTest::newRow("etc") << "/etc" << true;
        QTest::newRow("in usr") << "/usr/share/doc" << true;
        QTest::newRow("in var") << "/var/lib/quib" << true;
        QTest::newRow("in proc") << "/proc/1" << true;
        QTest::newRow("opt") << "/opt" << true;
        QTest::newRow("in opt") << "/opt/belege" << false;
        QTest::newRow("media") << "/media" << true;
        QTest::newRow("externe platte") << "/media/anna/USB/Belege" << false;
        QTest::newRow("mnt") << "/mnt" << true;
        QTest::newRow("in mnt") << "/mnt/nas/Belege" << false;
        QTest::newRow("run media") << "/run/media" << true;
        QTest::newRow("in run media") << "/run/media/anna/Disk" << false;
        // A hidden folder directly in the home is unsuitable, and so is a folder beneath it. A
        // hidden folder below an ordinary one is not.
        QTest::newRow("versteckt im home") << "~/.config/quib" << true;
        QTest::newRow("versteckt direkt") << "~/.local" << true;
        QTest::newRow("versteckt tiefer") << "~/Belege/.alt" << false;
        QTest::newRow("belege") << "~/Belege" << false;
        // ".." is resolved before judging, so this path counts as Downloads.
        QTest::newRow("punkte im pfad") << "~/Belege/../Downloads" << true;
        QTest::newRow("link auf system") << "~/systemlink" << true;
        // The link's target counts even when the chosen folder beneath the link does not exist
        // yet.
        QTest::newRow("unter link auf system") << "~/systemlink/neu" << true;
        QTest::newRow("name mit homepraefix") << "~x" << false;
    }

    void ungeeignet()
    {
        QFETCH(QString, ordner);
        QFETCH(bool, erwartet);
        QCOMPARE(Ordnerwahl::ungeeignet(aufgeloest(ordner, home, laufzeit), home), erwartet);
    }

    void syncDienst_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::addColumn<QString>("erwartet"); // empty: none
        QTest::newRow("nextcloud") << "~/Nextcloud" << "Nextcloud";
        // Any folder below a service folder counts, not only the service folder itself.
        QTest::newRow("in nextcloud") << "~/Nextcloud/Firma/2024" << "Nextcloud";
        QTest::newRow("owncloud") << "~/ownCloud/x" << "ownCloud";
        QTest::newRow("dropbox") << "~/Dropbox/Firma" << "Dropbox";
        // The service folder must match a whole path component; a name that only starts with it is
        // no match.
        QTest::newRow("dropbox praefix") << "~/DropboxArchiv" << "";
        QTest::newRow("onedrive") << "~/OneDrive" << "OneDrive";
        QTest::newRow("pcloud") << "~/pCloudDrive/a" << "pCloud";
        QTest::newRow("mega") << "~/MEGA/a" << "MEGA";
        QTest::newRow("seadrive") << "~/SeaDrive/a" << "Seafile";
        // A folder named with this prefix, a dash and an account counts for the service, whatever
        // the account part holds.
        QTest::newRow("insync mit konto") << "~/Insync-anna@example.org/Belege" << "Google Drive";
        // Below the runtime folder's gvfs, the mount type before the colon decides. A dav mount
        // gets a generic wording, while a share mount counts as no service.
        QTest::newRow("google gvfs") << "run/gvfs/google-drive:host=gmail.com,user=anna/Belege" << "Google Drive";
        QTest::newRow("onedrive gvfs") << "run/gvfs/onedrive:host=example.org/x" << "OneDrive";
        QTest::newRow("dav gvfs") << "run/gvfs/dav:host=cloud.example.org,ssl=true" << "einem Cloud-Speicher";
        QTest::newRow("anderes gvfs") << "run/gvfs/smb-share:server=nas,share=belege" << "";
        QTest::newRow("belege") << "~/Belege" << "";
        QTest::newRow("link in dropbox") << "~/Firmenlink" << "Dropbox";
        // Names are matched case-sensitively, so a lowercase service folder is no match.
        QTest::newRow("gross-klein zaehlt") << "~/dropbox/a" << "";
    }

    void syncDienst()
    {
        QFETCH(QString, ordner);
        QFETCH(QString, erwartet);
        const auto dienst = Ordnerwahl::syncDienst(aufgeloest(ordner, home, laufzeit), home, laufzeit);
        // No service and an empty name both become an empty string here, which the rows use for
        // "none".
        QCOMPARE(dienst.value_or(QString()), erwartet);
    }

    void konflikt_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::addColumn<QString>("erwartet"); // mandant, empty: none
        QTest::newRow("gleich") << "~/Firmen/Nord" << "n";
        QTest::newRow("darin") << "~/Firmen/Nord/Upload" << "n";
        // A chosen folder that contains a company's folder conflicts, just as one inside it does.
        QTest::newRow("umfasst") << "~/Firmen" << "n";
        // Nord2 only shares a string prefix with Nord, so whole path components are compared, not
        // characters.
        QTest::newRow("geschwister mit praefix") << "~/Firmen/Nord2" << "";
        // Firmenlink resolves to the third company's folder, so the link target is what gets
        // compared.
        QTest::newRow("ueber link") << "~/Firmenlink" << "d";
        QTest::newRow("frei") << "~/Belege" << "";
    }

    void konflikt()
    {
        QFETCH(QString, ordner);
        QFETCH(QString, erwartet);
        // The first value of each Firma is the mandant compared below, and the third is the
        // company's folder. Neither Firmen folder exists on disk.
        const QList<Firma> firmen{
            {QStringLiteral("n"), QStringLiteral("Nord"), home + QStringLiteral("/Firmen/Nord")},
            {QStringLiteral("s"), QStringLiteral("Süd"), home + QStringLiteral("/Firmen/Süd")},
            {QStringLiteral("d"), QStringLiteral("Dropbox"), home + QStringLiteral("/Dropbox/Firma")},
        };
        const auto treffer = Ordnerwahl::konflikt(aufgeloest(ordner, home, laufzeit), firmen);
        QCOMPARE(treffer ? treffer->mandant : QString(), erwartet);
    }

    void sendeNummeriertOhneZuErsetzen()
    {
        QTemporaryDir quelle;
        QTemporaryDir ziel;
        // The source holds a file that clashes twice, a file without extension that clashes once
        // and a subfolder. The call also adds a path that does not exist.
        schreibe(quelle.filePath(QStringLiteral("Rechnung.pdf")), "neu");
        schreibe(quelle.filePath(QStringLiteral("Notiz")), "notiz");
        QVERIFY(QDir(quelle.path()).mkdir(QStringLiteral("Ordner")));
        schreibe(ziel.filePath(QStringLiteral("Rechnung.pdf")), "eins");
        schreibe(ziel.filePath(QStringLiteral("Rechnung (2).pdf")), "zwei");
        schreibe(ziel.filePath(QStringLiteral("Notiz")), "alt");

        const Firma firma{QStringLiteral("m"), QStringLiteral("M"), ziel.path()};
        // The subfolder and the missing file are skipped without error and are missing from the
        // result, which holds only the target paths written, in input order.
        const QStringList kopien = Ordnerwahl::sende(
            {quelle.filePath(QStringLiteral("Rechnung.pdf")), quelle.filePath(QStringLiteral("Ordner")),
             quelle.filePath(QStringLiteral("fehlt.pdf")), quelle.filePath(QStringLiteral("Notiz"))},
            firma);

        // Rechnung.pdf and Rechnung (2).pdf are taken, so the next free number is 3. Notiz has no
        // extension, so its number goes at the end.
        QCOMPARE(kopien, QStringList({ziel.filePath(QStringLiteral("Rechnung (3).pdf")),
                                      ziel.filePath(QStringLiteral("Notiz (2)"))}));
        // Files already in the target keep their content; nothing is overwritten.
        QCOMPARE(test::lies(ziel.filePath(QStringLiteral("Rechnung.pdf"))), QByteArray("eins"));
        QCOMPARE(test::lies(ziel.filePath(QStringLiteral("Rechnung (2).pdf"))), QByteArray("zwei"));
        QCOMPARE(test::lies(ziel.filePath(QStringLiteral("Rechnung (3).pdf"))), QByteArray("neu"));
        QCOMPARE(test::lies(ziel.filePath(QStringLiteral("Notiz"))), QByteArray("alt"));
        QCOMPARE(test::lies(ziel.filePath(QStringLiteral("Notiz (2)"))), QByteArray("notiz"));
        // No temporary file is left behind for the pipeline to find.
        QCOMPARE(sichtbar(ziel.path()).size(), 5);
    }

    void sendeVersagtOhneHalbeDatei()
    {
        QTemporaryDir quelle;
        QTemporaryDir ziel;
        schreibe(quelle.filePath(QStringLiteral("a.pdf")), "a");
        const Firma firma{QStringLiteral("m"), QStringLiteral("M"), ziel.path()};
        // A regular file whose reading fails at once: the process's memory
        // file refuses a read at address 0.
        bool geworfen = false;
        try {
            // /proc/self/mem is a regular file, so it is not skipped like a folder. Its read
            // fails, and sende then throws std::system_error.
            Ordnerwahl::sende({quelle.filePath(QStringLiteral("a.pdf")), QStringLiteral("/proc/self/mem")}, firma);
        } catch (const std::system_error &) {
            geworfen = true;
        }
        QVERIFY(geworfen);
        // The copy made before the failure stays; nothing half-written does.
        QCOMPARE(sichtbar(ziel.path()), QStringList{QStringLiteral("a.pdf")});

        // A folder that does not exist is a failure too, not a silent skip.
        const Firma weg{QStringLiteral("m"), QStringLiteral("M"), ziel.filePath(QStringLiteral("fehlt"))};
        // A target folder that is missing makes even a readable file throw.
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 Ordnerwahl::sende({quelle.filePath(QStringLiteral("a.pdf"))}, weg));
    }

    void sendeVersagtAnDateiOhneInhalt_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("Socket") << "socket";
        QTest::newRow("benannte Pipe") << "pipe";
        QTest::newRow("Gerät") << "geraet";
    }

    // Something that is there but has no content to copy is a failed copy,
    // not a file skipped in silence: only missing files and folders are.
    void sendeVersagtAnDateiOhneInhalt()
    {
        QFETCH(QString, art);
        QTemporaryDir quelle;
        QTemporaryDir ziel;
        schreibe(quelle.filePath(QStringLiteral("a.pdf")), "a");
        QString fremd = quelle.filePath(QStringLiteral("b.pdf"));
        // Declared outside the branch, so the socket keeps listening until the call below has
        // finished.
        QLocalServer server;
        if (art == QLatin1String("socket"))
            QVERIFY(server.listen(fremd));
        else if (art == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(fremd).constData(), 0600), 0);
        else
            fremd = QStringLiteral("/dev/null");
        // Ensures the special path exists, so the failure below cannot be the silent skip of a
        // missing file.
        QVERIFY(QFileInfo::exists(fremd));

        const Firma firma{QStringLiteral("m"), QStringLiteral("M"), ziel.path()};
        std::optional<QString> gescheitert;
        try {
            // Order matters: a.pdf is copied, fehlt.pdf is skipped, and then the special file
            // fails.
            Ordnerwahl::sende({quelle.filePath(QStringLiteral("a.pdf")), quelle.filePath(QStringLiteral("fehlt.pdf")),
                               fremd, quelle.filePath(QStringLiteral("c.pdf"))},
                              firma);
        } catch (const Ordnerwahl::Sendefehler &fehler) {
            // datei() names the source path that failed, so the test can tell which entry caused
            // the error.
            gescheitert = fehler.datei();
        }
        QCOMPARE(gescheitert, std::optional<QString>(fremd));
        // Only a.pdf arrived; nothing was written for the special file.
        QCOMPARE(sichtbar(ziel.path()), QStringList{QStringLiteral("a.pdf")});
    }
};

QTEST_GUILESS_MAIN(OrdnerwahlTest)
#include "OrdnerwahlTest.moc"
