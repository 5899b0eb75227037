#pragma once

#include "Modell/Dialoge.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quib::test {

// The model's questions answered from a script. Each kind of question takes
// its answers in order; with none left, the window counts as closed. What was
// asked is recorded, shared with the test after the model took the double.
class Skriptdialoge : public Dialoge {
public:
    struct Frage {
        QString titel;
        QString text;
        QStringList knoepfe;
    };
    struct Protokoll {
        QList<Frage> fragen;
        QStringList ordnerNachrichten;
        QStringList ordnerStarts;
        QList<QPair<QString, QStringList>> firmenwahlen;
        // Answers: the button's text, "" for closed.
        QStringList antworten;
        QList<std::optional<QString>> ordner;
        QList<std::optional<int>> firmen;
    };

    explicit Skriptdialoge(std::shared_ptr<Protokoll> protokoll) : p_(std::move(protokoll)) {}

    std::optional<int> frage(QString titel, QString text, QStringList knoepfe) override
    {
        p_->fragen.append({titel, text, knoepfe});
        if (p_->antworten.isEmpty())
            return std::nullopt;
        const qsizetype index = knoepfe.indexOf(p_->antworten.takeFirst());
        return index < 0 ? std::nullopt : std::optional<int>(int(index));
    }

    std::optional<QString> waehleOrdner(QString nachricht, QString start) override
    {
        p_->ordnerNachrichten.append(nachricht);
        p_->ordnerStarts.append(start);
        return p_->ordner.isEmpty() ? std::nullopt : p_->ordner.takeFirst();
    }

    std::optional<int> waehleFirma(QString titel, QStringList namen) override
    {
        p_->firmenwahlen.append({titel, namen});
        return p_->firmen.isEmpty() ? std::nullopt : p_->firmen.takeFirst();
    }

private:
    std::shared_ptr<Protokoll> p_;
};

} // namespace quib::test
