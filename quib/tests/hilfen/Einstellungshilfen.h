#pragma once

// What the settings window's tests share: the window's actions recorded,
// the window shown alone or in the program's frame, its parts found by name
// and read as the user reads them, and a drive that is registered but does
// not mount. Header only: the test helper library does not link the windows.

#include "Fenster/Einstellungsfenster.h"
#include "Fenster/Firmenzeile.h"
#include "Fenster/Textzeile.h"
#include "Marke/Karte.h"
#include "Marke/Knopf.h"
#include "Marke/Schalter.h"
#include "Modell/Laufwerke.h"
#include "Modell/Modell.h"
#include "Programm/Fensterregister.h"

#include "hilfen/Fensteraufzeichnung.h"
#include "hilfen/Skriptdialoge.h"
#include "hilfen/Warte.h"

#include <QLayout>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quib::test {

// The window's own actions recorded, and the window opened with them.
struct Einstellungsaufzeichnung : Fensteraufzeichnung {

    // The content alone, shown at its own size.
    std::unique_ptr<Einstellungsfenster> zeige(Modell &modell)
    {
        auto fenster = std::make_unique<Einstellungsfenster>(modell, aktionen());
        fenster->show();
        fenster->adjustSize();
        return fenster;
    }

    // The window as the program opens it: in its frame, which takes the
    // content's size.
    Einstellungsfenster *oeffne(Fensterregister &register_, Modell &modell)
    {
        register_.setzeBau(QStringLiteral("einstellungen"),
                           [this, &modell] { return std::make_unique<Einstellungsfenster>(modell, aktionen()); });
        if (!register_.oeffne(QStringLiteral("einstellungen")))
            return nullptr;
        return register_.fenster(QStringLiteral("einstellungen"))->findChild<Einstellungsfenster *>();
    }
};

inline std::shared_ptr<Skriptdialoge::Protokoll> skript(Modell &modell)
{
    auto protokoll = std::make_shared<Skriptdialoge::Protokoll>();
    modell.setzeDialoge(std::make_unique<Skriptdialoge>(protokoll));
    return protokoll;
}

template<typename T>
T *teil(QWidget &in, const QString &name)
{
    T *gefunden = in.findChild<T *>(name);
    if (!gefunden)
        qWarning("%s fehlt", qPrintable(name));
    return gefunden;
}

// The companies card as the user reads it from top to bottom: "leer" for the
// empty text, the company's name for a row, "---" for a separator, "+" for
// the add row.
inline QStringList aufbau(Einstellungsfenster &fenster)
{
    QWidget *inhalt = fenster.findChild<Karte *>(QStringLiteral("firmen"))->inhalt();
    QStringList teile;
    for (int i = 0; i < inhalt->layout()->count(); ++i) {
        QWidget *stueck = inhalt->layout()->itemAt(i)->widget();
        if (auto *zeile = qobject_cast<Firmenzeile *>(stueck))
            teile.append(zeile->firma().name);
        else if (stueck->objectName() == QLatin1String("trenner"))
            teile.append(QStringLiteral("---"));
        else if (stueck->objectName() == QLatin1String("hinzufuegen"))
            teile.append(QStringLiteral("+"));
        else if (stueck->objectName() == QLatin1String("leer"))
            teile.append(QStringLiteral("leer"));
        else
            teile.append(QStringLiteral("?"));
    }
    return teile;
}

// The row of the company in the card as it stands now.
inline Firmenzeile *zeileVon(Einstellungsfenster &fenster, const Firma &firma)
{
    QWidget *inhalt = fenster.findChild<Karte *>(QStringLiteral("firmen"))->inhalt();
    return inhalt->findChild<Firmenzeile *>(QStringLiteral("firma:") + firma.mandant);
}

// The texts, buttons ("[…]") and switches ("(name)") shown in a part, in
// order.
inline QStringList texteIn(QWidget &bereich)
{
    QStringList texte;
    for (QWidget *w : bereich.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&bereich))
            continue;
        if (auto *zeile = qobject_cast<Textzeile *>(w))
            texte.append(zeile->text());
        else if (auto *knopf = qobject_cast<Knopf *>(w))
            texte.append(QStringLiteral("[") + knopf->text() + QStringLiteral("]"));
        else if (qobject_cast<Schalter *>(w))
            texte.append(QStringLiteral("(") + w->objectName() + QStringLiteral(")"));
    }
    return texte;
}

// Drive places below `ort` whose drive program does not exist: a drive
// registered there never mounts.
inline Laufwerke::Orte ortOhneProgramm(const QTemporaryDir &ort)
{
    return {ort.filePath(QStringLiteral("daten")), ort.filePath(QStringLiteral("quib Laufwerk")),
            ort.filePath(QStringLiteral("run")), ort.filePath(QStringLiteral("gibt-es-nicht"))};
}

// Registers the company's drive without mounting it and lets the model look:
// true when the model then lists it in laufwerkAus.
inline bool haengeNichtEin(Modell &modell, const QTemporaryDir &ort, const Firma &firma)
{
    Laufwerke laufwerke(ortOhneProgramm(ort));
    if (warte(laufwerke.fuegeHinzu(firma.mandant, firma.name)) || laufwerke.alle().value_or(QList<Laufwerke::Domaene>()).size() != 1)
        return false;
    modell.setzeLaufwerksorte(ortOhneProgramm(ort));
    warte(modell.schalteLaufwerkeEin());
    return modell.laufwerkAus() == QStringList{firma.name};
}

} // namespace quib::test
