/*
 * Sets up and tears down a private environment for a model. The constructor saves the four
 * environment variables, then points them into the temporary folder and at the unserved portal
 * address. The destructor deletes the keyring items of every mandant passed to speichereToken,
 * then puts the saved values back or unsets them. Both settings writers funnel into one byte-level
 * writer that stops the test run when the write fails.
 */
#include "hilfen/Modellumgebung.h"

#include "Modell/Schluesselbund.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

namespace quib::test {

namespace {

const char *const variablen[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "QUIB_API"};

// A portal address on the loopback that nobody serves: a model that asks it
// gets "no connection" at once, and no test reaches beyond this machine.
const QByteArray niemand = "https://127.0.0.1:1/api/v1";

} // namespace

Modellumgebung::Modellumgebung()
{
    // Saved before any change so the destructor can restore them; an unset variable reads back as
    // a null array, which the destructor turns into qunsetenv.
    for (int i = 0; i < 4; ++i)
        alt_[i] = qgetenv(variablen[i]);
    // Only home is created here; the data and configuration folders are left for the model or
    // schreibeEinstellungen to make.
    QDir().mkpath(home());
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(ordner_.path() + QStringLiteral("/daten")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ordner_.path() + QStringLiteral("/konfiguration")));
    qputenv("QUIB_API", niemand);
}

Modellumgebung::~Modellumgebung()
{
    // Every mandant ever passed to speichereToken is removed from the shared keyring, whether or
    // not its write succeeded.
    for (const QString &mandant : std::as_const(mandanten_))
        Schluesselbund::loesche(mandant);
    for (int i = 0; i < 4; ++i) {
        if (alt_[i].isNull())
            qunsetenv(variablen[i]);
        else
            qputenv(variablen[i], alt_[i]);
    }
}

Firma Modellumgebung::firma(const QString &name) const
{
    // A fresh UUID on each call keeps two companies, or two tests sharing the keyring, from
    // colliding; the folder name carries the mandant too, so the folders differ as well.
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
    // A short write counts as a failure; qFatal ends the test run rather than leaving the model a
    // partial file to read.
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
    // Recorded before writing, so the destructor cleans up even when the write reports failure.
    mandanten_.append(mandant);
    return Schluesselbund::schreibe(token, mandant);
}

void Modellumgebung::richteUploadEin(const Firma &firma)
{
    Firma quelle = firma;
    // A copy with the folder pointed at its Upload subfolder, so richteEin acts there and the
    // given company stays unchanged.
    quelle.ordner = firma.ordner + QStringLiteral("/Upload");
    quelle.richteEin();
}

QStringList Modellumgebung::dateienUnter(const QString &ordner)
{
    QStringList ergebnis;
    // Hidden and system files are included; only files are listed, not the folders themselves.
    QDirIterator it(ordner, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        ergebnis.append(QDir(ordner).relativeFilePath(it.next()));
    // Sorted so a test can compare against a fixed list whatever order the iterator yields.
    ergebnis.sort();
    return ergebnis;
}

void halteAn(Modell &modell)
{
    // Pausing first keeps new work from starting; the wait then polls the event loop for up to 90
    // seconds and fails the test if the model is still busy.
    modell.setzePausiert(true);
    QTRY_VERIFY_WITH_TIMEOUT(!modell.beschaeftigt(), 90000);
}

} // namespace quib::test
