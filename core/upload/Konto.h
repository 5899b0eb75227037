#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quib {

// The portal's account answer: who is logged in, for which company, and the
// company's storage figures. Decoded only, never encoded.
struct Konto {
    struct Nutzer {
        QString name;
        QString email;
        bool operator==(const Nutzer &) const = default;
    };

    // The portal's company (not the local company record): either field may
    // be missing.
    struct Firma {
        std::optional<qint64> id;
        std::optional<QString> name;
        bool operator==(const Firma &) const = default;
    };

    struct Speicher {
        qint64 belegtBytes = 0;
        std::optional<qint64> grenzeBytes;
        // "voll" and "knapp" are coloured by the views.
        std::optional<QString> stufe;
        std::optional<QString> text;
        bool operator==(const Speicher &) const = default;
    };

    Nutzer user;
    Firma tenant;
    std::optional<Speicher> speicher;

    bool operator==(const Konto &) const = default;

    // The id under which this company is filed locally: the tenant id in
    // decimal, or "vorlaeufig-" + 16 hex digits from the e-mail address while
    // the portal has not assigned one yet.
    QString mandant() const;

    // Throws DekodierFehler when "user" or "tenant" is missing or of the wrong
    // type, or when a required field inside them is; optional fields that are
    // missing, null or mistyped become none.
    static Konto aus(const QJsonObject &json);
    static Konto aus(const QByteArray &json);
};

} // namespace quib
