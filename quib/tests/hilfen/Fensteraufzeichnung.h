#pragma once

#include "Fenster/Fensteraktionen.h"

#include <QList>
#include <QStringList>

namespace quib::test {

// A window's own actions (opening another window, looking for updates, the
// task bar switch), recorded instead of done. Header only: the test helper
// library does not link the windows.
struct Fensteraufzeichnung {
    QStringList geoeffnet;
    int updates = 0;
    QList<bool> taskleisten;

    Fensteraktionen aktionen()
    {
        Fensteraktionen a;
        a.oeffneFenster = [this](const QString &id) { geoeffnet.append(id); };
        a.sucheUpdates = [this] { ++updates; };
        a.setzeTaskleiste = [this](bool an) { taskleisten.append(an); };
        return a;
    }

    void vergiss()
    {
        geoeffnet.clear();
        updates = 0;
        taskleisten.clear();
    }
};

} // namespace quib::test
