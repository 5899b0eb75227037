/*
 * Turns the command line of quib-testportal into a Startoptionen value and later applies it to a
 * Testportal. lies parses with QCommandLineParser over the option set in Optionen, checks numbers
 * and patterns, and takes the companies either from a JSON file (--firmen) or from the single
 * options. Problems come back as German text in the variant, not as exceptions. hilfetext reuses
 * the same option set and appends notes on the file formats and the control access. richteEin
 * hands companies, settings and rejection rules to the portal and seeds the data folder last.
 */
#include "Startoptionen.h"

#include "Datenordner.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quib::testportal {

namespace {

// One set of definitions serves both parsing and help, so they list the same options; an option
// missing from alle() is neither accepted nor shown.
struct Optionen {
    QCommandLineOption hilfe{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe.")};
    // The default "0" leaves the choice of a free port to the server.
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Port auf 127.0.0.1; 0 wählt einen freien (Standard 0)."),
                            QStringLiteral("n"), QStringLiteral("0")};
    QCommandLineOption firmen{QStringLiteral("firmen"),
                              QStringLiteral("JSON-Datei mit den Firmen (ersetzt die Einzeloptionen), "
                                             "siehe unten."),
                              QStringLiteral("datei")};
    QCommandLineOption id{QStringLiteral("firma-id"), QStringLiteral("Id der Firma (Standard 1)."),
                          QStringLiteral("n"), QStringLiteral("1")};
    QCommandLineOption ohneId{QStringLiteral("ohne-id"),
                              QStringLiteral("Die Firma hat noch keine Id (vorläufige Firma).")};
    QCommandLineOption name{QStringLiteral("firmenname"),
                            QStringLiteral("Name der Firma (Standard „Muster GmbH“)."), QStringLiteral("text")};
    QCommandLineOption nutzer{QStringLiteral("nutzer"),
                              QStringLiteral("Name des Nutzers (Standard „Erika Mustermann“)."),
                              QStringLiteral("text")};
    QCommandLineOption email{QStringLiteral("email"),
                             QStringLiteral("E-Mail-Adresse des Nutzers (Standard erika@example.de)."),
                             QStringLiteral("adresse")};
    QCommandLineOption passwort{QStringLiteral("passwort"),
                                QStringLiteral("Passwort für „anmelden“ (Standard „geheim“)."),
                                QStringLiteral("text")};
    QCommandLineOption belegt{QStringLiteral("belegt"), QStringLiteral("Belegter Speicher in Bytes (Standard 0)."),
                              QStringLiteral("bytes")};
    QCommandLineOption grenze{QStringLiteral("grenze"), QStringLiteral("Speichergrenze in Bytes (Standard keine)."),
                              QStringLiteral("bytes")};
    QCommandLineOption stufe{QStringLiteral("stufe"),
                             QStringLiteral("Speicherstufe, etwa „knapp“ oder „voll“ (Standard keine)."),
                             QStringLiteral("text")};
    QCommandLineOption speichertext{QStringLiteral("speichertext"),
                                    QStringLiteral("Text zum Speicher (Standard keiner)."), QStringLiteral("text")};
    QCommandLineOption daten{QStringLiteral("daten"),
                             QStringLiteral("Füllt die Ablage der ersten Firma aus diesem Ordner, siehe unten."),
                             QStringLiteral("ordner")};
    QCommandLineOption automatisch{QStringLiteral("automatisch"),
                                   QStringLiteral("Die Verbinden-Seite bestätigt sofort (leitet gleich weiter).")};
    QCommandLineOption seitengroesse{QStringLiteral("seitengroesse"),
                                     QStringLiteral("Einträge je Seite der Ablage (Standard 50)."),
                                     QStringLiteral("n"), QStringLiteral("50")};
    QCommandLineOption ablehnen{QStringLiteral("ablehnen"),
                                QStringLiteral("Lehnt hochgeladene Dateien ab, deren Name auf diesen regulären "
                                               "Ausdruck passt (mehrfach möglich)."),
                                QStringLiteral("muster")};
    QCommandLineOption grund{QStringLiteral("grund"),
                             QStringLiteral("Grund, den das Portal bei --ablehnen nennt."), QStringLiteral("text")};
    QCommandLineOption steuerung{QStringLiteral("steuerung"),
                                 QStringLiteral("Schaltet den Steuerzugang /_steuerung/ ein "
                                                "(Störungen, Protokoll, Marken verfallen lassen).")};

