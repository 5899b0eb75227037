#include "hilfen/Modellumgebung.h"

#include "Modell/Schluesselbund.h"

#include <QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

namespace quib::test {

namespace {

const char *const variablen[3] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};

} // namespace

Modellumgebung::Modellumgebung()
{
    for (int i = 0; i < 3; ++i)
        alt_[i] = qgetenv(variablen[i]);
    QDir().mkpath(home());
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(ordner_.path() + QStringLiteral("/daten")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ordner_.path() + QStringLiteral("/konfiguration")));
}

Modellumgebung::~Modellumgebung()
{
    for (const QString &mandant : std::as_const(mandanten_))
        Schluesselbund::loesche(mandant);
    for (int i = 0; i < 3; ++i)
        qputenv(variablen[i], alt_[i]);
}

Firma Modellumgebung::firma(const QString &name) const
{
    const QString mandant = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return Firma{mandant, name, ordner_.path() + QStringLiteral("/Belege ") + mandant};
}

void Modellumgebung::schreibeEinstellungen(const QJsonObject &werte) const
{
    schreibeEinstellungen(QJsonDocument(werte).toJson());
}

void Modellumgebung::schreibeEinstellungen(const QByteArray &text) const
{
    QDir().mkpath(konfiguration());
    QFile datei(einstellungsdatei());
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate) || datei.write(text) != text.size())
        qFatal("Einstellungen nicht geschrieben");
}

void Modellumgebung::schreibeFirmen(const QList<Firma> &firmen, const QStringList &bestaetigt) const
{
    QJsonObject werte;
    werte.insert(QStringLiteral("firmen"), Firma::alsJson(firmen));
    werte.insert(QStringLiteral("bestaetigt"), QJsonArray::fromStringList(bestaetigt));
    schreibeEinstellungen(werte);
}

bool Modellumgebung::speichereToken(const QString &mandant, const QString &token)
{
    mandanten_.append(mandant);
    return Schluesselbund::schreibe(token, mandant);
}

void Modellumgebung::richteUploadEin(const Firma &firma)
{
    Firma quelle = firma;
    quelle.ordner = firma.ordner + QStringLiteral("/Upload");
    quelle.richteEin();
}

QStringList Modellumgebung::dateienUnter(const QString &ordner)
{
    QStringList ergebnis;
    QDirIterator it(ordner, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        ergebnis.append(QDir(ordner).relativeFilePath(it.next()));
    ergebnis.sort();
    return ergebnis;
}

Spiegelattrappe::Spiegelattrappe(PortalClient &portal, QString daten) : Spiegler(portal, std::move(daten)) {}

QCoro::Task<void> Spiegelattrappe::abgleich(Firma firma, QString, QSet<QString>, Fortschritt)
{
    ++abgleiche;
    abgeglichen.append(firma.mandant);
    if (anhalten) {
        wartend_ = true;
        co_await qCoro(&schranke_, &Schranke::offen);
        wartend_ = false;
    }
}

QCoro::Task<QList<Spiegler::Datei>> Spiegelattrappe::uebersicht(Firma, QSet<QString>)
{
    ++uebersichten;
    co_return dateien;
}

Spiegler::Stand Spiegelattrappe::stand(const QString &) const
{
    return {};
}

void Spiegelattrappe::weiter()
{
    // From the event loop, as a real mirror round would go on.
    QMetaObject::invokeMethod(&schranke_, &Schranke::offen, Qt::QueuedConnection);
}

void halteAn(Modell &modell)
{
    modell.setzePausiert(true);
    QTRY_VERIFY_WITH_TIMEOUT(!modell.beschaeftigt(), 90000);
}

Modell::SpieglerBau baueAttrappe(Spiegelattrappe *&attrappe)
{
    return [&attrappe](PortalClient &portal, QString daten, Modell::Uhr) {
        auto neu = std::make_unique<Spiegelattrappe>(portal, std::move(daten));
        attrappe = neu.get();
        return std::unique_ptr<Spiegler>(std::move(neu));
    };
}

} // namespace quib::test
