#pragma once

#include "Ablagestand.h"
#include "Testportal.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quib::test {

// What every test of the drive's own code stands on: a temporary data folder
// as XDG_DATA_HOME (so the shared container lies inside it), a running test
// portal with one company whose address is QUIB_API, and that company's
// token, handed out through a token source the test can empty. The
// environment is restored when it goes.
class Laufwerksumgebung {
public:
    Laufwerksumgebung();
    ~Laufwerksumgebung();
    Laufwerksumgebung(const Laufwerksumgebung &) = delete;
    Laufwerksumgebung &operator=(const Laufwerksumgebung &) = delete;

    // False when the portal or the folder could not be set up.
    bool bereit() const { return bereit_; }

    const QString mandant = QStringLiteral("4711");
    Testportal portal;
    QString token;

    QString pfad(const QString &relativ) const;
    QString container() const;
    QString eingang() const;
    QString cache() const;

    // The token the source hands out from now on; none = no token.
    void setzeToken(std::optional<QString> wert);
    Ablagestand::Tokenquelle tokenquelle() const;

    // A new filing state on the portal, as a drive process would make it.
    std::shared_ptr<Ablagestand> neuerStand() const;

    // A receipt with that content on the portal; returns its id.
    qint64 lege(const QString &name, const QByteArray &inhalt, const QString &datum = QStringLiteral("2024-05-02"),
                const QString &art = QStringLiteral("beleg"));

    // Puts a file into the company's inbox as the drive would; returns its path.
    QString legeInsEingang(const QString &dateiname, const QByteArray &inhalt = "x");

    // Sets (or, without a value, removes) an environment variable until the
    // environment goes.
    void setzeUmgebung(const char *name, std::optional<QByteArray> wert);

private:
    QTemporaryDir ordner_;
    std::shared_ptr<std::optional<QString>> tokenwert_;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> vorher_;
    bool bereit_ = false;
};

} // namespace quib::test
