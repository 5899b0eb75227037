#pragma once

#include "ablage/AblageEintrag.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quib {

// Lets equal texts of many filing entries share one copy. A filing repeats
// its kinds, dates, partners, currencies, statuses, types and change times
// thousands of times, and every decoded entry would otherwise keep texts of
// its own. Meant for one pass over a list; the entries stay equal to what
// they were.
class Textvorrat {
public:
    void teile(AblageEintrag &eintrag);
    void teile(QString &text);
    void teile(std::optional<QString> &text);

private:
    QSet<QString> texte_;
};

} // namespace quib
