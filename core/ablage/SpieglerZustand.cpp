// The mirror's state file: what it last knew of a company's filing and which
// files it wrote.
#include "ablage/Spiegler.h"

#include "DekodierFehler.h"
#include "Text.h"
#include "ablage/JsonText.h"
#include "ablage/Pfadname.h"
#include "ablage/Spiegelzugriff.h"
#include "ablage/Textvorrat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <sys/stat.h>

namespace quib {

QByteArray Spiegler::Gespeichert::alsJson() const
{
    // Written as text directly: the same compact JSON a document tree would
    // give, at a fraction of the cost for a large filing.
    QByteArray json;
    json.reserve(256 * (eintraege.size() + merk.size()) + 64);
    json += '{';
    if (marke) {
        json += "\"marke\":";
        JsonText::text(json, *marke);
        json += ',';
    }
    json += "\"eintraege\":[";
    for (qsizetype i = 0; i < eintraege.size(); ++i) {
        if (i > 0)
            json += ',';
        eintraege.at(i).schreibeJson(json);
    }
    json += "],\"merk\":{";
    bool erstes = true;
    for (auto it = merk.cbegin(); it != merk.cend(); ++it) {
        if (!erstes)
            json += ',';
        erstes = false;
        JsonText::text(json, it.key());
        json += ':';
        it->schreibeJson(json);
    }
    json += "}}";
    return json;
}

Spiegler::Gespeichert Spiegler::Gespeichert::ausJson(const QByteArray &json)
{
    QJsonParseError fehler{};
    const QJsonDocument d = QJsonDocument::fromJson(json, &fehler);
    if (fehler.error != QJsonParseError::NoError || !d.isObject())
        throw DekodierFehler("Spiegelstand ist kein JSON-Objekt");
    const QJsonObject o = d.object();

    Gespeichert g;
    const QJsonValue marke = o.value(QLatin1String("marke"));
    if (marke.isString())
        g.marke = marke.toString();
    else if (!marke.isUndefined() && !marke.isNull())
        throw DekodierFehler("Spiegelstand mit ungueltiger marke");

    const QJsonValue eintraege = o.value(QLatin1String("eintraege"));
    const QJsonValue merk = o.value(QLatin1String("merk"));
    if (!eintraege.isArray() || !merk.isObject())
        throw DekodierFehler("Spiegelstand ohne eintraege oder merk");
    const QJsonArray liste = eintraege.toArray();
    g.eintraege.reserve(liste.size());
    Textvorrat vorrat;
    for (const QJsonValue &e : liste) {
        g.eintraege.append(AblageEintrag::ausJson(e));
        vorrat.teile(g.eintraege.last());
        // A record's version is its document's checksum.
        vorrat.teile(g.eintraege.last().sha256);
    }
    const QJsonObject m = merk.toObject();
    g.merk.reserve(m.size());
    for (auto it = m.begin(); it != m.end(); ++it) {
        Spiegel::Merk eintrag = Spiegel::Merk::ausJson(it.value());
        vorrat.teile(eintrag.version);
        g.merk.insert(Text::nfc(it.key()), std::move(eintrag));
    }
    return g;
}

std::optional<QString> Spiegler::zustandsdatei(const QString &mandant) const
{
    const QString name = QStringLiteral("spiegel-") + mandant + QStringLiteral(".json");
    // The mandant comes from the portal: it must not turn the name into a path.
    if (mandant.isEmpty() || !Pfadname::istSicher(name))
        return std::nullopt;
    return daten_ + QLatin1Char('/') + name;
}

std::optional<QString> Spiegler::journaldatei(const QString &mandant) const
{
    const std::optional<QString> zustand = zustandsdatei(mandant);
    if (!zustand)
        return std::nullopt;
    return zustand->chopped(int(sizeof ".json") - 1) + QStringLiteral(".journal");
}

QByteArray Spiegler::basis(const std::optional<Dateikennung> &kennung)
{
    if (!kennung)
        return QByteArrayLiteral("-");
    return QByteArray::number(kennung->geraet) + ':' + QByteArray::number(kennung->knoten) + ':'
        + QByteArray::number(kennung->groesse) + ':' + QByteArray::number(kennung->zeitNs);
}

Spiegler::Gelesen Spiegler::liesMitJournal(const QString &mandant, const QString &ordner,
                                           const std::optional<Zwischenstand> &bekannt) const
{
    Gelesen g = lies(mandant, bekannt);
    g.basis = basis(kennung(mandant));
    const std::optional<QString> datei = journaldatei(mandant);
    if (!datei)
        return g;
    const Spiegeljournal journal(*datei);
    const std::optional<QList<Spiegeljournal::Platz>> plaetze = journal.lies(g.basis);
    if (!plaetze) {
        // Begun on a state file that was replaced since: what it lists is
        // in that newer file, or was never placed.
        journal.loesche();
        return g;
    }
    if (plaetze->isEmpty())
        return g;
    const Spiegelzugriff zugriff(ordner);
    for (const Spiegeljournal::Platz &platz : *plaetze) {
        if (Spiegeljournal::liegtAn(platz, zugriff))
            g.platziert.append(platz);
    }
    return g;
}

Spiegler::Gespeichert Spiegler::lies(const QString &mandant) const
{
    const auto pfad = zustandsdatei(mandant);
    if (!pfad)
        return {};
    QFile datei(*pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return {};
    try {
        return Gespeichert::ausJson(datei.readAll());
    } catch (const DekodierFehler &) {
        // A state file that does not decode counts as empty: the next round
        // reads the feed from the start.
        return {};
    }
}

Spiegler::Gelesen Spiegler::lies(const QString &mandant, const std::optional<Zwischenstand> &bekannt) const
{
    if (bekannt && kennung(mandant) == bekannt->kennung)
        return Gelesen{bekannt->stand, true, {}, {}};
    return Gelesen{lies(mandant), false, {}, {}};
}

std::optional<Spiegler::Dateikennung> Spiegler::kennung(const QString &mandant) const
{
    const auto pfad = zustandsdatei(mandant);
    struct stat info {};
    if (!pfad || ::stat(QFile::encodeName(*pfad).constData(), &info) != 0)
        return std::nullopt;
    return Dateikennung{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                        static_cast<qint64>(info.st_size),
                        static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<Spiegler::Dateikennung> Spiegler::schreibeNeues(const Gespeichert &stand, const QString &mandant,
                                                              const std::optional<Zwischenstand> &bekannt) const
{
    // The file still holds what this mirror last wrote, and that is this
    // very state: writing it again would give the same content.
    if (bekannt && bekannt->stand == stand) {
        const std::optional<Dateikennung> jetzt = kennung(mandant);
        if (jetzt && *jetzt == bekannt->kennung) {
            // The state holds what the journal added, or the journal listed
            // nothing that is still in place.
            if (const std::optional<QString> journal = journaldatei(mandant))
                Spiegeljournal(*journal).loesche();
            return jetzt;
        }
    }
    return schreibe(stand, mandant);
}

std::optional<Spiegler::Dateikennung> Spiegler::schreibe(const Gespeichert &stand, const QString &mandant) const
{
    const auto pfad = zustandsdatei(mandant);
    if (!pfad)
        return std::nullopt;
    QDir().mkpath(daten_);
    QSaveFile datei(*pfad);
    if (!datei.open(QIODevice::WriteOnly))
        return std::nullopt;
    datei.write(stand.alsJson());
    // A failed write leaves the old file; the next round works from that.
    if (!datei.commit())
        return std::nullopt;
    // What the journal listed is in the file now.
    if (const std::optional<QString> journal = journaldatei(mandant))
        Spiegeljournal(*journal).loesche();
    return kennung(mandant);
}

} // namespace quib
