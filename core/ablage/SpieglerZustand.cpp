// The mirror's state file: what it last knew of a company's filing and which
// files it wrote.
#include "ablage/Spiegler.h"

#include "DekodierFehler.h"
#include "Text.h"
#include "ablage/Pfadname.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace quib {

QByteArray Spiegler::Gespeichert::alsJson() const
{
    QJsonObject o;
    if (marke)
        o.insert(QLatin1String("marke"), *marke);
    QJsonArray liste;
    for (const AblageEintrag &e : eintraege)
        liste.append(e.alsJson());
    o.insert(QLatin1String("eintraege"), liste);
    QJsonObject m;
    for (auto it = merk.cbegin(); it != merk.cend(); ++it)
        m.insert(it.key(), it->alsJson());
    o.insert(QLatin1String("merk"), m);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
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
    for (const QJsonValue &e : liste)
        g.eintraege.append(AblageEintrag::ausJson(e));
    const QJsonObject m = merk.toObject();
    g.merk.reserve(m.size());
    for (auto it = m.begin(); it != m.end(); ++it)
        g.merk.insert(Text::nfc(it.key()), Spiegel::Merk::ausJson(it.value()));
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

void Spiegler::schreibe(const Gespeichert &stand, const QString &mandant) const
{
    const auto pfad = zustandsdatei(mandant);
    if (!pfad)
        return;
    QDir().mkpath(daten_);
    QSaveFile datei(*pfad);
    if (!datei.open(QIODevice::WriteOnly))
        return;
    datei.write(stand.alsJson());
    // A failed write leaves the old file; the next round works from that.
    datei.commit();
}

} // namespace quib
