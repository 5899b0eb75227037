#include "ablage/Spiegel.h"

#include "Text.h"
#include "ablage/Ablagebaum.h"

#include <algorithm>

namespace quib::Spiegel {

namespace {

// UTF-16 units in code point order: surrogates (code points above U+FFFF)
// sort after U+E000..U+FFFF.
int rang(char16_t einheit)
{
    if (einheit >= 0xE000)
        return einheit - 0x800;
    if (einheit >= 0xD800)
        return einheit + 0x2000;
    return einheit;
}

// Code point order of texts already in composed form.
bool codepunktKleiner(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar *x = a.constData();
    const QChar *y = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return rang(x[i].unicode()) < rang(y[i].unicode());
    }
    return a.size() < b.size();
}

QString version(const AblageEintrag &e)
{
    if (e.sha256)
        return *e.sha256;
    if (e.geaendert)
        return *e.geaendert;
    return QStringLiteral("1");
}

} // namespace

bool pfadKleiner(const QString &a, const QString &b)
{
    return codepunktKleiner(Text::nfc(a), Text::nfc(b));
}

QList<Ziel> ziele(const QList<AblageEintrag> &eintraege)
{
    const QHash<QString, Knoten> baum = Ablagebaum::knoten(eintraege, {});

    // Folder paths are shared by many documents; build each once.
    QHash<QString, QString> ordnerPfade;
    const auto ordnerPfad = [&](const QString &start) {
        const auto gefunden = ordnerPfade.constFind(start);
        if (gefunden != ordnerPfade.constEnd())
            return *gefunden;
        QStringList teile;
        QString aktuell = start;
        for (int schritt = 0; schritt < 8 && aktuell != Knoten::wurzel; ++schritt) {
            const auto k = baum.constFind(aktuell);
            if (k == baum.constEnd())
                break;
            teile.prepend(k->name);
            aktuell = k->eltern;
        }
        const QString pfad = teile.join(QLatin1Char('/'));
        ordnerPfade.insert(start, pfad);
        return pfad;
    };

    QList<Ziel> ergebnis;
    ergebnis.reserve(baum.size());
    for (const Knoten &k : baum) {
        if (k.ordner || !k.eintrag)
            continue;
        const QString oben = ordnerPfad(k.eltern);
        const QString pfad = oben.isEmpty() ? k.name : oben + QLatin1Char('/') + k.name;
        ergebnis.append(Ziel{pfad, *k.eintrag, version(*k.eintrag)});
    }
    // Tree names are in composed form, so code point order needs no
    // normalising here.
    std::stable_sort(ergebnis.begin(), ergebnis.end(),
                     [](const Ziel &a, const Ziel &b) { return codepunktKleiner(a.pfad, b.pfad); });
    return ergebnis;
}

bool gewaehlt(const QString &pfad, const QSet<QString> &ausgeschlossen)
{
    if (ausgeschlossen.isEmpty())
        return true;
    const QString p = Text::nfc(pfad);
    for (const QString &e : ausgeschlossen) {
        const QString x = Text::nfc(e);
        if (p == x || p.startsWith(x + QLatin1Char('/')))
            return false;
    }
    return true;
}

Plan plan(const QList<Ziel> &soll, const Merkliste &merk,
          const std::function<bool(const QString &)> &vorhanden)
{
    // Paths and keys in composed form, so canonically equal texts meet.
    QSet<QString> gewollt;
    gewollt.reserve(soll.size());
    for (const Ziel &z : soll)
        gewollt.insert(Text::nfc(z.pfad));

    QHash<QString, const Merk *> merkNachPfad;
    merkNachPfad.reserve(merk.size());
    for (auto it = merk.cbegin(); it != merk.cend(); ++it)
        merkNachPfad.insert(Text::nfc(it.key()), &it.value());

    // Old files no longer wanted where they are, by document and version.
    QHash<QString, QStringList> frei;
    for (auto it = merkNachPfad.cbegin(); it != merkNachPfad.cend(); ++it) {
        if (!gewollt.contains(it.key()))
            frei[Text::nfc((*it)->schluessel) + QLatin1Char('|') + (*it)->version].append(it.key());
    }
    // A fixed order of candidates keeps rounds repeatable.
    for (auto it = frei.begin(); it != frei.end(); ++it)
        std::sort(it->begin(), it->end(), codepunktKleiner);

    Plan p;
    QSet<QString> benutzt;
    for (const Ziel &z : soll) {
        const QString pfad = Text::nfc(z.pfad);
        const auto m = merkNachPfad.constFind(pfad);
        if (m != merkNachPfad.constEnd() && (*m)->version == z.version && vorhanden(z.pfad))
            continue;

        bool verschoben = false;
        const auto kandidaten = frei.constFind(Text::nfc(z.eintrag.schluessel()) + QLatin1Char('|') + z.version);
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
        if (!verschoben)
            p.laden.append(z);
    }

    for (auto it = merkNachPfad.cbegin(); it != merkNachPfad.cend(); ++it) {
        if (!gewollt.contains(it.key()) && !benutzt.contains(it.key()))
            p.loeschen.append(it.key());
    }
    std::sort(p.loeschen.begin(), p.loeschen.end(), codepunktKleiner);
    return p;
}

} // namespace quib::Spiegel
