#pragma once

#include "upload/Ablauf.h"
#include "upload/Meldung.h"
#include "upload/Warteschlange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace quib {

class Portal;

// A company with a real "Upload" folder (and its ".quib"), a real queue file,
// a data folder for the working copies and a pipeline on an injected clock,
// whose messages are collected.
struct AblaufUmgebung {
    explicit AblaufUmgebung(std::shared_ptr<Portal> portal = nullptr,
                            std::optional<QString> token = QStringLiteral("token"));
    // The same on a company folder that exists elsewhere (`firma.ordner`,
    // such as one the mirror works on): it gets its ".quib" and its "Upload"
    // folder with the id file, as the application's round prepares them.
    AblaufUmgebung(std::shared_ptr<Portal> portal, std::optional<QString> token, const Firma &firma);

    QTemporaryDir wurzel;
    QString firmenordner; // the company folder
    QString upload;       // its "Upload" folder, the source the pipeline works on
    QString arbeit;       // root of the working copies
    Firma firma;          // the source record: `ordner` is `upload`
    std::shared_ptr<Warteschlange> schlange;
    std::shared_ptr<Portal> portal;
    double zeit = 1'718'000'000.5; // what the pipeline's clock says; tests move it
    // Runs whenever the pipeline reads its clock, on whichever thread it
    // does: a test's way to act at a known step of a scan.
    std::function<void()> beimUhrLesen;
    std::optional<QString> token;
    QList<Meldung> meldungen;
    std::unique_ptr<Ablauf> ablauf;

    // One scan with no wait, run to its end.
    void sichte();
    void ladeHoch();

    // Writes a file below the source (folders made as needed); the path.
    QString lege(const QString &relativ, const QByteArray &inhalt) const;

    // The row of a source path, of any state (newest first); none without one.
    std::optional<Eintrag> zeileFuer(const QString &pfad) const;
    QList<Eintrag> alleZeilen() const;
    // The files of a folder below the source, names sorted; empty when none.
    QStringList dateienIn(const QString &relativ) const;
    // The month folder of the clock's current reading, "yyyy-MM".
    QString monat() const;
    // Working copies lying around for the company.
    QStringList arbeitskopien() const;

    // A complete PDF of exactly `groesse` bytes whose content is unique to `marke`.
    static QByteArray pdf(const QByteArray &marke, qsizetype groesse = 2000);
    // A complete JPEG of exactly `groesse` bytes.
    static QByteArray jpeg(const QByteArray &marke, qsizetype groesse = 2000);
    static QString sha256(const QByteArray &inhalt);
    // A file's content; "<fehlt>" when it cannot be read.
    static QByteArray lies(const QString &pfad);

private:
    // The source below `unternehmen.ordner`, the queue and the pipeline.
    void richteEin(const Firma &unternehmen);
};

} // namespace quib
