#pragma once

#include "ablage/AblageEintrag.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace quib {

// One page of the portal's filing change feed. Decoded only, never encoded.
struct AblageSeite {
    QList<AblageEintrag> eintraege;
    QStringList entfernt; // schluessel values
    std::optional<QString> marke;
    qint64 seite = 1;
    qint64 letzteSeite = 1; // always at least 1

    // Lenient: never fails; each field falls back to its default.
    static AblageSeite ausJson(const QJsonObject &objekt);
    // The whole body of one answer; DekodierFehler when it is not a JSON object.
    static AblageSeite ausAntwort(const QByteArray &antwort);

private:
    struct Entfernt;
};

} // namespace quib
