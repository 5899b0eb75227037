#include "ablage/Ablagebaum.h"

#include "Text.h"
#include "ablage/Ordnung.h"
#include "ablage/Pfadname.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quib::Ablagebaum {

namespace {

// The extension goes into a file name after the display name has been cleaned,
// so it must not bring back what the cleaning removes, nor control characters;
// longer texts after the last "." are no file extension we would write.
constexpr qsizetype maxEndung = 16;

bool brauchbareEndung(const QString &endung)
{
    if (endung.isEmpty() || endung.size() > maxEndung)
        return false;
    for (const QChar c : endung) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('\\')
            || c == QLatin1Char(':') || c == QLatin1Char('/'))
            return false;
    }
    return true;
}

// The first `anzahl` user-perceived characters (a letter with its combining
// marks, or a surrogate pair, counts once).
QString ersteZeichen(const QString &text, int anzahl)
{
    if (text.size() <= anzahl)
        return text;
    QTextBoundaryFinder grenzen(QTextBoundaryFinder::Grapheme, text);
    int gezaehlt = 0;
    while (gezaehlt < anzahl && grenzen.toNextBoundary() >= 0)
        ++gezaehlt;
    return grenzen.position() < 0 ? text : text.left(grenzen.position());
}

// The last `anzahl` user-perceived characters.
QString letzteZeichen(const QString &text, int anzahl)
{
    if (text.size() <= anzahl)
        return text;
    QTextBoundaryFinder grenzen(QTextBoundaryFinder::Grapheme, text);
    grenzen.toEnd();
    int gezaehlt = 0;
    while (gezaehlt < anzahl && grenzen.toPreviousBoundary() >= 0)
        ++gezaehlt;
    return grenzen.position() < 0 ? text : text.mid(grenzen.position());
}

// A document's node id is its key, unless another node could have that id:
// the key of a document of kind "offen" is the id of an open receipt's copy,
// and a kind that begins like a folder id can meet a folder made from an odd
// date. Those get a suffix that no key, copy or folder id can end with (keys
// and copy ids end in a number, folder ids hold at most 7 characters after
// their top folder's "/").
QString dokumentId(const AblageEintrag &e)
{
    const QString schluessel = e.schluessel();
    if (e.art == QLatin1String("offen") || e.art.startsWith(Knoten::belege + QLatin1Char('/'))
        || e.art.startsWith(Knoten::rechnungen + QLatin1Char('/')))
        return schluessel + QStringLiteral(":dokument");
    return schluessel;
}

QString stammOhneEndung(const QString &name)
{
    const QString ext = Pfadname::endung(name);
    if (ext.isEmpty())
        return name;
    return name.left(name.size() - ext.size() - 1);
}

// The tree under construction with the names used per parent.
struct Baumbauer {
    QHash<QString, Knoten> baum;
    QHash<QString, QSet<QString>> benutzt; // parent id -> names (all in composed form)
    QHash<QString, QSet<QString>> ordnerNamen; // parent id -> folder names (composed)
    // Whether two children of one folder may share a name: only then the
    // twin pass has anything to do.
    bool zwillingeMoeglich = false;

    void ordner(const QString &id, const QString &eltern, const QString &name)
    {
        if (baum.contains(id))
            return;
        Knoten k;
        k.id = id;
        k.eltern = eltern;
        k.name = name;
        k.ordner = true;
        baum.insert(id, k);
        QSet<QString> &namen = ordnerNamen[eltern];
        const QString komponiert = Ordnung::komponiert(name);
        if (namen.contains(komponiert))
            zwillingeMoeglich = true;
        namen.insert(komponiert);
    }

    // The clash rule: a name already used under the parent gets " (n)" once;
    // the result is not checked again (the twin pass below settles that).
    // `name` is in composed form, so set membership is canonical equivalence.
    QString eindeutig(const QString &name, const QString &eltern, qint64 nummer)
    {
        QSet<QString> &namen = benutzt[eltern];
        QString ergebnis = name;
        if (namen.contains(name)) {
            const QString ext = Pfadname::endung(name);
            ergebnis = ext.isEmpty()
                ? name + QStringLiteral(" (") + QString::number(nummer) + QLatin1Char(')')
                : stammOhneEndung(name) + QStringLiteral(" (") + QString::number(nummer)
                    + QStringLiteral(").") + ext;
            if (namen.contains(ergebnis))
                zwillingeMoeglich = true;
        }
        namen.insert(ergebnis);
        return ergebnis;
    }
};

