#include "Marke/Erscheinung.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include <memory>
#include <mutex>

namespace quib {

namespace {

constexpr auto pfad = "/org/freedesktop/portal/desktop";
constexpr auto schnittstelle = "org.freedesktop.portal.Settings";
constexpr auto bereich = "org.freedesktop.appearance";
constexpr auto schluessel = "color-scheme";
// A portal that is being started by the bus must not hold the first window
// back for long; without an answer the palette decides.
constexpr int wartezeitMs = 1000;

// "Read" wraps the value in a second variant, "SettingChanged" does not.
QVariant entpackt(QVariant wert)
{
    for (int tiefe = 0; tiefe < 4 && wert.userType() == qMetaTypeId<QDBusVariant>(); ++tiefe)
        wert = qvariant_cast<QDBusVariant>(wert).variant();
    return wert;
}

// 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference.
std::optional<Marke::Schema> deute(const QVariant &wert)
{
    bool ok = false;
    const uint zahl = wert.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (zahl == 1)
        return Marke::Schema::dunkel;
    if (zahl == 2)
        return Marke::Schema::hell;
    return std::nullopt;
}

Marke::Schema ausPalette()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Marke::Schema::hell;
    const QColor fenster = QGuiApplication::palette().color(QPalette::Window);
    return fenster.lightnessF() < 0.5 ? Marke::Schema::dunkel : Marke::Schema::hell;
}

} // namespace

Erscheinung::Erscheinung(QDBusConnection bus, QString dienst, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), dienst_(std::move(dienst))
{
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (bus_.isConnected()) {
        // Qt finds the slot's parameter types by name, and QDBusVariant has
        // no name until its meta type is registered: without this the first
        // Erscheinung of a process would never hear of a change.
        qRegisterMetaType<QDBusVariant>();
        bus_.connect(dienst_, QString::fromLatin1(pfad), QString::fromLatin1(schnittstelle),
                     QStringLiteral("SettingChanged"), this,
                     SLOT(einstellungGeaendert(QString, QString, QDBusVariant)));
        leseportal();
    }
    schema_ = vomPortal_.value_or(ausPalette());
}

Erscheinung &Erscheinung::instanz()
{
    // Lives as long as the application object that owns it; colours asked
    // for after that get a fresh one.
    static std::mutex sperre;
    static QPointer<Erscheinung> eine;
    static std::unique_ptr<Erscheinung> ohneAnwendung;
    const std::lock_guard halt(sperre);
    auto *app = QCoreApplication::instance();
    if (!app) {
        if (!ohneAnwendung)
            ohneAnwendung = std::make_unique<Erscheinung>();
        return *ohneAnwendung;
    }
    if (!eine) {
        auto neu = std::make_unique<Erscheinung>();
        neu->moveToThread(app->thread());
        neu->setParent(app);
        eine = neu.release(); // the application object owns it from here
    }
    return *eine;
}

bool Erscheinung::eventFilter(QObject *objekt, QEvent *ereignis)
{
    if (objekt == QCoreApplication::instance()
        && ereignis->type() == QEvent::ApplicationPaletteChange)
        bestimme();
    return QObject::eventFilter(objekt, ereignis);
}

void Erscheinung::einstellungGeaendert(const QString &b, const QString &s, const QDBusVariant &wert)
{
    if (b != QLatin1String(bereich) || s != QLatin1String(schluessel))
        return;
    vomPortal_ = deute(entpackt(wert.variant()));
    bestimme();
}

void Erscheinung::leseportal()
{
    QDBusMessage frage = QDBusMessage::createMethodCall(
        dienst_, QString::fromLatin1(pfad), QString::fromLatin1(schnittstelle),
        QStringLiteral("Read"));
    frage << QString::fromLatin1(bereich) << QString::fromLatin1(schluessel);
    const QDBusMessage antwort = bus_.call(frage, QDBus::Block, wartezeitMs);
    if (antwort.type() != QDBusMessage::ReplyMessage || antwort.arguments().isEmpty())
        return;
    vomPortal_ = deute(entpackt(antwort.arguments().constFirst()));
}

void Erscheinung::bestimme()
{
    const Marke::Schema neu = vomPortal_.value_or(ausPalette());
    if (neu == schema_)
        return;
    schema_ = neu;
    emit geaendert(neu);
}

} // namespace quib
