/*
 * Turns a company's flat list of mirror files into the folder view's tree of roots, year folders
 * and month folders. baue counts each file into its root and, for paths of four parts or more,
 * into its year and month folder as well. The nodes are kept in hashes keyed by the composed (NFC)
 * path. It then groups the years by root and the months by year, sorts each level newest first,
 * and takes a parent's selection flags from its children. monat gives a month folder's display
 * name, and stand gives a node's status text.
 */
#include "Fenster/Ordnerknoten.h"

#include "Text.h"
#include "ablage/Spiegel.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace quib {

namespace {

// The node under `schluessel` (a path in composed form), made as a folder of
// `pfad` and `name` when it is new.
Ordnerknoten &knotenFuer(QHash<QString, Ordnerknoten> &ebene, const QString &schluessel,
                         const std::function<std::pair<QString, QString>()> &neu)
{
    // The node is built only on the first lookup of its key, so neu runs once and the name comes
    // from the first file with that key.
    auto it = ebene.find(schluessel);
    if (it == ebene.end()) {
        Ordnerknoten knoten;
        std::tie(knoten.pfad, knoten.name) = neu();
        it = ebene.insert(schluessel, std::move(knoten));
    }
    return *it;
}

// A node starts as gewaehlt and stays so only while every file counted into it is selected.
// etwasGewaehlt turns on at the first selected file, and lokal counts files that are both selected
// and present here.
void zaehle(Ordnerknoten &knoten, const Spiegler::Datei &datei)
{
    ++knoten.dateien;
    knoten.groesse += datei.groesse;
    if (datei.groesse == 0)
        ++knoten.ohneGroesse;
    if (datei.gewaehlt) {
        if (datei.lokal)
            ++knoten.lokal;
        knoten.etwasGewaehlt = true;
    } else {
        knoten.gewaehlt = false;
    }
}

// A folder with no children keeps the flags from its own files, and kinder stays an empty
// optional.
void vervollstaendige(Ordnerknoten &knoten, QList<Ordnerknoten> kinder)
{
    if (kinder.isEmpty())
        return;
    // A parent's flags are replaced by those of its children: one child fully selected and one not
    // gives gewaehlt false and etwasGewaehlt true.
    knoten.gewaehlt = std::all_of(kinder.begin(), kinder.end(), [](const Ordnerknoten &k) { return k.gewaehlt; });
    knoten.etwasGewaehlt =
        std::any_of(kinder.begin(), kinder.end(), [](const Ordnerknoten &k) { return k.etwasGewaehlt; });
    knoten.kinder = std::move(kinder);
}

// The nodes of `ebene` directly below `oben` (a key), newest first by `nach`.
QList<Ordnerknoten> unter(const QHash<QString, Ordnerknoten> &ebene, const QString &oben,
                          QString Ordnerknoten::*nach)
{
    struct Eintrag {
        QString schluessel;
        const Ordnerknoten *knoten;
    };
    QList<Eintrag> gefunden;
    // The trailing slash keeps a key such as "Belege2/2024" out of "Belege".
    const QString anfang = oben + u'/';
    for (auto it = ebene.begin(); it != ebene.end(); ++it) {
        if (it.key().startsWith(anfang))
            gefunden.append({Text::nfc(it.value().*nach), &it.value()});
    }
    // The arguments are swapped so the order is descending, e.g. 2024 before 2023; stable_sort
    // keeps equal keys in the order they were found.
    std::stable_sort(gefunden.begin(), gefunden.end(), [](const Eintrag &a, const Eintrag &b) {
        return Text::vergleiche(b.schluessel, a.schluessel) < 0;
    });
    QList<Ordnerknoten> liste;
    liste.reserve(gefunden.size());
    for (const Eintrag &e : gefunden)
        liste.append(*e.knoten);
    return liste;
}

// A level's nodes grouped by the key of the folder above them, so that
// finding the children is one lookup instead of a scan per folder.
QHash<QString, QHash<QString, Ordnerknoten>> nachOben(QHash<QString, Ordnerknoten> ebene)
{
    QHash<QString, QHash<QString, Ordnerknoten>> gruppen;
    for (auto it = ebene.begin(); it != ebene.end(); ++it) {
        // Everything before the last slash: "Belege/2024/03" is grouped under "Belege/2024".
        const QString oben = it.key().left(it.key().lastIndexOf(u'/'));
        // The nodes are moved out, which is why ebene is taken by value.
        gruppen[oben].insert(it.key(), std::move(it.value()));
    }
    return gruppen;
}

} // namespace

