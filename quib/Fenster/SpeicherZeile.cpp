/*
 * Builds the storage row: two placeholder cells, a drive symbol and a label, then a Speicherbalken
 * only when the portal gives a limit, and last the usage line. The static helpers turn the
 * Konto::Speicher into what the row shows. farbe and zeilenfarbe map the level string to design
 * colours, zeile picks the text, and fuellung picks the bar's filled width. The helpers hold no
 * state, so the row is built once from its own copy of the data.
 */
#include "Fenster/SpeicherZeile.h"

#include "Fenster/Speicherbalken.h"
#include "Fenster/Symbolfeld.h"
#include "Fenster/Textzeile.h"
#include "Fenster/Zeilenraster.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quib {

SpeicherZeile::SpeicherZeile(Konto::Speicher speicher, QWidget *parent)
    : QWidget(parent), speicher_(std::move(speicher))
{
    setObjectName(QStringLiteral("speicher"));
    QHBoxLayout *a = Zeilenraster::anordnung(this);
    // Two empty cells of the grid's widths keep the symbol and text in the same columns as rows
    // that fill those cells.
    a->addWidget(Zeilenraster::leer(Zeilenraster::aufklapper, this));
    a->addWidget(Zeilenraster::leer(Zeilenraster::haken, this));
    a->addWidget(new Symbolfeld(QStringLiteral("externaldrive"), Marke::Farbe::textGedaempft, 15,
                                Zeilenraster::symbol, this));
    a->addWidget(Zeilenraster::text(QStringLiteral("Speicher in quib"), 13, QFont::Normal, Marke::Farbe::text, this));
    Zeilenraster::luecke(a);
    // The optional only needs a value here; a limit below 1 still gets a bar, which fuellung then
    // fills to its minimum.
    if (speicher_.grenzeBytes)
        a->addWidget(new Speicherbalken(fuellung(speicher_), farbe(speicher_.stufe), this));
    QLabel *nutzung =
        Zeilenraster::text(zeile(speicher_), 11, QFont::Normal, zeilenfarbe(speicher_.stufe), this);
    nutzung->setObjectName(QStringLiteral("zeile"));
    a->addWidget(nutzung);
    // The portal's words, never read as markup.
    setToolTip(Textzeile::tipp(speicher_.text.value_or(QString())));
}

Marke::Farbe SpeicherZeile::farbe(const std::optional<QString> &stufe)
{
    // An absent level compares unequal to both strings and so gets blue, like any unknown level.
    if (stufe == QStringLiteral("voll"))
        return Marke::Farbe::fehler;
    if (stufe == QStringLiteral("knapp"))
        return Marke::Farbe::warnung;
    return Marke::Farbe::blau;
}

Marke::Farbe SpeicherZeile::zeilenfarbe(const std::optional<QString> &stufe)
{
    if (!stufe || *stufe == QStringLiteral("ok"))
        return Marke::Farbe::textGedaempft;
    return farbe(stufe);
}

QString SpeicherZeile::zeile(const Konto::Speicher &speicher)
{
    if (speicher.text) {
        // Takes the text before the first ". ": "Fast voll. Bitte aufräumen." gives "Fast voll",
        // while "Speicher fast voll." is kept whole and loses its dot in the trim below.
        QString satz = speicher.text->section(QStringLiteral(". "), 0, 0);
        const auto rand = [](QChar c) { return c == u'.' || c == u' '; };
        qsizetype anfang = 0;
        qsizetype ende = satz.size();
        while (anfang < ende && rand(satz[anfang]))
            ++anfang;
        while (ende > anfang && rand(satz[ende - 1]))
            --ende;
        satz = satz.mid(anfang, ende - anfang);
        // A text of only dots and spaces trims to nothing and falls through to the byte counts.
        if (!satz.isEmpty())
            return satz;
    }
    const QString belegt = Zeilenraster::bytes(speicher.belegtBytes);
    if (!speicher.grenzeBytes)
        return belegt + QStringLiteral(" belegt");
    return belegt + QStringLiteral(" von ") + Zeilenraster::bytes(*speicher.grenzeBytes) + QStringLiteral(" belegt");
}

int SpeicherZeile::fuellung(const Konto::Speicher &speicher)
{
    constexpr int mindestens = 6;
    // Without a usable limit the bar, where drawn, shows just the minimum sliver.
    if (!speicher.grenzeBytes || *speicher.grenzeBytes < 1)
        return mindestens;
    const double anteil = static_cast<double>(speicher.belegtBytes) / static_cast<double>(*speicher.grenzeBytes);
    if (anteil >= 1)
        return Speicherbalken::breite;
    // For example, 30 of 100 bytes gives 0.3 × 120 = 36 pixels; 2 of 100 gives 2.4, cut to 2 and
    // raised to 6 so a little use stays visible.
    return std::max(static_cast<int>(anteil * Speicherbalken::breite), mindestens);
}

} // namespace quib
