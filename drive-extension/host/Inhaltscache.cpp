/*
 * Keeps fetched item versions as files named by two SHA-1 hex keys, one for the id and one for the
 * version, joined by a dash. dateien_ tracks each file's size, use counter and open count.
 * uebernimm moves a fetched file in, drops the item's other versions and trims to the size limit.
 * geoeffnet and geschlossen pin files while they are open. Staging files carry the .schreibt-
 * prefix and are never entered in dateien_, so trimming ignores them.
 */
#include "host/Inhaltscache.h"

#include "Dateiablage.h"
#include "EinAusgabe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

const QString stufenPraefix = QStringLiteral(".schreibt-");

[[noreturn]] void wirf(int fehler, const char *was)
{
    throw std::system_error(fehler, std::generic_category(), was);
}

void kopiere(const QByteArray &von, const QByteArray &nach)
{
    Deskriptor quelle(::open(von.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!quelle)
        wirf(errno, "open");
    // O_EXCL refuses an existing target, so a name clash fails instead of overwriting.
    Deskriptor ziel(::open(nach.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!ziel)
        wirf(errno, "open");
    quint64 position = 0;
    for (;;) {
        // Reads in 1 MiB pieces, and an empty piece marks the end of the file. On any failure the
        // partial target is unlinked before throwing.
        const std::optional<QByteArray> stueck = EinAusgabe::liesAb(quelle.fd(), position, 1 << 20);
        if (!stueck) {
            const int fehler = errno;
            ::unlink(nach.constData());
            wirf(fehler, "read");
        }
        if (stueck->isEmpty())
            break;
        if (const int fehler = EinAusgabe::schreibeGanz(ziel.fd(), *stueck)) {
            ::unlink(nach.constData());
            wirf(fehler, "write");
        }
        position += quint64(stueck->size());
    }
    // A close error can report a failed write, so it is handled like a write error. The source is
    // unlinked only after a complete copy.
    if (ziel.schliesse() != 0) {
        const int fehler = errno;
        ::unlink(nach.constData());
        wirf(fehler, "close");
    }
    ::unlink(von.constData());
}

} // namespace

Inhaltscache::Inhaltscache(QString ordner, qint64 grenzeBytes) : ordner_(std::move(ordner)), grenze_(grenzeBytes)
{
    if (!QDir().mkpath(ordner_))
        wirf(EACCES, "mkdir");
    ::chmod(QFile::encodeName(ordner_).constData(), 0700);
    QDir abholen(abholordner());
    if (abholen.exists())
        abholen.removeRecursively();
    if (!QDir().mkpath(abholordner()))
        wirf(EACCES, "mkdir");
    // Files of an earlier run count as used in the order of their times.
    QDir inhalt(ordner_);
    const QFileInfoList liste =
        inhalt.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (const QFileInfo &info : liste) {
        if (info.fileName().startsWith(stufenPraefix)) {
            QFile::remove(info.absoluteFilePath());
            continue;
        }
        dateien_.insert(info.fileName(), Datei{info.size(), ++uhr_, 0});
    }
}

QString Inhaltscache::ordnerFuer(const QString &mandant)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/quib/laufwerk/")
         + mandant;
}

