#pragma once

#include "Text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quib::Spiegel {

// What the mirror remembers about one file it wrote.
struct Merk {
    QString version;
    QString schluessel;
    std::optional<qint64> groesse; // as last stamped
    std::optional<double> zeit;    // modification time as last stamped

    // Texts by canonical equivalence.
    bool operator==(const Merk &b) const
    {
        return groesse == b.groesse && zeit == b.zeit && Text::gleich(version, b.version)
            && Text::gleich(schluessel, b.schluessel);
    }

    QJsonObject alsJson() const;
    // The same form appended as compact JSON text.
    void schreibeJson(QByteArray &ziel) const;
    // Strict: DekodierFehler unless "version" and "schluessel" are texts and
    // "groesse"/"zeit" are missing, null, an integer and a number.
    static Merk ausJson(const QJsonValue &wert);
};

} // namespace quib::Spiegel
