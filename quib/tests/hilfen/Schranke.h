#pragma once

#include <QObject>

namespace quib::test {

// A gate a stand-in waits at until the test opens it.
class Schranke : public QObject {
    Q_OBJECT
signals:
    void offen();
};

} // namespace quib::test