    QList<QCommandLineOption> alle() const
    {
        return {hilfe, port, firmen, id, ohneId, name, nutzer, email, passwort, belegt, grenze, stufe,
                speichertext, daten, automatisch, seitengroesse, ablehnen, grund, steuerung};
    }
};

// Only JSON strings count; a number or a missing key gives no value.
std::optional<QString> text(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

// Only JSON numbers count; a number written as a string is treated as missing.
std::optional<qint64> zahl(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? std::optional(v.toInteger()) : std::nullopt;
}

// Reads at most 1 MiB; a larger file is cut off, fails to parse and ends up as "contains no
// companies", as does any other malformed JSON, since the parse error itself is never reported. A
// top-level list and an object with a "firmen" list both work.
std::variant<QList<Testportal::Firma>, QString> firmenAusDatei(const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 lässt sich nicht lesen: %2").arg(pfad, datei.errorString());
    QJsonParseError fehler{};
    const QJsonDocument doc = QJsonDocument::fromJson(datei.read(1024 * 1024), &fehler);
    const QJsonArray liste = doc.isArray() ? doc.array() : doc.object().value(QLatin1String("firmen")).toArray();
    if (liste.isEmpty())
        return QStringLiteral("%1 enthält keine Firmen.").arg(pfad);
    QList<Testportal::Firma> firmen;
    for (const QJsonValue &wert : liste) {
        // An entry that is not an object becomes a company with all defaults and no id.
        const QJsonObject o = wert.toObject();
        const QJsonObject s = o.value(QLatin1String("speicher")).toObject();
        Testportal::Firma f;
        f.id = zahl(o, "id");
        f.name = text(o, "name");
        // Missing user, email or password keep the defaults of Firma; a missing name stays empty,
        // and so does a missing id.
        f.nutzer = text(o, "nutzer").value_or(f.nutzer);
        f.email = text(o, "email").value_or(f.email);
        f.passwort = text(o, "passwort").value_or(f.passwort);
        f.speicher = {zahl(s, "belegt_bytes").value_or(0), zahl(s, "grenze_bytes"), text(s, "stufe"),
                      text(s, "text")};
        firmen.append(f);
    }
    return firmen;
}

} // namespace

std::variant<Startoptionen, QString> Startoptionen::lies(const QStringList &argumente)
{
    const Optionen o;
    QCommandLineParser parser;
    parser.addOptions(o.alle());
    // The parser treats the first entry as the program name, so one is put in front of the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("quib-testportal")} + argumente))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unbekanntes Argument: %1").arg(parser.positionalArguments().first());

    Startoptionen s;
    s.hilfe = parser.isSet(o.hilfe);
    bool ok = false;
    // toUInt fails on negative numbers, and the explicit bound stops values above 65535 from being
    // cut down by the cast to quint16.
    const uint port = parser.value(o.port).toUInt(&ok);
    if (!ok || port > 65535)
        return QStringLiteral("--port braucht eine Zahl von 0 bis 65535.");
    s.port = static_cast<quint16>(port);
    s.seitengroesse = parser.value(o.seitengroesse).toInt(&ok);
    if (!ok || s.seitengroesse < 1)
        return QStringLiteral("--seitengroesse braucht eine Zahl ab 1.");

    // A companies file replaces all single company options; those are then ignored without a
    // warning.
    if (parser.isSet(o.firmen)) {
        auto firmen = firmenAusDatei(parser.value(o.firmen));
        if (const QString *fehler = std::get_if<QString>(&firmen))
            return *fehler;
        s.firmen = std::get<QList<Testportal::Firma>>(firmen);
    } else {
        Testportal::Firma f;
        // The default "1" means the single company has id 1 unless --firma-id says otherwise.
        f.id = parser.value(o.id).toLongLong(&ok);
        if (!ok)
            return QStringLiteral("--firma-id braucht eine Zahl.");
        // --ohne-id wins over a given --firma-id, but an unparsable --firma-id is still an error.
        if (parser.isSet(o.ohneId))
            f.id.reset();
        if (parser.isSet(o.name))
            f.name = parser.value(o.name);
        if (parser.isSet(o.nutzer))
            f.nutzer = parser.value(o.nutzer);
        if (parser.isSet(o.email))
            f.email = parser.value(o.email);
        if (parser.isSet(o.passwort))
            f.passwort = parser.value(o.passwort);
        // A figure that is no number would otherwise start the portal with 0
        // and the mistake would only show in the account answer.
        if (parser.isSet(o.belegt)) {
            f.speicher.belegtBytes = parser.value(o.belegt).toLongLong(&ok);
            if (!ok)
                return QStringLiteral("--belegt braucht eine Zahl.");
        }
        if (parser.isSet(o.grenze)) {
            f.speicher.grenzeBytes = parser.value(o.grenze).toLongLong(&ok);
            if (!ok)
                return QStringLiteral("--grenze braucht eine Zahl.");
        }
        if (parser.isSet(o.stufe))
            f.speicher.stufe = parser.value(o.stufe);
        if (parser.isSet(o.speichertext))
            f.speicher.text = parser.value(o.speichertext);
        s.firmen.append(f);
    }
    s.daten = parser.value(o.daten);
    s.automatisch = parser.isSet(o.automatisch);
    s.steuerung = parser.isSet(o.steuerung);
    // Each --ablehnen becomes its own rule that matches on the name only; a single --grund applies
    // to all of them. Patterns are checked here because uploads later compile them without
    // checking.
    for (const QString &muster : parser.values(o.ablehnen)) {
        if (!QRegularExpression(muster).isValid())
            return QStringLiteral("--ablehnen: „%1“ ist kein gültiger regulärer Ausdruck.").arg(muster);
        Testportal::Ablehnung regel;
        regel.namensmuster = muster;
        if (parser.isSet(o.grund))
            regel.grund = parser.value(o.grund);
        s.ablehnungen.append(regel);
    }
    return s;
}

// Builds the help from the same options as lies and swaps the parser's program-name placeholder
// and English headings for German words.
QString Startoptionen::hilfetext()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lokales Testportal für quib: beantwortet die Portal-Schnittstelle unter /api/v1 und die Seite\n"
        "rechner/verbinden auf 127.0.0.1. Die erste Zeile der Ausgabe ist die API-Adresse\n"
        "(http://127.0.0.1:PORT/api/v1). Beendet sich sauber bei SIGTERM und SIGINT."));
    parser.addOptions(Optionen().alle());
    QString hilfe = parser.helpText();
    hilfe.replace(QStringLiteral("<executable_name>"), QStringLiteral("quib-testportal"));
    hilfe.replace(QStringLiteral("Usage:"), QStringLiteral("Aufruf:"));
    hilfe.replace(QStringLiteral("Options:"), QStringLiteral("Optionen:"));
    hilfe.replace(QStringLiteral("[options]"), QStringLiteral("[Optionen]"));
    return hilfe
           + QStringLiteral(
               "\nFirmendatei (--firmen): eine JSON-Liste (oder {\"firmen\": [...]}) von Objekten mit\n"
               "  \"id\" (fehlt: vorläufige Firma ohne Id), \"name\", \"nutzer\", \"email\", \"passwort\",\n"
               "  \"speicher\": {\"belegt_bytes\", \"grenze_bytes\", \"stufe\", \"text\"}.\n"
               "  Die erste Firma ist die, bei der der Browser angemeldet ist.\n"
               "\nDatenordner (--daten): enthält er \"ablage.json\" (eine JSON-Liste von Ablage-Einträgen mit\n"
               "  \"datei\", dem Pfad der Datei im Ordner), gilt diese; sonst wird jede Datei darin ein Beleg,\n"
               "  Dateien unter \"Rechnungen/\" werden Rechnungen, Datum = Tag der letzten Änderung.\n"
               "\nSteuerzugang (--steuerung), nur auf 127.0.0.1:\n"
               "  POST /_steuerung/stoerung  {\"muster\": \"belege\", \"art\": \"antwort\", \"status\": 503,\n"
               "       \"inhalt\": \"...\", \"ms\": 0}; art: normal, antwort, abbruch, kaputtes_json,\n"
               "       alte_form, mit_ergebnissen, endlos, riesige_laenge\n"
               "  GET  /_steuerung/protokoll  (geschwärzt)\n"
               "  POST /_steuerung/marken-verfallen?firma=0\n");
}

// Companies are added first, because the data folder is loaded into company index 0 and needs it
// to exist. Loading comes last and may throw, after all other settings are already applied.
void Startoptionen::richteEin(Testportal &portal) const
{
    for (const Testportal::Firma &f : firmen)
        portal.neueFirma(f);
    portal.setzeSeitengroesse(seitengroesse);
    portal.setzeAutomatischVerbinden(automatisch);
    portal.setzeSteuerung(steuerung);
    for (const Testportal::Ablehnung &regel : ablehnungen)
        portal.lehneAb(regel);
    if (!daten.isEmpty())
        Datenordner::lade(portal, 0, daten);
}

} // namespace quib::testportal
