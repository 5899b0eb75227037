/*
 * Prepares and runs the quib program as a child process. The constructor builds the folders and
 * starts the in-process portal with one company. It then writes settings that list and approve the
 * company and stores its token, setting gueltig_ only when every step succeeded. starte launches
 * the program with an environment pointing at those folders and that portal, and ausgabe gathers
 * its merged output across runs. The destructor kills a program still running, removes the token
 * and releases the mirror's locks.
 */
#include "hilfen/Programmlauf.h"

#include "Modell/Schluesselbund.h"
#include "hilfen/Firmenordner.h"
#include "hilfen/Modellumgebung.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <csignal>

namespace quib::test {

Programmlauf::Programmlauf()
    : prozess_(std::make_unique<QProcess>())
{
    // Each early return leaves gueltig_ false, so a test can check gueltig() and give up.
    if (!ordner_.isValid())
        return;
    firmaNr = portal.neueFirma({});
    if (!portal.starte())
        return;
    // A unique mandant keeps this run's keyring item apart from other tests that share the
    // keyring.
    const QString mandant = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    firma = Firma{mandant, QStringLiteral("Muster GmbH"), ordner_.filePath(QStringLiteral("Belege Muster"))};

    for (const char *name : {"home", "run", "daten", "konfiguration/quib", "cache"})
        QDir().mkpath(ordner_.filePath(QString::fromLatin1(name)));
    // Owner-only access, since an XDG runtime directory has to be private to its user.
    QFile::setPermissions(ordner_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QJsonObject werte;
    werte.insert(QStringLiteral("firmen"), Firma::alsJson({firma}));
    werte.insert(QStringLiteral("bestaetigt"), QJsonArray{mandant});
    // Left alone: the login item is no part of these runs.
    werte.insert(QStringLiteral("autostart"), false);
    QFile einstellungen(ordner_.filePath(QStringLiteral("konfiguration/quib/einstellungen.json")));
    const QByteArray text = QJsonDocument(werte).toJson();
    if (!einstellungen.open(QIODevice::WriteOnly) || einstellungen.write(text) != text.size())
        return;
    einstellungen.close();
    // The token the portal issued for the company is stored under the mandant; only this write's
    // success makes the fixture valid.
    gueltig_ = Schluesselbund::schreibe(portal.tokenFuer(firmaNr), mandant);
}

Programmlauf::~Programmlauf()
{
    // Killed rather than asked to stop; the wait gives up after 30 seconds.
    if (prozess_->state() != QProcess::NotRunning) {
        prozess_->kill();
        prozess_->waitForFinished(30000);
    }
    Schluesselbund::loesche(firma.mandant);
    // The mirror locks its files and folders, which would keep the
    // temporary folder from being removed.
    hilfen::Firmenordner::gibAllesFrei(ordner_.path());
}

QString Programmlauf::daten() const
{
    return ordner_.filePath(QStringLiteral("daten/quib"));
}

QString Programmlauf::zustandsdatei() const
{
    return daten() + QStringLiteral("/spiegel-") + firma.mandant + QStringLiteral(".json");
}

void Programmlauf::legeBelege(int anzahl)
{
    for (int i = 0; i < anzahl; ++i) {
        Testportal::Dokument d;
        d.name = QStringLiteral("beleg-%1.pdf").arg(i + 1);
        d.datum = QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate);
        d.inhalt = "%PDF beleg " + QByteArray::number(i + 1);
        d.mime = QStringLiteral("application/pdf");
        portal.legeAb(firmaNr, d);
    }
}

QProcess &Programmlauf::starte()
{
    if (prozess_->state() != QProcess::NotRunning)
        return *prozess_;
    // Collects what the previous process wrote before it is replaced, so earlier runs' output
    // stays in ausgabe_.
    ausgabe();
    // A new QProcess for each start, so the one that ended last stays readable until the next
    // start.
    prozess_ = std::make_unique<QProcess>();
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert(QStringLiteral("HOME"), ordner_.filePath(QStringLiteral("home")));
    umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), ordner_.filePath(QStringLiteral("run")));
    umgebung.insert(QStringLiteral("XDG_DATA_HOME"), ordner_.filePath(QStringLiteral("daten")));
    umgebung.insert(QStringLiteral("XDG_CONFIG_HOME"), ordner_.filePath(QStringLiteral("konfiguration")));
    umgebung.insert(QStringLiteral("XDG_CACHE_HOME"), ordner_.filePath(QStringLiteral("cache")));
    // The offscreen platform lets the program run without a display.
    umgebung.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points the program at the test portal instead of its built-in address.
    umgebung.insert(QStringLiteral("QUIB_API"), portal.apiBasis());
    // Removed so the child never inherits this variable from the test's own environment.
    umgebung.remove(QStringLiteral("QUIB_DEMO"));
    prozess_->setProcessEnvironment(umgebung);
    // Stdout and stderr merged into one channel, which ausgabe reads as a whole.
    prozess_->setProcessChannelMode(QProcess::MergedChannels);
    prozess_->start(QStringLiteral(QUIB_PROGRAMM), {});
    // Set before waiting, so ausgabe reads from this process even if it never got going.
    gestartet_ = true;
    prozess_->waitForStarted(30000);
    return *prozess_;
}

bool Programmlauf::sende(int signal)
{
    const qint64 pid = prozess_->processId();
    // A process that is not running, or has no id, gets no signal; otherwise the result is whether
    // kill succeeded.
    return prozess_->state() == QProcess::Running && pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}

QByteArray Programmlauf::ausgabe()
{
    // Before the first start prozess_ is the idle process from the constructor, so nothing is read
    // from it.
    if (gestartet_)
        ausgabe_ += prozess_->readAll();
    return ausgabe_;
}

QStringList Programmlauf::gespiegelt() const
{
    QStringList ergebnis;
    // The roots are always listed in this order, each with its own sorted files, every path
    // prefixed by its root.
    for (const QString &wurzel : {QStringLiteral("Belege"), QStringLiteral("Rechnungen"), hilfen::zuKlaeren}) {
        for (const QString &datei : Modellumgebung::dateienUnter(firma.ordner + u'/' + wurzel))
            ergebnis.append(wurzel + u'/' + datei);
    }
    return ergebnis;
}

QJsonObject Programmlauf::merk() const
{
    QFile datei(zustandsdatei());
    if (!datei.open(QIODevice::ReadOnly))
        return {};
    // A file that is not a JSON object, or has no merk object, also gives an empty object, since
    // each lookup falls back to an empty value.
    return QJsonDocument::fromJson(datei.readAll()).object().value(QStringLiteral("merk")).toObject();
}

} // namespace quib::test
