#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quib::test {

// Takes the place of the desktop (file manager, browser) for the given
// address schemes while it lives: what the program asked QDesktopServices to
// open is kept here instead.
class Adressfaenger : public QObject {
    Q_OBJECT
public:
    explicit Adressfaenger(const QStringList &schemata = {QStringLiteral("file")});
    ~Adressfaenger() override;

    // Takes over one more scheme, or gives one back to the desktop.
    void fange(const QString &schema);
    void lasse(const QString &schema);

    QList<QUrl> adressen;

public slots:
    void oeffne(const QUrl &adresse);

private:
    QStringList schemata_;
};

} // namespace quib::test
