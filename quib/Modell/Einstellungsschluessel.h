#pragma once

#include <QString>

namespace quib {

// The keys of the application's settings, all in one place. The settings file
// (Einstellungen) holds each as a typed JSON value:
//   "firmen"                 array of companies (Firma::alsJson)
//   "bestaetigt"             array of text: the mandants whose upload the user approved
//   "ordner"                 text: file URL of the root of the company folders
//   "autostart"              Bool: start at login; only its presence is tested at start
//   "laufwerk2"              Bool: the drive is switched on
//   "dock"                   Bool: keep a task-bar window
//   "nurCloud-" + mandant    array of text: the company's mirror paths kept online only, sorted
//   "schluesselbund-zugriff" text: "zugriff-" + the version of the last keyring migration
// A value of another type reads as absent.
namespace Einstellungsschluessel {

inline const QString firmen = QStringLiteral("firmen");
inline const QString bestaetigt = QStringLiteral("bestaetigt");
inline const QString ordner = QStringLiteral("ordner");
inline const QString autostart = QStringLiteral("autostart");
inline const QString laufwerk = QStringLiteral("laufwerk2");
inline const QString dock = QStringLiteral("dock");
inline const QString schluesselbundZugriff = QStringLiteral("schluesselbund-zugriff");

inline QString nurCloud(const QString &mandant)
{
    return QStringLiteral("nurCloud-") + mandant;
}

} // namespace Einstellungsschluessel
} // namespace quib
