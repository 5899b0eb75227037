#pragma once

#include "Testportal.h"
#include "hilfen/AblaufUmgebung.h"
#include "upload/ApiFehler.h"
#include "upload/Portal.h"
#include "upload/PortalClient.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace quib {

// The test portal with one company, a client on it and a pipeline whose
// token the portal accepts.
struct AblaufMitPortal {
    // `zeitgrenze`: the client's request time-out. `abwesend`: the client
    // talks to a port where nobody listens.
    explicit AblaufMitPortal(std::chrono::milliseconds zeitgrenze = std::chrono::seconds(60), bool abwesend = false);

    // Files per upload request the portal received, in order.
    QList<int> stapel() const;

    Testportal portal;
    std::shared_ptr<PortalClient> client;
    std::unique_ptr<AblaufUmgebung> u;
};

// For the few cases the test portal cannot play: upload answers (or
// failures) from a function.
class SkriptPortal : public Portal {
public:
    std::function<Uploadergebnisse(const QList<Uploaddatei> &)> antworte;

    // The answer that takes every file as receipt 1.
    static Uploadergebnisse alleAngenommen(const QList<Uploaddatei> &dateien);

    QCoro::Task<Anmeldung> anmelden(QString, QString, QString) override;
    QCoro::Task<Konto> ich(QString) override;
    QCoro::Task<Anmeldung> loeseEin(QString, QString, QString) override;
    QCoro::Task<Uploadergebnisse> ladeHoch(QList<Uploaddatei> dateien, QString) override;
    QCoro::Task<void> abmelden(QString) override;
    QCoro::Task<std::optional<QString>> meldeFehler(QString) override;
};

// The states of the rows of these source paths, in this order.
QList<Zustand> zustaende(const AblaufUmgebung &u, const QStringList &pfade);

// Files per upload request a test portal received, in order.
QList<int> stapel(const Testportal &portal);

} // namespace quib
