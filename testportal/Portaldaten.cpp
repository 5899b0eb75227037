/*
 * Implements the helpers of Portaldaten; none of them takes sperre itself. Time comes from uhr
 * when set, and stempel builds on it to hand out strictly increasing change times, which
 * vervollstaendige stamps on documents. protokolliere keeps the request log and its parallel list
 * of running numbers in step. setzeStatus relies on that to find an entry by number after older
 * ones were dropped.
 */
#include "Portaldaten.h"

#include "Krypto.h"

#include <QDateTime>

#include <cmath>

namespace quib::testportal {

namespace {

constexpr qsizetype hoechstensEintraege = 1000;
// 512 * 1024 * 1024 bytes of logged content.
constexpr qint64 hoechstensBytes = qint64(512) * 1024 * 1024;

// Weight of a log entry: raw body plus each parsed part's bytes.
qint64 groesse(const Testportal::Anfrage &a)
{
    qint64 n = a.inhalt.size();
    for (const Testportal::Teil &t : a.teile)
        n += t.inhalt.size();
    return n;
}

} // namespace

double Portaldaten::jetzt() const
{
    // Both sources give seconds since the epoch as a double; the fallback divides milliseconds by
    // 1000.
    if (uhr)
        return uhr();
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

bool Portaldaten::gibtFirma(int firma) const
{
    return firma >= 0 && firma < firmen.size();
}

std::optional<int> Portaldaten::firmaFuerToken(const QString &token) const
{
    const auto it = tokens.constFind(token);
    // A token whose stored company index lies outside firmen counts as unknown.
    if (token.isEmpty() || it == tokens.cend() || !gibtFirma(it.value()))
        return std::nullopt;
    return it.value();
}

QString Portaldaten::neuesToken(int firma)
{
    // 32 random bytes give 43 characters, so a token is 46 characters with the prefix.
    const QString token = QStringLiteral("tp_") + Krypto::zufallsText(32);
    tokens.insert(token, firma);
    return token;
}

QJsonObject Portaldaten::konto(int firma) const
{
    const Testportal::Firma &f = firmen.at(firma);
    QJsonObject user{{QStringLiteral("name"), f.nutzer}, {QStringLiteral("email"), f.email}};
    QJsonObject tenant;
    if (f.id)
        tenant.insert(QStringLiteral("id"), *f.id);
    if (f.name)
        tenant.insert(QStringLiteral("name"), *f.name);
    QJsonObject speicher{{QStringLiteral("belegt_bytes"), f.speicher.belegtBytes}};
    if (f.speicher.grenzeBytes)
        speicher.insert(QStringLiteral("grenze_bytes"), *f.speicher.grenzeBytes);
    if (f.speicher.stufe)
        speicher.insert(QStringLiteral("stufe"), *f.speicher.stufe);
    if (f.speicher.text)
        speicher.insert(QStringLiteral("text"), *f.speicher.text);
    return QJsonObject{{QStringLiteral("user"), user},
                       {QStringLiteral("tenant"), tenant},
                       {QStringLiteral("speicher"), speicher}};
}

QString Portaldaten::stempel()
{
    // Whole seconds, never repeated: two calls at 1000.4 give 1000 and then 1001, and a clock set
    // back still yields increasing stamps.
    const qint64 sekunden = std::max(static_cast<qint64>(std::floor(jetzt())), letzterStempel + 1);
    letzterStempel = sekunden;
    return QDateTime::fromSecsSinceEpoch(sekunden, Qt::UTC).toString(Qt::ISODate);
}

void Portaldaten::vervollstaendige(Testportal::Dokument &d, const std::optional<QString> &alterStempel)
{
    // operator[] creates the counter at 0 for a new art, and the max with 1 makes the first
    // assigned id 1.
    qint64 &naechste = naechsteId[d.art];
    if (!d.id)
        d.id = std::max<qint64>(naechste, 1);
    // Given ids push the counter too: filing id 7 makes the next assigned id at least 8, and a
    // lower given id never lowers it.
    naechste = std::max(naechste, *d.id + 1);
    if (!d.groesse)
        d.groesse = d.inhalt.size();
    if (!d.sha256)
        d.sha256 = Krypto::sha256Hex(d.inhalt);
    if (d.name.isEmpty())
        d.name = QStringLiteral("Beleg ") + QString::number(*d.id);
    // A document still carrying its previous stamp gets a fresh one, as does one with none.
    if (!d.geaendert || d.geaendert == alterStempel)
        d.geaendert = stempel();
}

qint64 Portaldaten::protokolliere(Testportal::Anfrage anfrage)
{
    protokollBytes += groesse(anfrage);
    protokoll.append(std::move(anfrage));
    protokollNummern.append(naechsteNummer);
    // size() > 1 keeps the newest entry even when it alone exceeds 512 MiB; bytes and numbers are
    // removed in step with the entries.
    while (protokoll.size() > 1
           && (protokoll.size() > hoechstensEintraege || protokollBytes > hoechstensBytes)) {
        protokollBytes -= groesse(protokoll.first());
        protokoll.removeFirst();
        protokollNummern.removeFirst();
    }
    // Returns the number given to this entry, then advances the counter.
    return naechsteNummer++;
}

void Portaldaten::setzeStatus(qint64 nummer, int status)
{
    // An entry already dropped from the log is left alone.
    const qsizetype i = protokollNummern.indexOf(nummer);
    if (i >= 0)
        protokoll[i].status = status;
}

} // namespace quib::testportal