QString Inhaltscache::schluessel(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

std::optional<QString> Inhaltscache::datei(const QString &id, const QString &version)
{
    const QString name = schluessel(id) + QLatin1Char('-') + schluessel(version);
    const auto gefunden = dateien_.find(name);
    if (gefunden == dateien_.end())
        return std::nullopt;
    const QString pfad = ordner_ + QLatin1Char('/') + name;
    if (!QFileInfo::exists(pfad)) {
        dateien_.erase(gefunden);
        return std::nullopt;
    }
    gefunden->benutzt = ++uhr_;
    return pfad;
}

QString Inhaltscache::uebernimm(const QString &quelle, const QString &id, const QString &version, int wartende)
{
    const QString name = schluessel(id) + QLatin1Char('-') + schluessel(version);
    const QString pfad = ordner_ + QLatin1Char('/') + name;
    const QByteArray von = QFile::encodeName(quelle);
    const QByteArray nach = QFile::encodeName(pfad);
    // An open older copy of the same version stays readable through its
    // descriptor; the new file takes its name.
    if (::rename(von.constData(), nach.constData()) != 0) {
        if (errno != EXDEV)
            wirf(errno, "rename");
        const QByteArray zwischen = QFile::encodeName(ordner_ + QLatin1Char('/') + stufenPraefix
                                                      + QUuid::createUuid().toString(QUuid::WithoutBraces));
        kopiere(von, zwischen);
        if (::rename(zwischen.constData(), nach.constData()) != 0) {
            const int fehler = errno;
            ::unlink(zwischen.constData());
            wirf(fehler, "rename");
        }
    }
    struct stat info {};
    const qint64 groesse = ::stat(nach.constData(), &info) == 0 ? qint64(info.st_size) : 0;
    // operator[] creates the entry for a new name. For an existing name, such as a re-fetch of the
    // same version, the open count and the veraltet flag are kept, and wartende is added on top.
    Datei &eintrag = dateien_[name];
    eintrag.groesse = groesse;
    eintrag.benutzt = ++uhr_;
    eintrag.offen += std::max(wartende, 0);
    raeumeAlteVersionen(id, name);
    halteGrenze();
    return pfad;
}

void Inhaltscache::raeumeAlteVersionen(const QString &id, const QString &behalten)
{
    const QString praefix = schluessel(id) + QLatin1Char('-');
    QStringList weg;
    for (auto it = dateien_.begin(); it != dateien_.end(); ++it) {
        if (it.key() == behalten || !it.key().startsWith(praefix))
            continue;
        // Open old versions are only marked here; geschlossen removes each one when its last open
        // ends.
        if (it->offen == 0)
            weg.append(it.key());
        else
            it->veraltet = true;
    }
    for (const QString &name : weg)
        entferne(name);
}

void Inhaltscache::halteGrenze()
{
    qint64 summe = belegt();
    if (summe <= grenze_)
        return;
    // Only files with an open count of 0 are candidates. Sorting the pairs orders them by use
    // value, lowest first: with uses 3, 7 and 9, and the limit exceeded by no more than the size
    // of the file used at 3, only that file is removed.
    std::vector<std::pair<quint64, QString>> kandidaten;
    for (auto it = dateien_.cbegin(); it != dateien_.cend(); ++it)
        if (it->offen == 0)
            kandidaten.emplace_back(it->benutzt, it.key());
    std::sort(kandidaten.begin(), kandidaten.end());
    for (const auto &[benutzt, name] : kandidaten) {
        if (summe <= grenze_)
            break;
        // The sum still includes open files. When those alone exceed the limit, every closed file
        // goes and the sum stays above the limit.
        summe -= dateien_.value(name).groesse;
        entferne(name);
    }
}

void Inhaltscache::entferne(const QString &name)
{
    QFile::remove(ordner_ + QLatin1Char('/') + name);
    dateien_.remove(name);
}

void Inhaltscache::geoeffnet(const QString &pfad)
{
    // The lookup uses the file name only, so any path that ends in a cached name matches. An
    // unknown path is ignored.
    const auto gefunden = dateien_.find(QFileInfo(pfad).fileName());
    if (gefunden != dateien_.end()) {
        ++gefunden->offen;
        gefunden->benutzt = ++uhr_;
    }
}

void Inhaltscache::geschlossen(const QString &pfad)
{
    const auto gefunden = dateien_.find(QFileInfo(pfad).fileName());
    if (gefunden == dateien_.end())
        return;
    if (gefunden->offen > 0)
        --gefunden->offen;
    // The last close of a superseded version removes it. The last close of a current version runs
    // the limit check, since trimming skipped the file while it was open.
    if (gefunden->offen == 0 && gefunden->veraltet) {
        const QString name = gefunden.key();
        entferne(name);
    }
    else if (gefunden->offen == 0)
        halteGrenze();
}

std::pair<QString, Deskriptor> Inhaltscache::legeAn()
{
    const QString pfad =
        ordner_ + QLatin1Char('/') + stufenPraefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Deskriptor fd(::open(QFile::encodeName(pfad).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd)
        wirf(errno, "open");
    return {pfad, std::move(fd)};
}

std::pair<QString, Deskriptor> Inhaltscache::legeKopieAn(const QString &vorlage)
{
    Deskriptor quelle(::open(QFile::encodeName(vorlage).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!quelle)
        wirf(errno, "open");
    auto [pfad, fd] = legeAn();
    if (const int fehler = Dateiablage::kopiereInhalt(quelle.fd(), fd.fd())) {
        QFile::remove(pfad);
        wirf(fehler, "copy");
    }
    return {pfad, std::move(fd)};
}

qint64 Inhaltscache::belegt() const
{
    qint64 summe = 0;
    for (const Datei &datei : dateien_)
        summe += datei.groesse;
    return summe;
}

} // namespace quib
