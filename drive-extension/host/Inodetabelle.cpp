/*
 * Maps node ids to inode numbers in both directions, with the root fixed at wurzelnummer, and can
 * save the mapping as JSON. Ids starting with schreibt: are provisional: they get numbers but are
 * never saved and never mark the table as changed. Kernel references counted by gemeldet and
 * vergessen keep a number from being released by loese or raeumeAuf. Saving reserves a block of
 * numbers ahead, so after a crash the next run does not hand out a number that was already used.
 */
#include "host/Inodetabelle.h"

#include "Dateiablage.h"

#include "ablage/Knoten.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <system_error>

namespace quib {

namespace {

constexpr QLatin1String vorlaeufig("schreibt:");

} // namespace

Inodetabelle::Inodetabelle(std::optional<QString> datei) : datei_(std::move(datei))
{
    nachId_.insert(Knoten::wurzel, wurzelnummer);
    nachNummer_.insert(wurzelnummer, Knoten::wurzel);
    lade();
}

bool Inodetabelle::istVorlaeufig(const QString &id)
{
    return id.startsWith(vorlaeufig);
}

void Inodetabelle::lade()
{
    if (!datei_)
        return;
    QFile datei(*datei_);
    if (!datei.open(QIODevice::ReadOnly))
        return;
    const QJsonObject inhalt = QJsonDocument::fromJson(datei.readAll()).object();
    const QJsonObject nummern = inhalt.value(QLatin1String("nummern")).toObject();
    Nummer hoechste = wurzelnummer;
    for (auto it = nummern.begin(); it != nummern.end(); ++it) {
        const qint64 wert = it.value().toInteger(-1);
        // Skips entries whose value is not an integer or is too small, provisional ids, the root
        // id, and later duplicates of a number or an id. This keeps the two maps inverse to each
        // other.
        if (wert <= qint64(wurzelnummer) || istVorlaeufig(it.key()) || it.key() == Knoten::wurzel)
            continue;
        const Nummer nummer = Nummer(wert);
        if (nachNummer_.contains(nummer) || nachId_.contains(it.key()))
            continue;
        nachId_.insert(it.key(), nummer);
        nachNummer_.insert(nummer, it.key());
        hoechste = std::max(hoechste, nummer);
    }
    const qint64 naechste = inhalt.value(QLatin1String("naechste")).toInteger(0);
    // Numbering starts after the highest loaded number and at least at the saved reservation:
    // highest 40 with naechste 100 gives 100. Setting grenze_ to the same value forces a save
    // before the first new number is handed out.
    naechste_ = std::max(hoechste + 1, naechste > 0 ? Nummer(naechste) : Nummer(0));
    grenze_ = naechste_;
}

Inodetabelle::Nummer Inodetabelle::nummer(const QString &id)
{
    const auto gefunden = nachId_.constFind(id);
    if (gefunden != nachId_.cend())
        return *gefunden;
    // Beyond what the file covers, a crash could hand this number to
    // another node in the next process.
    if (datei_ && naechste_ >= grenze_)
        speichere();
    const Nummer neu = naechste_++;
    nachId_.insert(id, neu);
    nachNummer_.insert(neu, id);
    if (!istVorlaeufig(id))
        geaendert_ = true;
    return neu;
}

std::optional<Inodetabelle::Nummer> Inodetabelle::vorhanden(const QString &id) const
{
    const auto gefunden = nachId_.constFind(id);
    if (gefunden == nachId_.cend())
        return std::nullopt;
    return *gefunden;
}

std::optional<QString> Inodetabelle::id(Nummer nummer) const
{
    const auto gefunden = nachNummer_.constFind(nummer);
    if (gefunden == nachNummer_.cend())
        return std::nullopt;
    return *gefunden;
}

std::optional<Inodetabelle::Nummer> Inodetabelle::verbinde(const QString &id, Nummer nummer)
{
    std::optional<Nummer> frei;
    const auto alt = nachId_.constFind(id);
    // If the id had a different number, that number is unmapped and returned to the caller. If the
    // target number belonged to another id, that id loses its mapping.
    if (alt != nachId_.cend() && *alt != nummer) {
        frei = *alt;
        nachNummer_.remove(*alt);
    }
    const auto vorher = nachNummer_.constFind(nummer);
    if (vorher != nachNummer_.cend() && *vorher != id)
        nachId_.remove(*vorher);
    nachId_.insert(id, nummer);
    nachNummer_.insert(nummer, id);
    geaendert_ = true;
    return frei;
}

void Inodetabelle::gemeldet(Nummer nummer)
{
    ++imKern_[nummer];
}

bool Inodetabelle::vergessen(Nummer nummer, quint64 anzahl)
{
    const auto gehalten = imKern_.find(nummer);
    if (gehalten == imKern_.end())
        return true;
    // Returns true when the kernel holds no more references, either because the count reached zero
    // or because the number was never reported.
    if (*gehalten > anzahl) {
        *gehalten -= anzahl;
        return false;
    }
    imKern_.erase(gehalten);
    return true;
}

void Inodetabelle::loese(Nummer nummer)
{
    if (nummer == wurzelnummer || imKern_.contains(nummer))
        return;
    const auto gefunden = nachNummer_.find(nummer);
    if (gefunden == nachNummer_.end())
        return;
    if (!istVorlaeufig(*gefunden))
        geaendert_ = true;
    nachId_.remove(*gefunden);
    nachNummer_.erase(gefunden);
}

void Inodetabelle::raeumeAuf(const std::function<bool(const QString &)> &bleibt)
{
    for (auto it = nachNummer_.begin(); it != nachNummer_.end();) {
        // Kept are the root, numbers the kernel still holds, provisional ids and ids the predicate
        // keeps.
        if (it.key() == wurzelnummer || imKern_.contains(it.key()) || istVorlaeufig(*it) || bleibt(*it)) {
            ++it;
            continue;
        }
        nachId_.remove(*it);
        it = nachNummer_.erase(it);
        geaendert_ = true;
    }
}

bool Inodetabelle::speichere()
{
    if (!datei_)
        return false;
    QJsonObject nummern;
    for (auto it = nachId_.cbegin(); it != nachId_.cend(); ++it)
        if (*it != wurzelnummer && !istVorlaeufig(it.key()))
            nummern.insert(it.key(), qint64(*it));
    // The saved next value lies vorrat beyond the current one, which reserves that range for this
    // process.
    const Nummer grenze = naechste_ + vorrat;
    const QJsonObject inhalt{{QLatin1String("naechste"), qint64(grenze)}, {QLatin1String("nummern"), nummern}};
    const QFileInfo info(*datei_);
    // Not tried again for every new number when the file cannot be written.
    grenze_ = grenze;
    try {
        Dateiablage::schreibe(info.path(), info.fileName(), QJsonDocument(inhalt).toJson(QJsonDocument::Compact),
                              0600, Dateiablage::Ziel::ersetzen);
    } catch (const std::system_error &) {
        return false; // the next write tries again
    }
    geaendert_ = false;
    return true;
}

} // namespace quib
