#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quib {

// One company connected to the portal and its local folder. The pipeline also
// works through a Firma whose `ordner` is an upload source (the company's
// "Upload" folder or its drive inbox), so the outcome folders always lie
// inside the folder it works on.
struct Firma {
    QString mandant; // the company's portal id, fixed at creation
    QString name;    // display name
    QString ordner;  // absolute local path, no trailing slash

    // The hidden id file of a company folder (and of its "Upload" folder).
    static const QString kennungsdatei;
    // Outcome folders of an upload source: "Hochgeladen", "Schon vorhanden",
    // "Nicht angenommen", in this order.
    static const QStringList zielordner;

    // Texts compare by canonical equivalence; the folder as the exact path,
    // since two spellings of a path are two folders on a Linux file system.
    friend bool operator==(const Firma &a, const Firma &b);

    // {"mandant", "name", "ordner": absolute file URL}.
    QJsonObject alsJson() const;
    // Strict: all three keys must be strings, "ordner" an absolute file URL;
    // other keys are ignored. Throws DekodierFehler otherwise.
    static Firma ausJson(const QJsonObject &objekt);
    static QJsonArray alsJson(const QList<Firma> &firmen);
    static QList<Firma> ausJson(const QJsonArray &liste);

    // A company name as the name of its folder: one blank for each "/", ":",
    // "\\" and NUL, blanks and tabs trimmed at both ends, and "Firma" when
    // nothing or only "." or ".." is left. The company folder and the drive's
    // mount point are named by this one rule; a name's length is left to the
    // caller.
    static QString ordnerbasis(const QString &name);

    // Creates `ordner` with its missing parents and writes `mandant` as the
    // id file, replacing one that is there. Throws std::system_error.
    void richteEin() const;

    // The id file's text, trimmed; none when missing, not a regular file,
    // unreadable, implausibly large or not UTF-8.
    std::optional<QString> kennung() const;
};

size_t qHash(const Firma &firma, size_t seed = 0);

} // namespace quib