QList<Ordnerknoten> Ordnerknoten::baue(const QList<Spiegler::Datei> &dateien)
{
    QHash<QString, Ordnerknoten> wurzeln;
    QHash<QString, Ordnerknoten> jahre;
    QHash<QString, Ordnerknoten> monate;

    for (const Spiegler::Datei &datei : dateien) {
        // Keys in composed form, so "Zu klären" matches however it was
        // written; names keep the text of the first file that made them.
        const QString schluessel = Text::nfc(datei.pfad);
        // Empty parts are skipped, so "Belege//2024/x" and "/Belege/2024/x" split alike.
        const QList<QStringView> teile = QStringView(schluessel).split(u'/', Qt::SkipEmptyParts);
        if (teile.isEmpty())
            continue;
        // Display text comes from the file's own path, split the same way, so it keeps the
        // spelling of the first file; the first n parts joined give the node's pfad.
        const auto original = [&datei](qsizetype n) {
            const QStringList teile = datei.pfad.split(u'/', Qt::SkipEmptyParts);
            return teile.mid(0, n);
        };

        zaehle(knotenFuer(wurzeln, teile[0].toString(),
                          [&] {
                              const QString name = original(1).join(u'/');
                              return std::pair(name, name);
                          }),
               datei);
        // Only files below a month get year and month nodes: "Belege/2024/03/a.pdf" has four parts
        // and counts in all three nodes, while "Belege/2024/a.pdf" counts only in the root.
        if (teile.size() < 4)
            continue;
        const QString jahr = teile[0].toString() + u'/' + teile[1].toString();
        zaehle(knotenFuer(jahre, jahr,
                          [&] {
                              const QStringList o = original(2);
                              return std::pair(o.join(u'/'), o.last());
                          }),
               datei);
        zaehle(knotenFuer(monate, jahr + u'/' + teile[2].toString(),
                          [&] {
                              const QStringList o = original(3);
                              return std::pair(o.join(u'/'), monat(o.last()));
                          }),
               datei);
    }

    const auto jahreNachWurzel = nachOben(std::move(jahre));
    const auto monateNachJahr = nachOben(std::move(monate));

    QList<Ordnerknoten> ergebnis;
    // The result follows Spiegel::spiegelOrdner in its order. Files under roots not on that list
    // are counted but never returned.
    for (const QString &wurzelname : Spiegel::spiegelOrdner) {
        const QString schluessel = Text::nfc(wurzelname);
        const auto it = wurzeln.constFind(schluessel);
        // A root without files is still returned. With etwasGewaehlt set and gewaehlt left true,
        // stand gives "Leer" for it.
        if (it == wurzeln.constEnd()) {
            Ordnerknoten leer;
            leer.pfad = wurzelname;
            leer.name = wurzelname;
            leer.etwasGewaehlt = true;
            ergebnis.append(leer);
            continue;
        }
        Ordnerknoten wurzel = *it;
        // A root is named as the mirror names it, however a file spelled it.
        wurzel.pfad = wurzelname;
        wurzel.name = wurzelname;
        QList<Ordnerknoten> kinder = unter(jahreNachWurzel.value(schluessel), schluessel, &Ordnerknoten::name);
        for (Ordnerknoten &kind : kinder) {
            // A child's pfad keeps a file's own spelling, so it is composed again to match the
            // month keys.
            const QString kindSchluessel = Text::nfc(kind.pfad);
            vervollstaendige(kind, unter(monateNachJahr.value(kindSchluessel), kindSchluessel, &Ordnerknoten::pfad));
        }
        vervollstaendige(wurzel, std::move(kinder));
        ergebnis.append(wurzel);
    }
    return ergebnis;
}

QString Ordnerknoten::monat(const QString &name)
{
    static const std::array<QString, 12> namen{
        QStringLiteral("Januar"),    QStringLiteral("Februar"), QStringLiteral("März"),     QStringLiteral("April"),
        QStringLiteral("Mai"),       QStringLiteral("Juni"),    QStringLiteral("Juli"),     QStringLiteral("August"),
        QStringLiteral("September"), QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};

    // A decimal number: an optional sign, then ASCII digits only.
    QStringView ziffern(name);
    bool negativ = false;
    if (!ziffern.isEmpty() && (ziffern.front() == u'+' || ziffern.front() == u'-')) {
        negativ = ziffern.front() == u'-';
        ziffern = ziffern.mid(1);
    }
    const bool zahl = !ziffern.isEmpty() && std::all_of(ziffern.begin(), ziffern.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    // A sign is accepted only as "+": "+3" gives "März", while "-3" is returned unchanged.
    if (zahl && !negativ) {
        // Leading zeros do not change the value; anything longer than two
        // digits after them is past 12.
        while (ziffern.size() > 1 && ziffern.front() == u'0')
            ziffern = ziffern.mid(1);
        // After zeros are stripped, "003" becomes "3" (März) and "013" becomes "13", which is past
        // 12 and is returned as given. "00" becomes "0" and drops through to the check below.
        if (ziffern.size() <= 2) {
            const int wert = ziffern.toInt();
            if (wert >= 1 && wert <= 12)
                return namen[static_cast<std::size_t>(wert - 1)];
        }
    }
    // Compares the unstripped text, so only exactly "00" is named this way; "000" is returned
    // unchanged.
    if (name == QLatin1String("00"))
        return QStringLiteral("Ohne Datum");
    return name;
}

QString Ordnerknoten::stand() const
{
    // The checks run in this order. For example, dateien 5 and lokal 3 on a fully selected folder
    // give "Lädt, noch 2".
    if (!gewaehlt && etwasGewaehlt)
        return QStringLiteral("Teilweise");
    if (!gewaehlt)
        return QStringLiteral("Nur in der Cloud");
    if (dateien == 0)
        return QStringLiteral("Leer");
    if (lokal >= dateien)
        return QStringLiteral("Aktuell");
    return QStringLiteral("Lädt, noch ") + QString::number(dateien - lokal);
}

} // namespace quib