// Low 16 bits of a stable hash (FNV-1a over UTF-16 units): the same id gives
// the same number in every process.
qint64 klappnummer(const QString &id)
{
    quint32 h = 2166136261u;
    for (const QChar c : id) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h & 0xffffu;
}

// Makes every name a safe component and gives twins that remain in one folder
// (also those that only became twins by being made safe, or canonically equal
// ones) " (n)" with the next free n, in node-id order, so names stay stable.
void entzwillinge(Baumbauer &b)
{
    QHash<QString, Knoten> &baum = b.baum;
    bool moeglich = b.zwillingeMoeglich;
    for (auto it = baum.begin(); it != baum.end(); ++it) {
        QString sicher = Pfadname::sicher(it->name);
        if (sicher != it->name) {
            it->name = std::move(sicher);
            moeglich = true;
        }
    }
    // A document beside a folder of the same name (a short date puts
    // documents into a year folder).
    for (auto it = b.ordnerNamen.cbegin(); it != b.ordnerNamen.cend() && !moeglich; ++it) {
        const auto dokumente = b.benutzt.constFind(it.key());
        if (dokumente != b.benutzt.constEnd() && dokumente->intersects(*it))
            moeglich = true;
    }
    if (!moeglich)
        return;

    QHash<QString, QList<QString>> kinder;
    for (auto it = baum.cbegin(); it != baum.cend(); ++it)
        kinder[it->eltern].append(it.key());
    for (auto it = kinder.begin(); it != kinder.end(); ++it) {
        QList<QString> &ids = it.value();
        if (ids.size() < 2)
            continue;
        std::sort(ids.begin(), ids.end());
        QSet<QString> namen;
        namen.reserve(ids.size());
        // Per name (files and folders apart, as their numbered forms differ)
        // the next n to try: every smaller n gave a name that is taken, and
        // taken names stay taken, so the next twin of that name goes on from
        // there instead of counting up from 2 again.
        QHash<QString, qint64> naechste[2];
        for (const QString &id : ids) {
            Knoten &k = baum[id];
            QString name = k.name;
            if (namen.contains(name)) {
                QHash<QString, qint64> &tabelle = naechste[k.ordner ? 1 : 0];
                auto n = tabelle.find(k.name);
                if (n == tabelle.end())
                    n = tabelle.insert(k.name, 2);
                do
                    name = Pfadname::mitNummer(k.name, (*n)++, k.ordner);
                while (namen.contains(name));
            }
            k.name = name;
            namen.insert(name);
        }
    }
}

} // namespace

QString betrag(double wert)
{
    if (!std::isfinite(wert))
        return QString::number(wert);

    // The shortest decimal form that reads back as the same double; rounding
    // works on its digits, as the platform's number formatter does.
    char text[64];
    const auto [ende, fehler] = std::to_chars(text, text + sizeof text, std::fabs(wert), std::chars_format::scientific);
    if (fehler != std::errc())
        return QString::number(wert, 'f', 2);
    const char *e = std::find(text, ende, 'e');
    char ziffern[32];
    int anzahl = 0;
    for (const char *c = text; c < e; ++c)
        if (*c != '.')
            ziffern[anzahl++] = *c;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), ende, exponent);

    // All digits of the number down to hundredths, plus whatever lies below
    // them; stellen = digits before the decimal comma.
    const int stellen = std::max(exponent + 1, 1);
    std::string zahl(static_cast<std::size_t>(stellen + 2), '0');
    bool halbGenau = false, mehrAlsHalb = false;
    for (int i = 0; i < anzahl; ++i) {
        const int pos = (exponent + 1 > 0 ? 0 : stellen - (exponent + 1)) + i;
        if (pos < stellen + 2) {
            zahl[static_cast<std::size_t>(pos)] = ziffern[i];
        } else if (pos == stellen + 2) {
            mehrAlsHalb = ziffern[i] > '5';
            halbGenau = ziffern[i] == '5';
        } else if (ziffern[i] != '0') {
            mehrAlsHalb = mehrAlsHalb || halbGenau;
            halbGenau = false;
        }
    }
    // Half to even at the second fraction digit.
    if (mehrAlsHalb || (halbGenau && (zahl.back() - '0') % 2 == 1)) {
        int i = static_cast<int>(zahl.size()) - 1;
        while (i >= 0 && zahl[static_cast<std::size_t>(i)] == '9')
            zahl[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            zahl.insert(zahl.begin(), '1');
        else
            ++zahl[static_cast<std::size_t>(i)];
    }

    const std::size_t vorKomma = zahl.size() - 2;
    QString ergebnis;
    ergebnis.reserve(static_cast<qsizetype>(zahl.size() + zahl.size() / 3 + 2));
    if (std::signbit(wert))
        ergebnis += QLatin1Char('-');
    for (std::size_t i = 0; i < vorKomma; ++i) {
        if (i > 0 && (vorKomma - i) % 3 == 0)
            ergebnis += QLatin1Char('.');
        ergebnis += QLatin1Char(zahl[i]);
    }
    ergebnis += QLatin1Char(',');
    ergebnis += QLatin1Char(zahl[vorKomma]);
    ergebnis += QLatin1Char(zahl[vorKomma + 1]);
    return ergebnis;
}

