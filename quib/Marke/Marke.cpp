#include "Marke/Marke.h"

#include "Marke/Erscheinung.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QSet>

#include <array>
#include <mutex>

namespace quib::Marke {

namespace {

struct Farbpaar {
    QRgb hell;
    qreal hellAlpha;
    QRgb dunkel;
    qreal dunkelAlpha;
};

// In the order of `Farbe`. Each component is exactly the byte over 255;
// alpha is given apart from it.
constexpr std::array<Farbpaar, 16> farbtabelle{{
    {0xF8F9FB, 1.0, 0x0F1218, 1.0},  // grund
    {0xFFFFFF, 1.0, 0x171B23, 1.0},  // flaeche
    {0xF0F3F9, 1.0, 0x1E2330, 1.0},  // flaecheHover
    {0x151820, 0.95, 0xFFFFFF, 0.94}, // text
    {0x151820, 0.70, 0xFFFFFF, 0.70}, // textZwei
    {0x151820, 0.50, 0xFFFFFF, 0.50}, // textGedaempft
    {0x151820, 0.10, 0xFFFFFF, 0.10}, // rand
    {0x151820, 0.06, 0xFFFFFF, 0.06}, // randFein
    {0x245BFF, 1.0, 0x245BFF, 1.0},  // blau
    {0x245BFF, 0.08, 0x245BFF, 0.18}, // blauHell
    {0x72E6C0, 1.0, 0x72E6C0, 1.0},  // mint
    {0x151820, 1.0, 0x151820, 1.0},  // graphit
    {0x9A5B00, 1.0, 0xFBBF24, 1.0},  // warnung
    {0xB42318, 1.0, 0xF87171, 1.0},  // fehler
    {0xF59E0B, 0.12, 0xF59E0B, 0.16}, // warnungFlaeche
    {0xEF4444, 0.10, 0xEF4444, 0.16}, // fehlerFlaeche
}};

// The four faces of the family, by the weight each one stands for.
struct Schnitt {
    QFont::Weight gewicht;
    const char *datei;
};
constexpr std::array<Schnitt, 4> schnitte{{
    {QFont::Normal, "DMSans-Regular.ttf"},
    {QFont::Medium, "DMSans-Medium.ttf"},
    {QFont::DemiBold, "DMSans-SemiBold.ttf"},
    {QFont::Bold, "DMSans-Bold.ttf"},
}};

QFont::Weight schnittFuer(QFont::Weight gewicht)
{
    if (gewicht >= QFont::Bold)
        return QFont::Bold;
    if (gewicht == QFont::DemiBold)
        return QFont::DemiBold;
    if (gewicht == QFont::Medium)
        return QFont::Medium;
    return QFont::Normal;
}

bool schnittDa(QFont::Weight schnitt)
{
    const QString name = QString::fromLatin1(familie);
    if (!QFontDatabase::hasFamily(name))
        return false;
    const QStringList stile = QFontDatabase::styles(name);
    for (const QString &stil : stile) {
        if (QFontDatabase::weight(name, stil) == schnitt && !QFontDatabase::italic(name, stil))
            return true;
    }
    return false;
}

} // namespace

Schema schema()
{
    return Erscheinung::instanz().schema();
}

QColor farbwert(Farbe farbe, Schema schema)
{
    const Farbpaar &paar = farbtabelle.at(static_cast<std::size_t>(farbe));
    QColor c = QColor::fromRgb(schema == Schema::dunkel ? paar.dunkel : paar.hell);
    c.setAlphaF(static_cast<float>(schema == Schema::dunkel ? paar.dunkelAlpha : paar.hellAlpha));
    return c;
}

void registriereSchrift()
{
    registriereSchrift(QStringLiteral(":/quib/schrift"));
}

void registriereSchrift(const QString &ordner)
{
    // The application registers at start and again when the tray icon's
    // start task runs; a file must not be added to the font database twice.
    static std::mutex sperre;
    static QSet<QString> registriert;
    const std::lock_guard halt(sperre);
    const QDir dir(ordner);
    for (const Schnitt &schnitt : schnitte) {
        const QString pfad = dir.filePath(QString::fromLatin1(schnitt.datei));
        if (registriert.contains(pfad) || !QFile::exists(pfad))
            continue;
        if (QFontDatabase::addApplicationFont(pfad) >= 0)
            registriert.insert(pfad);
    }
}

QFont schrift(int groesse, QFont::Weight gewicht)
{
    const QFont::Weight schnitt = schnittFuer(gewicht);
    if (schnittDa(schnitt)) {
        QFont f(QString::fromLatin1(familie));
        f.setPixelSize(groesse);
        f.setWeight(schnitt);
        f.setStyle(QFont::StyleNormal);
        return f;
    }
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(groesse);
    f.setWeight(gewicht);
    return f;
}

} // namespace quib::Marke
