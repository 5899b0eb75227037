/*
 * Keeps one company's documents keyed by art and id, each tagged with the revision of its last
 * change, together with the revision of every removal. seite turns a marker into its revision,
 * takes or reuses a snapshot for that marker and cuts one page from it. neueMarke and behalteMarke
 * keep the marker table. The marker table and the snapshot table are each bounded by dropping
 * their oldest entries, and verfalleMarken empties both, so every marker handed out before becomes
 * unknown.
 */
#include "Ablagebuch.h"

#include "Krypto.h"

#include <algorithm>

namespace quib::testportal {

namespace {

// Old markers beyond this many per company expire; so do old snapshots.
constexpr int hoechstensMarken = 256;
// Snapshots kept at once; beyond this the one started longest ago is dropped, and a later page
// asking for it takes a new snapshot.
constexpr int hoechstensLaeufe = 32;

} // namespace

QString Ablagebuch::schluessel(const QString &art, qint64 id)
{
    return art + QLatin1Char(':') + QString::number(id);
}

QJsonObject Ablagebuch::alsJson(const Testportal::Dokument &d)
{
    QJsonObject o;
    o.insert(QStringLiteral("art"), d.art);
    // A document without an id appears with id 0.
    o.insert(QStringLiteral("id"), d.id.value_or(0));
    o.insert(QStringLiteral("name"), d.name);
    auto text = [&o](const char *name, const std::optional<QString> &wert) {
        if (wert)
            o.insert(QLatin1String(name), *wert);
    };
    text("datum", d.datum);
    text("partner", d.partner);
    if (d.brutto)
        o.insert(QStringLiteral("brutto"), *d.brutto);
    text("waehrung", d.waehrung);
    text("status", d.status);
    if (d.groesse)
        o.insert(QStringLiteral("groesse"), *d.groesse);
    text("sha256", d.sha256);
    text("mime", d.mime);
    text("geaendert", d.geaendert);
    return o;
}

void Ablagebuch::setze(const Testportal::Dokument &dokument)
{
    const qint64 id = dokument.id.value_or(0);
    // Raised before storing, so the document carries the new revision and counts as changed since
    // any marker handed out earlier.
    ++revision;
    dokumente.insert({dokument.art, id}, Stand{dokument, revision});
    // Filing again cancels an earlier removal of the same key, so the feed reports it as changed,
    // not as removed.
    entfernt.remove(schluessel(dokument.art, id));
}

bool Ablagebuch::entferne(const QString &art, qint64 id)
{
    // Removing an unknown document changes nothing, not even the revision.
    if (dokumente.remove({art, id}) == 0)
        return false;
    ++revision;
    entfernt.insert(schluessel(art, id), revision);
    return true;
}

std::optional<Testportal::Dokument> Ablagebuch::finde(const QString &art, qint64 id) const
{
    const auto it = dokumente.constFind({art, id});
    if (it == dokumente.cend())
        return std::nullopt;
    return it->dokument;
}

QList<Testportal::Dokument> Ablagebuch::alle() const
{
    QList<Testportal::Dokument> liste;
    for (const Stand &s : dokumente)
        liste.append(s.dokument);
    return liste;
}

std::optional<qint64> Ablagebuch::idFuerHash(const QString &sha256) const
{
    std::optional<qint64> andere;
    for (const Stand &s : dokumente) {
        if (s.dokument.sha256 != sha256)
            continue;
        // A receipt wins at once; otherwise the first match in key order is kept.
        if (s.dokument.art == QLatin1String("beleg"))
            return s.dokument.id;
        if (!andere)
            andere = s.dokument.id;
    }
    return andere;
}

QString Ablagebuch::neueMarke()
{
    // The current revision plus a random suffix, so two markers handed out at the same revision
    // still differ.
    const QString marke = QStringLiteral("m") + QString::number(revision) + QLatin1Char('-')
                          + Krypto::zufallsText(12);
    marken.insert(marke, revision);
    markenFolge.append(marke);
    // Once more than 256 exist the oldest are forgotten first, and a client still holding one of
    // them gets no answer from seite.
    while (markenFolge.size() > hoechstensMarken)
        marken.remove(markenFolge.takeFirst());
    return marke;
}

QString Ablagebuch::behalteMarke(const QString &marke)
{
    // In use again: it expires only after the markers handed out since.
    markenFolge.removeOne(marke);
    markenFolge.append(marke);
    return marke;
}

Ablagebuch::Lauf Ablagebuch::schnappschuss(const std::optional<QString> &seit, qint64 seitRevision)
{
    Lauf lauf;
    QList<const Stand *> geaendert;
    // Nothing is newer than the current revision: no need to look.
    if (!seit || seitRevision < revision) {
        for (const Stand &s : dokumente)
            if (!seit || s.revision > seitRevision)
                geaendert.append(&s);
    }
    // A full listing goes by art and id; changes go in the order they happened.
    if (seit)
        std::stable_sort(geaendert.begin(), geaendert.end(),
                         [](const Stand *a, const Stand *b) { return a->revision < b->revision; });
    for (const Stand *s : geaendert)
        lauf.eintraege.append(alsJson(s->dokument));
    // Removals come only with a marker, ordered by revision (a key removed at revision 5 before
    // one removed at 8); a full listing has none.
    if (seit) {
        QList<QPair<qint64, QString>> weg;
        for (auto it = entfernt.cbegin(); it != entfernt.cend(); ++it)
            if (it.value() > seitRevision)
                weg.append({it.value(), it.key()});
        std::sort(weg.begin(), weg.end());
        for (const auto &[rev, schl] : weg)
            lauf.entfernt.append(schl);
    }
    // A marker is a position in the change log: with nothing changed or
    // removed since, the position and so the marker stay the same.
    lauf.marke = seit && seitRevision == revision ? behalteMarke(*seit) : neueMarke();
    return lauf;
}

std::optional<QJsonObject> Ablagebuch::seite(const std::optional<QString> &seit, int seite, int groesse)
{
    qint64 seitRevision = 0;
    if (seit) {
        const auto it = marken.constFind(*seit);
        // An unknown or expired marker gives no answer at all, which differs from an empty page.
        if (it == marken.cend())
            return std::nullopt;
        seitRevision = it.value();
    }
    // Requests without a marker share the empty-string key for their snapshot.
    const QString laufSchluessel = seit.value_or(QString());
    // Page 1 always takes a fresh snapshot; a later page reuses the snapshot for the same marker,
    // or takes one if it has expired.
    if (seite == 1 || !laeufe.contains(laufSchluessel)) {
        laeufe.insert(laufSchluessel, schnappschuss(seit, seitRevision));
        laufFolge.removeAll(laufSchluessel);
        laufFolge.append(laufSchluessel);
        while (laufFolge.size() > hoechstensLaeufe)
            laeufe.remove(laufFolge.takeFirst());
    }
    // Looked up after the trimming, which never drops the key just appended, since that key is
    // last in laufFolge.
    const Lauf &lauf = laeufe[laufSchluessel];

    // A page size below 1 is raised to 1, so the division below never divides by zero.
    groesse = std::max(groesse, 1);
    const qint64 anzahl = lauf.eintraege.size();
    // Rounded up with at least one page: 7 entries at size 3 make 3 pages, and 0 entries make 1.
    const qint64 seiten = std::max<qint64>(1, (anzahl + groesse - 1) / groesse);
    QJsonArray eintraege;
    // Page 0 or below, or a page past the end, yields no entries: for page 0 the start is -groesse
    // and the i >= 0 test ends the loop at once.
    const qint64 anfang = (static_cast<qint64>(seite) - 1) * groesse;
    for (qint64 i = anfang; i >= 0 && i < anfang + groesse && i < anzahl; ++i)
        eintraege.append(lauf.eintraege[static_cast<qsizetype>(i)]);

    QJsonObject antwort;
    antwort.insert(QStringLiteral("eintraege"), eintraege);
    // Removals go only with page 1, so a client paging through a run sees them once.
    antwort.insert(QStringLiteral("entfernt"), seite == 1 ? lauf.entfernt : QJsonArray());
    // Every page of a run carries the same marker, fixed when its snapshot was taken.
    antwort.insert(QStringLiteral("marke"), lauf.marke);
    antwort.insert(QStringLiteral("seite"), seite);
    antwort.insert(QStringLiteral("seiten"), seiten);
    return antwort;
}

void Ablagebuch::verfalleMarken()
{
    // Snapshots are dropped along with the markers, so the next request starts from a fresh
    // snapshot.
    marken.clear();
    markenFolge.clear();
    laeufe.clear();
    laufFolge.clear();
}

} // namespace quib::testportal
