/*
 * Handles the browser half of connecting a computer. lies checks the connect request, seite shows
 * it with the same values in hidden fields so that the POST goes through lies again, and rueckruf
 * builds the app redirect carrying the code. neuerCode stores each code with its challenge,
 * company and deadline in offen. loese takes the code out on every attempt, then checks the
 * deadline and the verifier. Codes must be made by neuerCode before loese can redeem them.
 */
#include "Verbindungsstelle.h"

#include "Krypto.h"

#include <QRegularExpression>

namespace quib::testportal {

namespace {

// Codes never redeemed are dropped beyond this many.
constexpr int hoechstensOffen = 1000;

// The pattern accepts the empty string; lies checks the length separately.
bool istBase64url(const QString &text)
{
    static const QRegularExpression muster(QStringLiteral("^[A-Za-z0-9_-]*$"));
    return muster.match(text).hasMatch();
}

} // namespace

std::variant<Verbindungsstelle::Bitte, QString> Verbindungsstelle::lies(const Formular::Felder &felder)
{
    Bitte bitte;
    bitte.state = Formular::wert(felder, QStringLiteral("state")).value_or(QString());
    bitte.challenge = Formular::wert(felder, QStringLiteral("code_challenge")).value_or(QString());
    bitte.geraet = Formular::wert(felder, QStringLiteral("geraet")).value_or(QString());
    const QString methode =
        Formular::wert(felder, QStringLiteral("code_challenge_method")).value_or(QString());
    // state must have 1 to 512 characters.
    if (bitte.state.isEmpty() || bitte.state.size() > 512)
        return QStringLiteral("Die Anfrage hat keinen gültigen Zustand (state).");
    // 43 base64url characters are the unpadded encoding of a 32-byte SHA-256 digest.
    if (bitte.challenge.size() != 43 || !istBase64url(bitte.challenge))
        return QStringLiteral("Die Anfrage hat keine gültige Prüfsumme (code_challenge).");
    if (methode != QLatin1String("S256"))
        return QStringLiteral("Nur das Verfahren S256 wird unterstützt.");
    // A device name is optional; only its length is limited.
    if (bitte.geraet.size() > 200)
        return QStringLiteral("Der Gerätename ist zu lang.");
    return bitte;
}

QByteArray Verbindungsstelle::seite(const Bitte &bitte, const QString &firmenname, const QString &email)
{
    // The fallback is only shown. The hidden field keeps the original, possibly empty value, so
    // the form posts back what was asked for.
    const QString geraet = bitte.geraet.isEmpty() ? QStringLiteral("Unbekanntes Gerät") : bitte.geraet;
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
        "<title>Rechner verbinden</title></head><body>\n"
        "<h1>Rechner verbinden</h1>\n"
        "<p>Gerät: <strong id=\"geraet\">%1</strong></p>\n"
        "<p>Firma: <strong id=\"firma\">%2</strong> (%3)</p>\n"
        "<p>quib auf diesem Gerät darf danach Belege dieser Firma hochladen und ihre Ablage lesen.</p>\n"
        "<form method=\"post\" action=\"/rechner/verbinden\">\n"
        "<input type=\"hidden\" name=\"state\" value=\"%4\">\n"
        "<input type=\"hidden\" name=\"code_challenge\" value=\"%5\">\n"
        "<input type=\"hidden\" name=\"code_challenge_method\" value=\"S256\">\n"
        "<input type=\"hidden\" name=\"geraet\" value=\"%6\">\n"
        "<button type=\"submit\">Verbinden</button>\n"
        "</form>\n</body></html>\n")
        .arg(geraet.toHtmlEscaped(), firmenname.toHtmlEscaped(), email.toHtmlEscaped(),
             bitte.state.toHtmlEscaped(), bitte.challenge.toHtmlEscaped(),
             bitte.geraet.toHtmlEscaped());
    return html.toUtf8();
}

QByteArray Verbindungsstelle::fehlerseite(const QString &text)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
                          "<title>Rechner verbinden</title></head><body>\n"
                          "<h1>Das hat nicht geklappt</h1>\n<p>%1</p>\n</body></html>\n")
        .arg(text.toHtmlEscaped())
        .toUtf8();
}

QByteArray Verbindungsstelle::rueckruf(const QString &code, const QString &state)
{
    // Code and state both go through Formular::kodiere before being joined with "=" and "&".
    return "quib://verbinden?code=" + Formular::kodiere(code) + "&state=" + Formular::kodiere(state);
}

QString Verbindungsstelle::neuerCode(const Bitte &bitte, int firma, double bis)
{
    // With deadlines 10, 20 and 20 stored and a new code until 30, aeltestes is 10, so only the
    // entry ending at 10 is removed.
    if (offen.size() >= hoechstensOffen) {
        // Drop the codes that can no longer be redeemed first, then any.
        double aeltestes = bis;
        for (const Offen &o : offen)
            aeltestes = std::min(aeltestes, o.bis);
        offen.removeIf([aeltestes](const auto &e) { return e.value().bis <= aeltestes; });
    }
    const QString code = Krypto::zufallsText(32);
    offen.insert(code, Offen{bitte.challenge, firma, bis});
    return code;
}

Verbindungsstelle::Einloesung Verbindungsstelle::loese(const QString &code, const QString &verifier,
                                                       double jetzt)
{
    // An unknown code returns the default Einloesung: unbekannt with firma -1.
    const auto it = offen.constFind(code);
    if (it == offen.cend())
        return {};
    const Offen o = it.value();
    // The code is erased before any check, so even an expired or wrong attempt uses it up.
    offen.erase(it);
    // At exactly jetzt == bis the code is still accepted.
    if (jetzt > o.bis)
        return {Ergebnis::abgelaufen, -1};
    // RFC 7636: the verifier is 43 to 128 unreserved characters; its
    // SHA-256 in base64url must be the challenge the page was opened with.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    // A 42-character verifier, or one whose digest differs from the stored challenge, gives
    // nachweisFalsch.
    if (!form.match(verifier).hasMatch()
        || Krypto::base64url(Krypto::sha256(verifier.toUtf8())) != o.challenge)
        return {Ergebnis::nachweisFalsch, -1};
    return {Ergebnis::gut, o.firma};
}

} // namespace quib::testportal
