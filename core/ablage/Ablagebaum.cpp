#include "ablage/Ablagebaum.h"

#include "Text.h"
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
    QHash<QString, QSet<QString>> benutzt; // parent id -> names (composed form)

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
    }

    // The clash rule: a name already used under the parent gets " (n)" once;
    // the result is not checked again (the twin pass below settles that).
    QString eindeutig(const QString &name, const QString &eltern, qint64 nummer)
    {
        QSet<QString> &namen = benutzt[eltern];
        QString ergebnis = name;
        if (namen.contains(Text::schluessel(name))) {
            const QString ext = Pfadname::endung(name);
            ergebnis = ext.isEmpty()
                ? name + QStringLiteral(" (") + QString::number(nummer) + QLatin1Char(')')
                : stammOhneEndung(name) + QStringLiteral(" (") + QString::number(nummer)
                    + QStringLiteral(").") + ext;
        }
        namen.insert(Text::schluessel(ergebnis));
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
void entzwillinge(QHash<QString, Knoten> &baum)
{
    QHash<QString, QList<QString>> kinder;
    for (auto it = baum.begin(); it != baum.end(); ++it) {
        it->name = Pfadname::sicher(it->name);
        kinder[it->eltern].append(it.key());
    }
    for (auto it = kinder.begin(); it != kinder.end(); ++it) {
        QList<QString> &ids = it.value();
        if (ids.size() < 2)
            continue;
        std::sort(ids.begin(), ids.end());
        QSet<QString> namen;
        namen.reserve(ids.size());
        for (const QString &id : ids) {
            Knoten &k = baum[id];
            QString name = k.name;
            for (qint64 n = 2; namen.contains(name); ++n)
                name = Pfadname::mitNummer(k.name, n, k.ordner);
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
    char puffer[64];
    const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, std::fabs(wert),
                                              std::chars_format::scientific);
    if (fehler != std::errc())
        return QString::number(wert, 'f', 2);
    const std::string text(puffer, ende);
    const auto e = text.find('e');
    std::string ziffern;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            ziffern.push_back(text[i]);
    const int exponent = std::stoi(text.substr(e + 1));

    // Integer part and fraction part as digit strings.
    std::string ganz, bruch;
    const int stellenVorKomma = exponent + 1;
    if (stellenVorKomma <= 0) {
        ganz = "0";
        bruch = std::string(static_cast<std::size_t>(-stellenVorKomma), '0') + ziffern;
    } else if (static_cast<std::size_t>(stellenVorKomma) >= ziffern.size()) {
        ganz = ziffern + std::string(static_cast<std::size_t>(stellenVorKomma) - ziffern.size(), '0');
    } else {
        ganz = ziffern.substr(0, static_cast<std::size_t>(stellenVorKomma));
        bruch = ziffern.substr(static_cast<std::size_t>(stellenVorKomma));
    }
    bruch.resize(std::max<std::size_t>(bruch.size(), 2), '0');

    // Half to even at the second fraction digit.
    std::string zahl = ganz + bruch.substr(0, 2);
    const std::string rest = bruch.substr(2);
    bool aufrunden = false;
    if (!rest.empty()) {
        const bool mehrAlsHalb = rest[0] > '5'
            || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
        const bool genauHalb = rest[0] == '5' && !mehrAlsHalb;
        aufrunden = mehrAlsHalb || (genauHalb && (zahl.back() - '0') % 2 == 1);
    }
    if (aufrunden) {
        int i = static_cast<int>(zahl.size()) - 1;
        while (i >= 0 && zahl[static_cast<std::size_t>(i)] == '9')
            zahl[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            zahl.insert(zahl.begin(), '1');
        else
            ++zahl[static_cast<std::size_t>(i)];
    }

    const std::string vorKomma = zahl.substr(0, zahl.size() - 2);
    QString ergebnis;
    if (std::signbit(wert))
        ergebnis += QLatin1Char('-');
    for (std::size_t i = 0; i < vorKomma.size(); ++i) {
        if (i > 0 && (vorKomma.size() - i) % 3 == 0)
            ergebnis += QLatin1Char('.');
        ergebnis += QLatin1Char(vorKomma[i]);
    }
    ergebnis += QLatin1Char(',');
    ergebnis += QLatin1String(zahl.substr(zahl.size() - 2));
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
    QStringList teile;
    if (e.datum)
        teile.append(*e.datum);
    if (e.partner) {
        const QString p = e.partner->trimmed();
        if (!p.isEmpty())
            teile.append(p);
    }
    if (e.brutto)
        teile.append(betrag(*e.brutto) + QLatin1Char(' ') + e.waehrung.value_or(QStringLiteral("EUR")));
    if (teile.isEmpty())
        teile.append(stammOhneEndung(e.name));

    QString name = teile.join(QLatin1Char(' '));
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
        QString datum; // composed form, for code point order
        const AblageEintrag *eintrag;
    };
    std::vector<Sortiert> reihe;
    reihe.reserve(static_cast<std::size_t>(eintraege.size()));
    for (const AblageEintrag &e : eintraege)
        reihe.push_back({Text::nfc(e.datum.value_or(QString())), &e});
    std::stable_sort(reihe.begin(), reihe.end(), [](const Sortiert &a, const Sortiert &b) {
        const int v = Text::vergleiche(a.datum, b.datum);
        if (v != 0)
            return v < 0;
        return a.eintrag->id < b.eintrag->id;
    });

    for (const Sortiert &s : reihe) {
        const AblageEintrag &e = *s.eintrag;
        const QString oben = e.art == QLatin1String("rechnung") ? Knoten::rechnungen : Knoten::belege;
        const QString jahr = e.datum ? e.datum->left(4) : QStringLiteral("0000");
        const QString monat = e.datum ? e.datum->left(7) : QStringLiteral("0000-00");
        const QString jahrId = oben + QLatin1Char('/') + jahr;
        const QString monatId = oben + QLatin1Char('/') + monat;
        b.ordner(jahrId, oben, jahr);
        b.ordner(monatId, jahrId, monat.right(2));

        const QString version = e.geaendert ? *e.geaendert : e.sha256 ? *e.sha256 : QStringLiteral("1");
        const QString name = anzeigename(e);

        Knoten dok;
        dok.id = e.schluessel();
        dok.eltern = monatId;
        dok.name = b.eindeutig(name, monatId, e.id);
        dok.eintrag = e;
        dok.version = version;
        b.baum.insert(dok.id, dok);

        if (e.art == QLatin1String("beleg") && e.status && offeneStatus.contains(*e.status)) {
            Knoten offen;
            offen.id = QStringLiteral("offen:") + QString::number(e.id);
            offen.eltern = Knoten::zuKlaeren;
            offen.name = b.eindeutig(name, Knoten::zuKlaeren, e.id);
            offen.eintrag = e;
            offen.version = version;
            b.baum.insert(offen.id, offen);
        }
    }

    // Folder times: the greatest `geaendert` below each folder.
    QHash<QString, QString> zeiten;
    for (const Knoten &k : std::as_const(b.baum)) {
        if (k.ordner || !k.eintrag || !k.eintrag->geaendert)
            continue;
        const QString &zeit = *k.eintrag->geaendert;
        QString aktuell = k.eltern;
        for (int schritt = 0; schritt < 8; ++schritt) {
            QString &gehalten = zeiten[aktuell]; // none counts as the empty text
            if (Text::kleiner(gehalten, zeit))
                gehalten = zeit;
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
        k.name = b.eindeutig(name, Knoten::eingang, klappnummer(id));
        b.baum.insert(id, k);
    }

    entzwillinge(b.baum);
    return b.baum;
}

} // namespace quib::Ablagebaum
