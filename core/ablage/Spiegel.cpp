#include "ablage/Spiegel.h"

#include "Text.h"
#include "ablage/Ablagebaum.h"
#include "ablage/Ordnung.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>
#include <optional>

namespace quib::Spiegel {

namespace {

QString version(const AblageEintrag &e)
{
    if (e.sha256)
        return *e.sha256;
    if (e.geaendert)
        return *e.geaendert;
    return QStringLiteral("1");
}

// Whether a record's document key names the entry (its "art:id"), compared
// in composed form; without building the entry's key when both are composed
// already.
bool nenntDokument(const QString &schluessel, const AblageEintrag &e)
{
    if (!Ordnung::istKomponiert(schluessel) || !Ordnung::istKomponiert(e.art))
        return Ordnung::komponiert(schluessel) == Ordnung::komponiert(e.schluessel());
    char ziffern[24];
    const auto [ende, fehler] = std::to_chars(std::begin(ziffern), std::end(ziffern), e.id);
    const qsizetype laenge = ende - ziffern;
    const QStringView s(schluessel);
    return fehler == std::errc() && s.size() == e.art.size() + 1 + laenge && s.startsWith(e.art)
        && s.at(e.art.size()) == QLatin1Char(':')
        && s.sliced(e.art.size() + 1) == QLatin1StringView(ziffern, laenge);
}

} // namespace

bool pfadKleiner(const QString &a, const QString &b)
{
    return Ordnung::kleinerKomponiert(Ordnung::komponiert(a), Ordnung::komponiert(b));
}

QList<Ziel> ziele(const QList<AblageEintrag> &eintraege)
{
    const QHash<QString, Knoten> baum = Ablagebaum::knoten(eintraege, {});

    // Folder paths are shared by many documents; build each once. A kind or
    // date from the portal can give a document the id of a folder; a chain
    // that runs through such a document, or does not reach the root, has no
    // path: its file would lie inside another document's file.
    QHash<QString, std::optional<QString>> ordnerPfade;
    const auto ordnerPfad = [&](const QString &start) {
        const auto gefunden = ordnerPfade.constFind(start);
        if (gefunden != ordnerPfade.constEnd())
            return *gefunden;
        QStringList teile;
        QString aktuell = start;
        for (int schritt = 0; schritt < 8 && aktuell != Knoten::wurzel; ++schritt) {
            const auto k = baum.constFind(aktuell);
            if (k == baum.constEnd() || !k->ordner)
                break;
            teile.prepend(k->name);
            aktuell = k->eltern;
        }
        const std::optional<QString> pfad =
            aktuell == Knoten::wurzel ? std::optional(teile.join(QLatin1Char('/'))) : std::nullopt;
        ordnerPfade.insert(start, pfad);
        return pfad;
    };

    // Paths first, sorted as light pairs; the targets are built in order.
    std::vector<std::pair<Ordnung::Schluessel, const Knoten *>> reihe;
    reihe.reserve(static_cast<std::size_t>(baum.size()));
    for (const Knoten &k : baum) {
        if (k.ordner || !k.eintrag)
            continue;
        const std::optional<QString> oben = ordnerPfad(k.eltern);
        if (!oben)
            continue;
        reihe.emplace_back(Ordnung::Schluessel(oben->isEmpty() ? k.name : *oben + QLatin1Char('/') + k.name), &k);
    }
    // Tree names are in composed form, so code point order needs no
    // normalising here.
    std::stable_sort(reihe.begin(), reihe.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Ziel> ergebnis;
    ergebnis.reserve(static_cast<qsizetype>(reihe.size()));
    for (const auto &[pfad, k] : reihe)
        ergebnis.append(Ziel{pfad.text, *k->eintrag, version(*k->eintrag)});
    return ergebnis;
}

bool gewaehlt(const QString &pfad, const QSet<QString> &ausgeschlossen)
{
    return ausgeschlossen.isEmpty() || gewaehlt(pfad, komponiert(ausgeschlossen));
}

QStringList komponiert(const QSet<QString> &ausgeschlossen)
{
    QStringList liste;
    liste.reserve(ausgeschlossen.size());
    for (const QString &e : ausgeschlossen)
        liste.append(Ordnung::komponiert(e));
    return liste;
}

bool gewaehlt(const QString &pfad, const QStringList &ausgeschlossenKomponiert)
{
    if (ausgeschlossenKomponiert.isEmpty())
        return true;
    const QString p = Ordnung::komponiert(pfad);
    for (const QString &x : ausgeschlossenKomponiert) {
        // The path itself, or one below it; no joined text per pair.
        if (p.startsWith(x) && (p.size() == x.size() || p.at(x.size()) == QLatin1Char('/')))
            return false;
    }
    return true;
}

Plan plan(const QList<Ziel> &soll, const Merkliste &merk,
          const std::function<bool(const QString &)> &vorhanden)
{
    // The records by composed path; the mirror keeps its keys composed, so
    // a copy is only needed when some key is not.
    Merkliste umgeschrieben;
    const Merkliste *merkNachPfad = &merk;
    for (auto it = merk.cbegin(); it != merk.cend(); ++it) {
        if (!Ordnung::istKomponiert(it.key())) {
            for (auto jt = merk.cbegin(); jt != merk.cend(); ++jt)
                umgeschrieben.insert(Ordnung::komponiert(jt.key()), jt.value());
            merkNachPfad = &umgeschrieben;
            break;
        }
    }

    // Paths in composed form, so canonically equal texts meet; each
    // target's record looked up once.
    const auto n = static_cast<std::size_t>(soll.size());
    std::vector<QString> pfade;
    std::vector<Merkliste::const_iterator> gemerkt;
    pfade.reserve(n);
    gemerkt.reserve(n);
    qsizetype getroffen = 0;
    bool aufsteigend = true;
    for (const Ziel &z : soll) {
        pfade.push_back(Ordnung::komponiert(z.pfad));
        gemerkt.push_back(merkNachPfad->constFind(pfade.back()));
        if (gemerkt.back() != merkNachPfad->cend())
            ++getroffen;
        if (pfade.size() > 1 && !Ordnung::kleinerKomponiert(pfade[pfade.size() - 2], pfade.back()))
            aufsteigend = false;
    }
    // Targets come sorted by path, each path once: when every record is
    // then some target's, no record is free to be moved or deleted, and the
    // sets below are not needed (the usual steady round).
    const bool alleGewollt = aufsteigend && getroffen == merkNachPfad->size();

    QSet<QString> gewollt;
    // Old files no longer wanted where they are, by document and version.
    QHash<QString, QStringList> frei;
    if (!alleGewollt) {
        gewollt.reserve(soll.size());
        for (const QString &pfad : pfade)
            gewollt.insert(pfad);
        for (auto it = merkNachPfad->cbegin(); it != merkNachPfad->cend(); ++it) {
            if (!gewollt.contains(it.key()))
                frei[Ordnung::komponiert(it->schluessel) + QLatin1Char('|') + it->version].append(it.key());
        }
        // A fixed order of candidates keeps rounds repeatable.
        for (auto it = frei.begin(); it != frei.end(); ++it)
            std::sort(it->begin(), it->end(), Ordnung::kleinerKomponiert);
    }

    Plan p;
    QSet<QString> benutzt;
    // The targets to download, by index first: the list of them is made at
    // its final size, not grown copy by copy.
    std::vector<std::size_t> zuLaden;
    for (std::size_t i = 0; i < n; ++i) {
        const Ziel &z = soll.at(static_cast<qsizetype>(i));
        const auto m = gemerkt[i];
        // In place only when the file there is this document's: versions of
        // two documents can be equal (the fallback "1", or one change time).
        if (m != merkNachPfad->cend() && m->version == z.version && nenntDokument(m->schluessel, z.eintrag)
            && vorhanden(z.pfad))
            continue;

        bool verschoben = false;
        if (!frei.isEmpty()) {
            const QString schluessel = Ordnung::komponiert(z.eintrag.schluessel());
            const auto kandidaten = frei.constFind(schluessel + QLatin1Char('|') + z.version);
            if (kandidaten != frei.constEnd()) {
                for (const QString &alt : *kandidaten) {
                    if (benutzt.contains(alt) || !vorhanden(alt))
                        continue;
                    benutzt.insert(alt);
                    p.verschieben.append({alt, z.pfad});
                    verschoben = true;
                    break;
                }
            }
        }
        if (!verschoben)
            zuLaden.push_back(i);
    }
    p.laden.reserve(static_cast<qsizetype>(zuLaden.size()));
    for (const std::size_t i : zuLaden)
        p.laden.append(soll.at(static_cast<qsizetype>(i)));

    if (!alleGewollt) {
        for (auto it = merkNachPfad->cbegin(); it != merkNachPfad->cend(); ++it) {
            if (!gewollt.contains(it.key()) && !benutzt.contains(it.key()))
                p.loeschen.append(it.key());
        }
        std::sort(p.loeschen.begin(), p.loeschen.end(), Ordnung::kleinerKomponiert);
    }
    return p;
}

} // namespace quib::Spiegel
