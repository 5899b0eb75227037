#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace quib::test {

// Takes the place of the desktop for "file" addresses while it lives:
// what a view asked to open is kept here instead.
class Ordneroeffner : public QObject {
    Q_OBJECT
public:
    Ordneroeffner();
    ~Ordneroeffner() override;

    QList<QUrl> geoeffnet;

public slots:
    void oeffne(const QUrl &adresse);
};

} // namespace quib::test
