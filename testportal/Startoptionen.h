#pragma once

// The command line of quib-testportal, and setting up a portal from it.

#include "Testportal.h"

#include <QStringList>

#include <variant>

namespace quib::testportal {

struct Startoptionen {
    quint16 port = 0;
    QList<Testportal::Firma> firmen;
    QString daten;  // folder that seeds the first company's filing
    bool automatisch = false;
    int seitengroesse = 50;
    QList<Testportal::Ablehnung> ablehnungen;
    bool steuerung = false;
    bool hilfe = false;

    // The options (without the program name), or a German error message.
    static std::variant<Startoptionen, QString> lies(const QStringList &argumente);
    static QString hilfetext();
    // Companies, settings and the seeded filing; throws std::runtime_error
    // with a German message when the data folder cannot be read.
    void richteEin(Testportal &portal) const;
};

} // namespace quib::testportal
