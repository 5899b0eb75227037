#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quib {

// One document of the portal's filing. The key `schluessel` ("beleg:7") is
// its identity everywhere: feed removals, mirror records, tree node ids.
struct AblageEintrag {
    QString art = QStringLiteral("beleg");
    qint64 id = 0;
    QString name;
    std::optional<QString> datum;
    std::optional<QString> partner;
    std::optional<double> brutto;
    std::optional<QString> waehrung;
    std::optional<QString> status;
    std::optional<qint64> groesse;
    std::optional<QString> sha256;
    std::optional<QString> mime;
    std::optional<QString> geaendert;

    QString schluessel() const;

    // Field by field; texts by canonical equivalence, so an entry read back
    // from a file system or a state file in decomposed form is the same entry.
    bool operator==(const AblageEintrag &anderer) const;

    // Lenient: only a missing or non-integer "id" fails (DekodierFehler);
    // every other field falls back to its default.
    static AblageEintrag ausJson(const QJsonObject &objekt);
    // The same, but also fails when the value is not an object.
    static AblageEintrag ausJson(const QJsonValue &wert);

    // The one canonical form: absent fields are left out, never null; the
    // partner always goes under "partner".
    QJsonObject alsJson() const;
    // The same canonical form appended as compact JSON text.
    void schreibeJson(QByteArray &ziel) const;
};

namespace Json {

// Small readers shared by the filing decoders: each gives none when the value
// is missing, null or of another type.
std::optional<QString> text(const QJsonValue &wert);
// A JSON number that is a whole number within the signed 64-bit range. Values
// written as integers keep all 64 bits; doubles count only when integral.
std::optional<qint64> ganzzahl(const QJsonValue &wert);

} // namespace Json

} // namespace quib
