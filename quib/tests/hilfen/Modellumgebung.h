#pragma once

#include "Modell/Modell.h"
#include "upload/Firma.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quib::test {

// A home of its own for one model: a temporary folder with the home, data and
// configuration folders, set as HOME, XDG_DATA_HOME and XDG_CONFIG_HOME for
// as long as it lives. The built-in portal address is replaced by a loopback
// port that nobody serves (QUIB_API), so a model that is given no portal of
// its own never looks a name up or leaves the machine. Companies made here get a mandant no other test uses,
// since the tests share one keyring; their keyring items go with the fixture.
class Modellumgebung {
public:
    Modellumgebung();
    ~Modellumgebung();
    Modellumgebung(const Modellumgebung &) = delete;
    Modellumgebung &operator=(const Modellumgebung &) = delete;

    bool gueltig() const { return ordner_.isValid(); }
    QString home() const { return ordner_.path() + QStringLiteral("/home"); }
    QString daten() const { return ordner_.path() + QStringLiteral("/daten/quib"); }
    QString konfiguration() const { return ordner_.path() + QStringLiteral("/konfiguration/quib"); }
    QString einstellungsdatei() const { return konfiguration() + QStringLiteral("/einstellungen.json"); }
    QString queuedatei() const { return daten() + QStringLiteral("/warteschlange.sqlite"); }

    // A company whose folder lies below the fixture (not created yet).
    Firma firma(const QString &name) const;
    // Writes the settings file as the model will read it.
    void schreibeEinstellungen(const QJsonObject &werte) const;
    void schreibeEinstellungen(const QByteArray &text) const;
    // The settings: the companies, and those approved.
    void schreibeFirmen(const QList<Firma> &firmen, const QStringList &bestaetigt) const;
    // Stores the company's token in the keyring; false when it refused.
    bool speichereToken(const QString &mandant, const QString &token);

    // Gives the company's "Upload" folder its id file, as a round would; a
    // round then writes nothing there that the folder watcher would see.
    static void richteUploadEin(const Firma &firma);

    // Files in the folder (recursively), relative paths, sorted.
    static QStringList dateienUnter(const QString &ordner);

private:
    QTemporaryDir ordner_;
    QStringList mandanten_;
    QByteArray alt_[4];
};

// Pauses the model and waits until nothing of it is under way any more, so
// that it can go.
void halteAn(Modell &modell);

} // namespace quib::test
