#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quib {

// The application's settings: one JSON object in a file, read once at
// construction and written whole, atomically, on every change. Values keep
// their JSON types; a value of another type than the reader asks for reads as
// absent. The keys are those of Einstellungsschluessel.
//
// A file that holds no JSON object is read as empty settings. Its text is
// first kept aside (bewahreAuf) beside it, and until that copy exists the
// file is never replaced, so a damaged file cannot cost the user's companies.
class Einstellungen {
public:
    using Uhr = std::function<double()>;

    // $XDG_CONFIG_HOME/quib/einstellungen.json
    static QString standardDatei();

    // `uhr` (seconds since 1970, the system clock when empty) names the copy
    // kept aside.
    explicit Einstellungen(QString datei, Uhr uhr = {});

    const QString &datei() const { return datei_; }

    // Whether the key holds any value at all.
    bool enthaelt(const QString &schluessel) const;
    std::optional<bool> wahrheitswert(const QString &schluessel) const;
    std::optional<QString> text(const QString &schluessel) const;
    // An array whose elements are all texts.
    std::optional<QStringList> texte(const QString &schluessel) const;
    std::optional<QJsonArray> liste(const QString &schluessel) const;
    // A text that is a file URL with an absolute path: that path, without a
    // trailing slash.
    std::optional<QString> ordner(const QString &schluessel) const;

    // Stores the value and writes the file when it changed. False when the
    // file could not be written; the value holds for this run all the same.
    bool setze(const QString &schluessel, const QJsonValue &wert);
    bool setze(const QString &schluessel, const QStringList &texte);
    bool entferne(const QString &schluessel);

    // Keeps the file's text as it was read at construction beside the file,
    // as "firmen-unlesbar-<yyyyMMdd-HHmmss>.json", never replacing a file (a
    // clash gets " (n)" from n = 2). Done once; later calls give the same
    // path. None when the copy could not be written; the file is then not
    // replaced by any later change of this run.
    std::optional<QString> bewahreAuf();
    // The copy kept aside, once there is one.
    const std::optional<QString> &aufbewahrt() const { return aufbewahrt_; }

private:
    bool schreibe();
    std::optional<QString> legeKopieAn() const;

    QString datei_;
    Uhr uhr_;
    QJsonObject werte_;
    // The file's bytes as read at construction.
    QByteArray urtext_;
    // The file must not be replaced until its text is kept aside.
    bool aufbewahren_ = false;
    std::optional<QString> aufbewahrt_;
};

} // namespace quib
