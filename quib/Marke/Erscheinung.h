#pragma once

#include "Marke/Marke.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

namespace quib {

// Whether the desktop is light or dark. The desktop portal's
// "org.freedesktop.appearance" "color-scheme" decides when it states a
// preference; otherwise the lightness of the palette's window colour does
// (a dark Qt or GTK theme without a portal). Follows both while it lives.
class Erscheinung : public QObject {
    Q_OBJECT
public:
    static constexpr auto portal = "org.freedesktop.portal.Desktop";

    // `dienst` is the bus name of the portal; tests stand in their own.
    explicit Erscheinung(QDBusConnection bus = QDBusConnection::sessionBus(),
                         QString dienst = QString::fromLatin1(portal),
                         QObject *parent = nullptr);

    // The one the colours follow, made on first use on the main thread's
    // session bus and the real portal.
    static Erscheinung &instanz();

    Marke::Schema schema() const { return schema_; }

signals:
    // The scheme switched; colours read now give the new values.
    void geaendert(quib::Marke::Schema schema);

protected:
    bool eventFilter(QObject *objekt, QEvent *ereignis) override;

private slots:
    void einstellungGeaendert(const QString &bereich, const QString &schluessel,
                              const QDBusVariant &wert);

private:
    void leseportal();
    void bestimme();

    QDBusConnection bus_;
    QString dienst_;
    // Set while the portal states dark or light; none without a portal or
    // without a preference.
    std::optional<Marke::Schema> vomPortal_;
    Marke::Schema schema_ = Marke::Schema::hell;
};

} // namespace quib
