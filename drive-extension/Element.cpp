/*
 * Derives every property the host asks about one drive item from a copied tree node: identifiers
 * with the root mapped to wurzelbehaelter, a MIME type from the name's extension, capabilities, a
 * bounded size, version bytes and dates. Dates come from liesZeit, a strict parser for one
 * timestamp form with "Z" or a numeric offset. Any text it refuses falls back to start(), an
 * instant fixed once per process.
 */
#include "Element.h"

#include "ablage/Pfadname.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace quib {

namespace {

// Returned for folders; datentyp is the fallback for files.
const QString ordnertyp = QStringLiteral("inode/directory");
const QString datentyp = QStringLiteral("application/octet-stream");

// Two decimal digits at `pos`; -1 when they are not both ASCII digits.
int zweiZiffern(const QString &text, qsizetype pos)
{
    // Callers check the text's length first, so pos and pos + 1 are in range.
    const QChar a = text.at(pos);
    const QChar b = text.at(pos + 1);
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
        return -1;
    // Example: "07" gives 0 * 10 + 7 = 7.
    return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
}

} // namespace

Element::Element(Knoten knoten) : knoten_(std::move(knoten)) {}

QString Element::itemIdentifier() const
{
    // Only the root is mapped; the extension's item() maps wurzelbehaelter back to the root id.
    return knoten_.id == Knoten::wurzel ? wurzelbehaelter : knoten_.id;
}

QString Element::parentItemIdentifier() const
{
    return knoten_.eltern == Knoten::wurzel ? wurzelbehaelter : knoten_.eltern;
}

QString Element::filename() const
{
    return knoten_.name;
}

QString Element::contentType() const
{
    if (knoten_.ordner)
        return ordnertyp;
    const QString endung = Pfadname::endung(knoten_.name);
    if (endung.isEmpty())
        return datentyp;
    // Asked by the extension alone, as a name that is nothing but "x." +
    // extension, so other parts of the name cannot steer the type.
    static const QMimeDatabase datenbank;
    const QList<QMimeType> typen = datenbank.mimeTypesForFileName(QStringLiteral("x.") + endung);
    // Candidates come in the database's order; the first valid one that inherits
    // application/octet-stream wins.
    for (const QMimeType &typ : typen) {
        if (typ.isValid() && typ.inherits(datentyp))
            return typ.name();
    }
    return datentyp;
}

int Element::capabilities() const
{
    // eingang gets 1 | 2 = 3, every other node 1.
    return knoten_.id == Knoten::eingang ? erlaubtLesen | erlaubtSchreiben : erlaubtLesen;
}

std::optional<qint64> Element::documentSize() const
{
    if (!knoten_.eintrag || !knoten_.eintrag->groesse)
        return std::nullopt;
    const qint64 groesse = *knoten_.eintrag->groesse;
    // groessteGroesse is 2^40 = 1099511627776 bytes; a size of exactly that still counts.
    if (groesse < 0 || groesse > groessteGroesse)
        return std::nullopt;
    return groesse;
}

Element::Version Element::itemVersion() const
{
    const QString inhalt = knoten_.eintrag && knoten_.eintrag->sha256 ? *knoten_.eintrag->sha256 : knoten_.version;
    // The parts are joined with no separator, so a change in version, name or zeit changes the
    // bytes.
    const QString metadaten = knoten_.version + knoten_.name + knoten_.zeit.value_or(QString());
    return {inhalt.toUtf8(), metadaten.toUtf8()};
}

QDateTime Element::contentModificationDate() const
{
    // A present geaendert wins even when it does not parse; zeit is then not tried, and start() is
    // used.
    const std::optional<QString> &text = knoten_.eintrag && knoten_.eintrag->geaendert ? knoten_.eintrag->geaendert
                                                                                       : knoten_.zeit;
    if (text) {
        if (const std::optional<QDateTime> zeit = liesZeit(*text))
            return *zeit;
    }
    return start();
}

QDateTime Element::creationDate() const
{
    return contentModificationDate();
}

QDateTime Element::start()
{
    // A function-local static, initialised once on the first call (thread-safe since C++11), so
    // every later call returns the same instant.
    static const QDateTime anfang = QDateTime::currentDateTimeUtc();
    return anfang;
}

std::optional<QDateTime> Element::liesZeit(const QString &text)
{
    // 2024-05-02T10:00:00Z or 2024-05-02T10:00:00+02:00, nothing else.
    const qsizetype laenge = text.size();
    // 20 characters for the "Z" form, 25 for the offset form.
    if (laenge != 20 && laenge != 25)
        return std::nullopt;
    if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':'
        || text.at(16) != u':')
        return std::nullopt;
    const int jh = zweiZiffern(text, 0);
    const int jr = zweiZiffern(text, 2);
    const int monat = zweiZiffern(text, 5);
    const int tag = zweiZiffern(text, 8);
    const int stunde = zweiZiffern(text, 11);
    const int minute = zweiZiffern(text, 14);
    const int sekunde = zweiZiffern(text, 17);
    // A single non-digit pair rejects the whole text.
    if (jh < 0 || jr < 0 || monat < 0 || tag < 0 || stunde < 0 || minute < 0 || sekunde < 0)
        return std::nullopt;

    int versatz = 0; // seconds ahead of UTC
    if (laenge == 20) {
        if (text.at(19) != u'Z')
            return std::nullopt;
    } else {
        const QChar vorzeichen = text.at(19);
        if ((vorzeichen != u'+' && vorzeichen != u'-') || text.at(22) != u':')
            return std::nullopt;
        const int vh = zweiZiffern(text, 20);
        const int vm = zweiZiffern(text, 23);
        // The offset is bounded only to 23:59, which goes beyond what Qt's own zone type accepts.
        if (vh < 0 || vm < 0 || vh > 23 || vm > 59)
            return std::nullopt;
        // Example: "+02:00" gives versatz 7200; a minus sign makes it -7200.
        versatz = (vh * 3600 + vm * 60) * (vorzeichen == u'-' ? -1 : 1);
    }

    // QDate and QTime are invalid for values such as month 13 or second 60, which rejects them
    // here.
    const QDate datum(jh * 100 + jr, monat, tag);
    const QTime uhrzeit(stunde, minute, sekunde);
    if (!datum.isValid() || !uhrzeit.isValid())
        return std::nullopt;
    // The wall time in UTC, then moved by the offset: offsets Qt's own zone
    // type would refuse (beyond ±14 h) still read as the text says.
    QDateTime zeit(datum, uhrzeit, Qt::UTC);
    // Subtracting the offset turns the wall time into UTC: 10:00:00 with "+02:00" becomes
    // 08:00:00.
    zeit = zeit.addSecs(-versatz);
    if (!zeit.isValid())
        return std::nullopt;
    return zeit;
}

} // namespace quib
