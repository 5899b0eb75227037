#pragma once

#include <QUrl>

namespace quib {

// New versions come through the package manager: there is no updater to
// start, and "Nach Updates suchen …" opens the download page.
class Aktualisierer {
public:
    // `portal` is the portal's web root; the page is the build's setting
    // QUIB_UPDATE_URL, else the web root + "download".
    explicit Aktualisierer(QUrl portal);

    void starte() {}
    void suche() const;
    QUrl seite() const { return seite_; }

private:
    QUrl seite_;
};

} // namespace quib
