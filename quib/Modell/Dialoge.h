#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quib {

// Everything the model asks the user in a modal window: alerts, the folder
// chooser and the company chooser. The program shows real windows; tests
// answer from a script.
class Dialoge {
public:
    virtual ~Dialoge() = default;

    // A modal alert with the buttons in this order; the index of the button
    // pressed, or none when it was closed otherwise.
    virtual std::optional<int> frage(QString titel, QString text, QStringList knoepfe) = 0;

    // A folder chooser that may create folders, with the accept label
    // "Diesen Ordner nehmen", opened at `start` (the home folder when that
    // is gone); the chosen folder's absolute path, or none.
    virtual std::optional<QString> waehleOrdner(QString nachricht, QString start) = 0;

    // An alert with a list to choose from and the buttons "Senden" and
    // "Abbrechen"; the index of the chosen entry after "Senden", or none.
    virtual std::optional<int> waehleFirma(QString titel, QStringList namen) = 0;
};

// Answers every question with "closed": the model's default until the
// program gives it real windows.
class KeineDialoge : public Dialoge {
public:
    std::optional<int> frage(QString, QString, QStringList) override { return std::nullopt; }
    std::optional<QString> waehleOrdner(QString, QString) override { return std::nullopt; }
    std::optional<int> waehleFirma(QString, QStringList) override { return std::nullopt; }
};

} // namespace quib