QString endungFuer(const AblageEintrag &e)
{
    const QString ext = Pfadname::endung(e.name).toLower();
    if (brauchbareEndung(ext))
        return ext;
    if (e.mime) {
        const QString &m = *e.mime;
        if (m == QLatin1String("application/pdf"))
            return QStringLiteral("pdf");
        if (m == QLatin1String("image/jpeg"))
            return QStringLiteral("jpg");
        if (m == QLatin1String("image/png"))
            return QStringLiteral("png");
        if (m == QLatin1String("image/heic"))
            return QStringLiteral("heic");
        if (m == QLatin1String("text/xml") || m == QLatin1String("application/xml"))
            return QStringLiteral("xml");
    }
    if (e.art == QLatin1String("rechnung"))
        return QStringLiteral("pdf");
    return {};
}

QString anzeigename(const AblageEintrag &e)
{
    QString name;
    name.reserve(64);
    bool teil = false;
    const auto haenge = [&name, &teil](const QString &text) {
        if (teil)
            name += QLatin1Char(' ');
        name += text;
        teil = true;
    };
    if (e.datum)
        haenge(*e.datum);
    if (e.partner) {
        const QString p = e.partner->trimmed();
        if (!p.isEmpty())
            haenge(p);
    }
    if (e.brutto) {
        haenge(betrag(*e.brutto));
        name += QLatin1Char(' ');
        name += e.waehrung.value_or(QStringLiteral("EUR"));
    }
    if (!teil)
        name = stammOhneEndung(e.name);

    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('-');
    }
    name = ersteZeichen(name, 180);
    const QString ext = endungFuer(e);
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return name;
}

