// Connecting this computer to a portal company through the browser, taking
// the company over, and logging it out again.

#include "Modell/Modell.h"

#include "Modell/Schluesselbund.h"

#include "ablage/Spiegel.h"
#include "ablage/Spiegler.h"
#include "upload/ApiFehler.h"
#include "upload/Fehlernummer.h"
#include "upload/Gemeinsam.h"
#include "upload/PortalClient.h"
#include "upload/Warteschlange.h"
#include "upload/Zustand.h"

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

#include <system_error>

namespace quib {

namespace {

const QString vorlaeufig = QStringLiteral("vorlaeufig-");

// A folder name: at most this many bytes.
constexpr qsizetype namensgrenze = 255;

// The pretty host name that systemd keeps, or none.
std::optional<QString> schoenerRechnername()
{
    QFile datei(QStringLiteral("/etc/machine-info"));
    if (!datei.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray inhalt = datei.read(64 * 1024);
    for (const QByteArray &zeile : inhalt.split('\n')) {
        if (!zeile.startsWith("PRETTY_HOSTNAME="))
            continue;
        QString wert = QString::fromUtf8(zeile.mid(16)).trimmed();
        if (wert.size() >= 2 && (wert.front() == u'"' || wert.front() == u'\'') && wert.back() == wert.front())
            wert = wert.mid(1, wert.size() - 2);
        if (!wert.isEmpty())
            return wert;
    }
    return std::nullopt;
}

// The longest start of `text` of at most `bytes` UTF-8 bytes that ends at a
// character boundary.
QString schneide(const QString &text, qsizetype bytes)
{
    QString ergebnis;
    qsizetype laenge = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString zeichen = text.mid(i, n);
        const qsizetype b = zeichen.toUtf8().size();
        if (laenge + b > bytes)
            break;
        ergebnis += zeichen;
        laenge += b;
        i += n;
    }
    return ergebnis;
}

QString ohneRandleer(QString text)
{
    qsizetype anfang = 0;
    while (anfang < text.size() && (text.at(anfang) == u' ' || text.at(anfang) == u'\t'))
        ++anfang;
    qsizetype ende = text.size();
    while (ende > anfang && (text.at(ende - 1) == u' ' || text.at(ende - 1) == u'\t'))
        --ende;
    return text.mid(anfang, ende - anfang);
}

} // namespace

QString Modell::geraetename()
{
    QString name = schoenerRechnername().value_or(QString());
    if (name.isEmpty())
        name = QSysInfo::machineHostName().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Rechner");
    return name + QStringLiteral(" (Linux)");
}

void Modell::starteVerbindung()
{
    // Without secure random values there is no attempt at all, and the
    // browser stays closed.
    std::optional<Verbindung> verbindung = Verbindung::neu(optionen_.uhr());
    laufendeVerbindung_ = verbindung;
    if (!verbindung)
        return;
    QDesktopServices::openUrl(verbindung->adresse(portal_->portalBasis(), geraetename()));
}

QCoro::Task<std::optional<QString>> Modell::empfange(QString rueckruf)
{
    const Beschaeftigt zaehler(this);
    const auto melde = [this](Fehlernummer nummer) {
        const QString text = nummer.text();
        setzeHinweis(text);
        return std::optional<QString>(text);
    };
    if (!laufendeVerbindung_)
        co_return melde(Fehlernummer::d4003);

    // The raw text: a URL parser would fold the case of scheme and host.
    const Verbindung verbindung = *laufendeVerbindung_;
    const Verbindung::Ergebnis ergebnis = verbindung.pruefe(rueckruf, optionen_.uhr());
    if (ergebnis.istFremd())
        co_return melde(Fehlernummer::d4003);
    laufendeVerbindung_.reset();
    if (ergebnis.istAbgelaufen())
        co_return melde(Fehlernummer::d4004);

    const QString code = *ergebnis.code();
    std::optional<QString> text;
    try {
        const QString verifier = verbindung.verifier();
        const QString geraet = geraetename();
        const Portal::Anmeldung anmeldung = co_await portal_->loeseEin(code, verifier, geraet);
        text = uebernimm(anmeldung.token, anmeldung.konto);
    } catch (const ApiFehler &fehler) {
        if (fehler.status == 0)
            text = Fehlernummer(Fehlernummer::d3001).text();
        else if (fehler.status == 401)
            text = Fehlernummer(Fehlernummer::d4004).text();
        else
            text = fehler.meldung;
    } catch (const std::exception &) {
        // An answer that does not decode, or any other failure of the exchange.
        text = Fehlernummer(Fehlernummer::d4003).text();
    }
    setzeHinweis(text);
    co_return text;
}

std::optional<QString> Modell::uebernimm(const QString &token, const Konto &konto)
{
    const QString mandant = konto.mandant();
    const QString name = konto.tenant.name.value_or(konto.user.name);

    // A provisional company of the same name makes way for the real one and
    // keeps its folder.
    for (qsizetype i = 0; i < firmen_.size(); ++i) {
        const Firma alt = firmen_.at(i);
        if (!alt.mandant.startsWith(vorlaeufig) || alt.name != name)
            continue;
        Schluesselbund::loesche(alt.mandant);
        if (bestaetigt_.remove(alt.mandant))
            emit bestaetigtGeaendert();
        firmen_.removeAt(i);
        firmen_.append(Firma{mandant, name, alt.ordner});
        // Its rows would wait for the old mandant for ever and keep the
        // scan from taking their files under the new one.
        entferneUnfertige(alt.mandant);
        emit firmenGeaendert();
        break;
    }

    verbundenCache_.clear();
    if (!Schluesselbund::schreibe(token, mandant))
        return QStringLiteral("Der Schlüsselbund hat den Zugang nicht angenommen.");

    const auto vorhanden = std::find_if(firmen_.cbegin(), firmen_.cend(),
                                        [&](const Firma &f) { return f.mandant == mandant; });
    const Firma firma = vorhanden != firmen_.cend()
                            ? *vorhanden
                            : Firma{mandant, name, wurzel_ + u'/' + ordnername(name)};
    try {
        firma.richteEin();
        // The upload folder carries the id file too, and a replaced
        // company's one still names the old mandant.
        Firma upload = firma;
        upload.ordner += u'/' + Spiegel::uploadOrdner;
        upload.richteEin();
    } catch (const std::system_error &) {
        return Fehlernummer(Fehlernummer::d1004).text();
    }

    if (vorhanden == firmen_.cend()) {
        firmen_.append(firma);
        emit firmenGeaendert();
    }
    schlange_->setzeFort(mandant);
    sichere();
    aktualisiere();
    richteLaufwerkeEin();
    beobachteNeu();
    frageFreigabe(firma);
    return std::nullopt;
}

QString Modell::ordnername(const QString &name) const
{
    // The drive's mount point follows the same rule.
    const QString text = Firma::ordnerbasis(name);

    const auto belegt = [this](const QString &kandidat) {
        return std::any_of(firmen_.cbegin(), firmen_.cend(), [&](const Firma &f) {
            return f.ordner.section(u'/', -1) == kandidat;
        });
    };
    const auto mitRaum = [&](const QString &anhang) {
        QString basis = ohneRandleer(schneide(text, namensgrenze - anhang.toUtf8().size()));
        if (basis.isEmpty() || basis == QStringLiteral(".") || basis == QStringLiteral(".."))
            basis = QStringLiteral("Firma");
        return basis + anhang;
    };
    const QString basis = mitRaum(QString());
    if (!belegt(basis))
        return basis;
    for (int n = 2;; ++n) {
        const QString kandidat = mitRaum(QStringLiteral(" (") + QString::number(n) + u')');
        if (!belegt(kandidat))
            return kandidat;
    }
}

QCoro::Task<void> Modell::meldeAb(Firma firma)
{
    const Beschaeftigt zaehler(this);
    if (const std::optional<QString> token = Gemeinsam::liesToken(firma.mandant)) {
        const QString wert = *token;
        co_await portal_->abmelden(wert);
    }
    Schluesselbund::loesche(firma.mandant);
    co_await spiegler_->gibFrei(firma);
    co_await spiegler_->vergiss(firma.mandant);
    verbundenCache_.clear();

    const qsizetype vorher = firmen_.size();
    firmen_.removeIf([&](const Firma &f) { return f.mandant == firma.mandant; });
    if (firmen_.size() != vorher)
        emit firmenGeaendert();
    if (bestaetigt_.remove(firma.mandant))
        emit bestaetigtGeaendert();
    sichere();
    aktualisiere();
    co_await richteLaufwerkeEin();
}

void Modell::entferneUnfertige(const QString &mandant)
{
    const QString arbeit = daten_ + QStringLiteral("/arbeit/");
    for (const Eintrag &zeile : schlange_->offene(mandant)) {
        if (istEnde(zeile.zustand))
            continue;
        // Only a working copy of our own, never a path the row merely names.
        if (zeile.kopie && zeile.kopie->startsWith(arbeit) && !zeile.kopie->contains(QStringLiteral("/../")))
            QFile::remove(*zeile.kopie);
        schlange_->entferne(zeile.id);
    }
}

} // namespace quib
