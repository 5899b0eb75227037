#include "upload/Verbindung.h"

#include "upload/PortalClient.h"
#include "upload/Zeichen.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QUrlQuery>

#include <cerrno>

#include <sys/random.h>

namespace quib {

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// `anzahl` bytes from the kernel's secure random source; none on failure.
std::optional<QByteArray> zufall(qsizetype anzahl)
{
    QByteArray bytes(anzahl, Qt::Uninitialized);
    qsizetype gefuellt = 0;
    while (gefuellt < anzahl) {
        const ssize_t n = ::getrandom(bytes.data() + gefuellt, static_cast<size_t>(anzahl - gefuellt), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        gefuellt += n;
    }
    return bytes;
}

// Equal lengths, then every byte pair looked at, so the time taken does not
// tell how much of a guessed state was right.
bool gleichInKonstanterZeit(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char unterschied = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        unterschied |= static_cast<unsigned char>(a[i] ^ b[i]);
    return unterschied == 0;
}

} // namespace

std::optional<QString> Verbindung::Ergebnis::code() const
{
    if (const auto *c = std::get_if<Code>(&fall_))
        return c->wert;
    return std::nullopt;
}

std::optional<Verbindung> Verbindung::neu(double jetzt)
{
    const auto state = zufall(32);
    const auto verifier = zufall(32);
    if (!state || !verifier)
        return std::nullopt;
    return Verbindung(QString::fromLatin1(state->toBase64(base64url)),
                      QString::fromLatin1(verifier->toBase64(base64url)), jetzt);
}

Verbindung::Verbindung(QString state, QString verifier, double gestartet)
    : state_(std::move(state)), verifier_(std::move(verifier)), gestartet_(gestartet)
{
}

QString Verbindung::challenge() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier_.toUtf8(), QCryptographicHash::Sha256).toBase64(base64url));
}

QUrl Verbindung::adresse(const QUrl &portal, const QString &geraet) const
{
    QUrl url = PortalClient::mitPfad(portal, QStringLiteral("rechner/verbinden"));
    // Every value fully percent-encoded, "+" included, so no server reads a
    // blank where the device name has a plus.
    const QByteArray abfrage = "state=" + QUrl::toPercentEncoding(state_)
        + "&code_challenge=" + QUrl::toPercentEncoding(challenge())
        + "&code_challenge_method=S256"
        + "&geraet=" + QUrl::toPercentEncoding(Zeichen::anfang(geraet, 100));
    url.setQuery(QString::fromLatin1(abfrage), QUrl::StrictMode);
    return url;
}

Verbindung::Ergebnis Verbindung::pruefe(const QString &rueckruf, double jetzt) const
{
    // Scheme: everything before the first ":".
    const qsizetype doppelpunkt = rueckruf.indexOf(QLatin1Char(':'));
    if (doppelpunkt < 0 || rueckruf.left(doppelpunkt) != QLatin1String("quib"))
        return Ergebnis::fremd();
    // Host: the authority after "//", up to the path, query or fragment,
    // without user information or port.
    const QString rest = rueckruf.mid(doppelpunkt + 1);
    if (!rest.startsWith(QLatin1String("//")))
        return Ergebnis::fremd();
    qsizetype ende = 2;
    while (ende < rest.size() && rest[ende] != QLatin1Char('/') && rest[ende] != QLatin1Char('?')
           && rest[ende] != QLatin1Char('#'))
        ++ende;
    QString host = rest.mid(2, ende - 2);
    if (const qsizetype at = host.lastIndexOf(QLatin1Char('@')); at >= 0)
        host = host.mid(at + 1);
    if (const qsizetype port = host.lastIndexOf(QLatin1Char(':')); port >= 0)
        host = host.left(port);
    if (host != QLatin1String("verbinden"))
        return Ergebnis::fremd();

    // Query: from the first "?" to the fragment; a "?" inside the fragment
    // starts no query.
    const qsizetype frage = rest.indexOf(QLatin1Char('?'), ende);
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'), ende);
    if (frage < 0 || (fragment >= 0 && fragment < frage))
        return Ergebnis::fremd();
    QString abfrage = rest.mid(frage + 1);
    if (const qsizetype raute = abfrage.indexOf(QLatin1Char('#')); raute >= 0)
        abfrage.truncate(raute);
    const QUrlQuery eintraege(abfrage);

    std::optional<QString> code;
    std::optional<QString> state;
    for (const auto &[name, wert] : eintraege.queryItems(QUrl::FullyDecoded)) {
        if (!code && name == QLatin1String("code"))
            code = wert;
        if (!state && name == QLatin1String("state"))
            state = wert;
    }
    if (!code || code->isEmpty() || Zeichen::anzahl(*code) > 100)
        return Ergebnis::fremd();
    if (!state || state->isEmpty())
        return Ergebnis::fremd();
    if (!gleichInKonstanterZeit(state->toUtf8(), state_.toUtf8()))
        return Ergebnis::fremd();
    if (jetzt - gestartet_ > gueltig)
        return Ergebnis::abgelaufen();
    return Ergebnis::code(*code);
}

} // namespace quib
