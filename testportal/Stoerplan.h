#pragma once

// The queued scripted answers of the test portal, per endpoint pattern.

#include "Testportal.h"

#include <optional>

namespace quib::testportal {

class Stoerplan {
public:
    // True when the endpoint ("belege/7/original") matches the pattern
    // ("belege/*/original"): same number of segments, "*" matches any one.
    static bool passt(const QString &muster, const QString &endpunkt);

    void fuegeAn(const QString &muster, const Testportal::Stoerung &stoerung);
    // The next queued answer for this endpoint (queues in the order their
    // patterns were first used), taken off its queue; none when there is none.
    std::optional<Testportal::Stoerung> naechste(const QString &endpunkt);
    void leere();
    int anzahl() const;

private:
    QList<QPair<QString, QList<Testportal::Stoerung>>> schlangen;
};

} // namespace quib::testportal
