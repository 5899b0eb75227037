#pragma once

#include "Marke/Marke.h"
#include "upload/Konto.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quib {

// The folder view's row for the company's storage in the portal: how much
// is used, and of how much, as a bar and a line.
class SpeicherZeile : public QWidget {
    Q_OBJECT
public:
    explicit SpeicherZeile(Konto::Speicher speicher, QWidget *parent = nullptr);

    const Konto::Speicher &speicher() const { return speicher_; }

    // The colour of a quota level: "voll" red, "knapp" orange, else blue.
    static Marke::Farbe farbe(const std::optional<QString> &stufe);
    // The usage line: the portal's first sentence, else the byte counts.
    static QString zeile(const Konto::Speicher &speicher);
    // The colour of the usage line.
    static Marke::Farbe zeilenfarbe(const std::optional<QString> &stufe);
    // The width of the bar's filled part; only drawn with a limit.
    static int fuellung(const Konto::Speicher &speicher);

private:
    Konto::Speicher speicher_;
};

} // namespace quib
