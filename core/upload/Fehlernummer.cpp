/*
 * Every number's code text comes from one table indexed by the enum value, so lookup by code, the
 * code shown in each message and the hash all rely on that table matching the enum's order.
 * Messages are German sentences that put the file name in low-high quotation marks and end with
 * the code in parentheses.
 */
#include "upload/Fehlernummer.h"

#include <QHashFunctions>

namespace quib {

namespace {

// Each code's position must equal its number's enum value, because codes[fall_] is read directly;
// a new number needs its text at the matching place.
const char16_t *const codes[] = {
    u"D-1001", u"D-1002", u"D-1003", u"D-1004", u"D-1005",
    u"D-2001", u"D-2002", u"D-2003",
    u"D-3001", u"D-3002", u"D-3003", u"D-3004",
    u"D-4001", u"D-4002", u"D-4003", u"D-4004", u"D-4005",
    u"D-5001",
};

QString inZeichen(const QString &datei)
{
    // Wraps the name in German quotes, so Rechnung.pdf becomes „Rechnung.pdf“.
    return QStringLiteral("„") + datei + QStringLiteral("“");
}

} // namespace

std::optional<Fehlernummer> Fehlernummer::ausCode(const QString &code)
{
    // A linear search over all eighteen numbers; an unknown code or a lower-case spelling such as
    // "d-1001" gives none.
    for (const Fehlernummer nummer : alle()) {
        if (code == QStringView(codes[nummer.fall_]))
            return nummer;
    }
    return std::nullopt;
}

const std::array<Fehlernummer, 18> &Fehlernummer::alle()
{
    static const std::array<Fehlernummer, 18> liste = {
        d1001, d1002, d1003, d1004, d1005, d2001, d2002, d2003, d3001,
        d3002, d3003, d3004, d4001, d4002, d4003, d4004, d4005, d5001,
    };
    return liste;
}

QString Fehlernummer::rawValue() const
{
    return QString::fromUtf16(codes[fall_]);
}

// Each case uses only the arguments it needs and ignores the rest: d2003 appends grund to the file
// text, d4002 shows grund alone, and d4001 and d4005 name the company. For d1001 with datei
// "Scan.pdf", the result starts with „Scan.pdf“ and ends with " (D-1001)".
QString Fehlernummer::text(const QString &datei, const QString &firma, const QString &grund) const
{
    QString kern;
    switch (fall_) {
    case d1001:
        kern = inZeichen(datei) + QStringLiteral(" lässt sich nicht öffnen. Prüfe, ob sie in einem anderen Programm geöffnet ist.");
        break;
    case d1002:
        kern = inZeichen(datei) + QStringLiteral(" ist hochgeladen, ließ sich aber nicht nach „Hochgeladen“ verschieben.");
        break;
    case d1003:
        kern = inZeichen(datei) + QStringLiteral(" ist unvollständig oder beschädigt. Bitte neu speichern oder neu scannen.");
        break;
    case d1004:
        kern = QStringLiteral("Der Ordner „quib Belege“ ist nicht mehr da. Wähle ihn in den Einstellungen neu.");
        break;
    case d1005:
        kern = QStringLiteral("Auf dem Rechner ist kein Platz mehr für die Arbeitskopie.");
        break;
    case d2001:
        kern = inZeichen(datei) + QStringLiteral(" ist kein PDF, Bild (JPG, PNG, HEIC) oder XML und wurde nicht hochgeladen.");
        break;
    case d2002:
        kern = inZeichen(datei) + QStringLiteral(" ist größer als 20 MB und wurde nicht hochgeladen.");
        break;
    case d2003:
        kern = inZeichen(datei) + QStringLiteral(" wurde nicht angenommen: ") + grund;
        break;
    case d3001:
        kern = QStringLiteral("Keine Verbindung. quib lädt weiter hoch, sobald das Netz zurück ist.");
        break;
    case d3002:
        kern = QStringLiteral("quib ist gerade nicht erreichbar. Der nächste Versuch läuft von selbst.");
        break;
    case d3003:
        kern = QStringLiteral("Der Upload hat zu lange gedauert. Der nächste Versuch läuft von selbst.");
        break;
    case d3004:
        kern = QStringLiteral("quib bremst kurz. Es geht gleich von selbst weiter.");
        break;
    case d4001:
        kern = QStringLiteral("Dieser Rechner ist nicht mehr mit ") + firma + QStringLiteral(" verbunden. Verbinde ihn neu.");
        break;
    case d4002:
        kern = grund;
        break;
    case d4003:
        kern = QStringLiteral("Die Verbindung konnte nicht bestätigt werden. Starte sie noch einmal im Programm.");
        break;
    case d4004:
        kern = QStringLiteral("Der Code ist abgelaufen. Starte die Verbindung noch einmal.");
        break;
    case d4005:
        kern = QStringLiteral("Dieser Ordner gehört nicht zu ") + firma + QStringLiteral(". Es wurde nichts hochgeladen.");
        break;
    case d5001:
        kern = QStringLiteral("Das Update wurde nicht installiert, weil die Prüfung fehlschlug.");
        break;
    }
    return kern + QStringLiteral(" (") + rawValue() + QLatin1Char(')');
}

// True only for the four D-300x numbers, which the upload half uses for network pauses before a
// retry.
bool Fehlernummer::still() const
{
    return fall_ == d3001 || fall_ == d3002 || fall_ == d3003 || fall_ == d3004;
}

size_t qHash(Fehlernummer nummer, size_t seed)
{
    // Hashes the code text, which differs for each number.
    return qHash(nummer.rawValue(), seed);
}

} // namespace quib
