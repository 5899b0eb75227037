#pragma once

#include "Testportal.h"
#include "upload/Firma.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quib::test {

// The real program quib as a child process, headless, against the in-process
// test portal over loopback: a home, runtime, data, configuration and cache
// folder of its own below one temporary folder, and one company that is
// connected (its token in the test session's keyring) and approved. Whatever
// the run leaves (mirrored files are locked) goes with the fixture, and so do
// the token and a program still running.
class Programmlauf {
public:
    Programmlauf();
    ~Programmlauf();
    Programmlauf(const Programmlauf &) = delete;
    Programmlauf &operator=(const Programmlauf &) = delete;

    // False when the folder, the portal, the settings or the token could not
    // be made.
    bool gueltig() const { return gueltig_; }

    Testportal portal;
    int firmaNr = 0;
    Firma firma;

    // The program's data folder ($XDG_DATA_HOME/quib).
    QString daten() const;
    // The mirror's state file of the company.
    QString zustandsdatei() const;

    // Files `anzahl` receipts, dated one day apart from 2024-01-01 on.
    void legeBelege(int anzahl);

    // Starts quib; the running program, or the one that ended last.
    QProcess &starte();
    QProcess &prozess() { return *prozess_; }
    // Sends a signal to the running program; false when none runs.
    bool sende(int signal);
    // What the program wrote to stdout and stderr so far.
    QByteArray ausgabe();

    // The files the mirror placed below its three roots.
    QStringList gespiegelt() const;
    // The state file's records; empty when it is missing or no JSON.
    QJsonObject merk() const;

private:
    QTemporaryDir ordner_;
    std::unique_ptr<QProcess> prozess_;
    QByteArray ausgabe_;
    bool gestartet_ = false;
    bool gueltig_ = false;
};

} // namespace quib::test