QHash<QString, Knoten> knoten(const QList<AblageEintrag> &eintraege, const QList<Eingangsdatei> &eingang)
{
    Baumbauer b;
    b.baum.reserve(eintraege.size() * 2 + 16);
    b.ordner(Knoten::eingang, Knoten::wurzel, QStringLiteral("Eingang"));
    b.ordner(Knoten::zuKlaeren, Knoten::wurzel, QStringLiteral("Zu klären"));
    b.ordner(Knoten::belege, Knoten::wurzel, QStringLiteral("Belege"));
    b.ordner(Knoten::rechnungen, Knoten::wurzel, QStringLiteral("Rechnungen"));

    // Older documents first: they keep the plain name on a clash.
    struct Sortiert {
        Ordnung::Schluessel datum; // composed form, for code point order
        const AblageEintrag *eintrag;
    };
    std::vector<Sortiert> reihe;
    reihe.reserve(static_cast<std::size_t>(eintraege.size()));
    for (const AblageEintrag &e : eintraege)
        reihe.push_back({Ordnung::Schluessel(Ordnung::komponiert(e.datum.value_or(QString()))), &e});
    std::stable_sort(reihe.begin(), reihe.end(), [](const Sortiert &a, const Sortiert &b) {
        const int v = vergleiche(a.datum, b.datum);
        if (v != 0)
            return v < 0;
        if (a.eintrag->id != b.eintrag->id)
            return a.eintrag->id < b.eintrag->id;
        // Same date and id, two kinds: a fixed order, so that names do not
        // change from one build of the tree to the next.
        return Ordnung::kleinerKomponiert(Ordnung::komponiert(a.eintrag->art), Ordnung::komponiert(b.eintrag->art));
    });

    for (const Sortiert &s : reihe) {
        const AblageEintrag &e = *s.eintrag;
        const QString oben = e.art == QLatin1String("rechnung") ? Knoten::rechnungen : Knoten::belege;
        // Cut by characters, never inside a surrogate pair or a letter with
        // its marks.
        const QString jahr = e.datum ? ersteZeichen(*e.datum, 4) : QStringLiteral("0000");
        const QString monat = e.datum ? ersteZeichen(*e.datum, 7) : QStringLiteral("0000-00");
        const QString jahrId = oben + QLatin1Char('/') + jahr;
        const QString monatId = oben + QLatin1Char('/') + monat;
        b.ordner(jahrId, oben, jahr);
        b.ordner(monatId, jahrId, letzteZeichen(monat, 2));

        const QString version = e.geaendert ? *e.geaendert : e.sha256 ? *e.sha256 : QStringLiteral("1");
        const QString name = Ordnung::komponiert(anzeigename(e));

        Knoten dok;
        dok.id = dokumentId(e);
        dok.eltern = monatId;
        dok.name = b.eindeutig(name, monatId, e.id);
        dok.eintrag = e;
        dok.version = version;
        const QString dokId = dok.id;
        b.baum.emplace(dokId, std::move(dok));

        if (e.art == QLatin1String("beleg") && e.status && offeneStatus.contains(*e.status)) {
            Knoten offen;
            offen.id = QStringLiteral("offen:") + QString::number(e.id);
            offen.eltern = Knoten::zuKlaeren;
            offen.name = b.eindeutig(name, Knoten::zuKlaeren, e.id);
            offen.eintrag = e;
            offen.version = version;
            const QString offenId = offen.id;
            b.baum.emplace(offenId, std::move(offen));
        }
    }

    // Folder times: the greatest `geaendert` below each folder. Documents of
    // one folder share the chain above it, so the newest time per folder is
    // found first and each chain is walked once (at most 8 steps, as from a
    // document: its folder is the first step).
    QHash<QString, QString> direkt;
    for (const Knoten &k : std::as_const(b.baum)) {
        if (k.ordner || !k.eintrag || !k.eintrag->geaendert)
            continue;
        const QString zeit = Ordnung::komponiert(*k.eintrag->geaendert);
        const auto it = direkt.find(k.eltern);
        if (it == direkt.end())
            direkt.insert(k.eltern, zeit);
        else if (Ordnung::kleinerKomponiert(*it, zeit))
            *it = zeit;
    }
    QHash<QString, QString> zeiten;
    for (auto d = direkt.cbegin(); d != direkt.cend(); ++d) {
        QString aktuell = d.key();
        for (int schritt = 0; schritt < 8; ++schritt) {
            const auto gehalten = zeiten.find(aktuell);
            if (gehalten == zeiten.end())
                zeiten.insert(aktuell, d.value());
            else if (Ordnung::kleinerKomponiert(*gehalten, d.value()))
                *gehalten = d.value();
            if (aktuell == Knoten::wurzel)
                break;
            const auto it = b.baum.constFind(aktuell);
            if (it == b.baum.constEnd())
                break;
            aktuell = it->eltern;
        }
    }
    for (auto it = zeiten.cbegin(); it != zeiten.cend(); ++it) {
        const auto k = b.baum.find(it.key());
        if (k != b.baum.end())
            k->zeit = it.value();
    }

    for (const auto &[id, name] : eingang) {
        Knoten k;
        k.id = id;
        k.eltern = Knoten::eingang;
        k.name = b.eindeutig(Ordnung::komponiert(name), Knoten::eingang, klappnummer(id));
        b.baum.insert(id, k);
    }

    entzwillinge(b);
    return b.baum;
}

} // namespace quib::Ablagebaum
