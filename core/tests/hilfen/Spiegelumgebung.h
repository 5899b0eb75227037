#pragma once

#include "Testportal.h"
#include "ablage/Spiegler.h"
#include "hilfen/Firmenordner.h"
#include "upload/Firma.h"
#include "upload/PortalClient.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace quib::hilfen {

// A company folder mirrored from the in-process test portal: the portal with
// one company and its token, a client over loopback, a data folder for state
// and downloads, a clock the test moves, and the mirror itself.
class Spiegelumgebung {
public:
    explicit Spiegelumgebung(int jeRunde = 90);

    Testportal portal;
    int firmaNr = 0;
    QString token;
    // Shared, so the upload pipeline of the same company can talk through it too.
    std::shared_ptr<PortalClient> client;
    Firmenordner ordner;
    QTemporaryDir daten;
    double zeit = 1700000000.0;
    std::unique_ptr<Spiegler> spiegler;
    Firma firma;
    // Progress calls of the rounds so far, with the Stand at each call.
    QList<Spiegler::Stand> meldungen;

    // Files a document with the given content; returns its id.
    qint64 lege(const QString &art, const QString &name, const std::optional<QString> &datum,
                const QByteArray &inhalt, const std::optional<QString> &status = std::nullopt);

    // Files "a.pdf" of 2024-01-01 with content "A" (and `sha256` as its file
    // version, when given) and returns the record with its id, for tests
    // that change the document on the portal later.
    Testportal::Dokument legeAenderbar(const std::optional<QString> &sha256 = std::nullopt);

    // One round, driven to its end.
    void runde(const QSet<QString> &ausgeschlossen = {});

    QString zustandsdatei() const;
    // The state file as JSON; empty when missing or not JSON.
    QJsonObject zustand() const;
    // Downloads requested from the portal, as endpoint paths, in order.
    QStringList downloads() const;
};

} // namespace quib::hilfen
