// quib: the tray program. One process per session; a second one hands its
// callback address ("quib %u"), its files ("quib --senden %F") or the wish to
// see a window over to the first and ends.

#include "Modell/Modell.h"
#include "Programm/Einzelinstanz.h"
#include "Programm/Fensterdialoge.h"
#include "Programm/Programmstart.h"
#include "Programm/Schale.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>

#include <cstdio>

using namespace quib;

namespace {

// Platforms without a desktop (offscreen, minimal) cannot open addresses
// themselves; there the desktop's own opener does it.
class Desktopoeffner : public QObject {
    Q_OBJECT

public slots:
    void oeffne(const QUrl &adresse)
    {
        if (!QProcess::startDetached(QStringLiteral("xdg-open"), {adresse.toString(QUrl::FullyEncoded)}))
            std::fprintf(stderr, "quib: xdg-open fehlt, die Adresse bleibt zu.\n");
    }
};

bool ohneDesktop()
{
    const QString plattform = QGuiApplication::platformName();
    return plattform == QLatin1String("offscreen") || plattform == QLatin1String("minimal");
}

Einzelinstanz::Auftrag auftragAus(const QStringList &argumente)
{
    Einzelinstanz::Auftrag auftrag;
    const QStringList rest = argumente.mid(1);
    if (!rest.isEmpty() && rest.first() == QLatin1String("--senden")) {
        auftrag.art = Einzelinstanz::Auftrag::Art::senden;
        for (const QString &datei : rest.mid(1))
            auftrag.werte.append(QDir::cleanPath(QFileInfo(datei).absoluteFilePath()));
    } else if (!rest.isEmpty()) {
        auftrag.art = Einzelinstanz::Auftrag::Art::adresse;
        auftrag.werte = {rest.first()};
    }
    return auftrag;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quib"));
    QApplication::setApplicationDisplayName(QStringLiteral("quib"));
    QApplication::setDesktopFileName(QStringLiteral("quib"));
    // The tray program lives on without windows.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any window: their texts are set in DM Sans, the logo in their
    // headers is the program's icon, and Qt's own dialogs speak German.
    if (!Programmstart::richteEin())
        std::fprintf(stderr, "quib: Qt-Übersetzung für %s fehlt.\n", QLocale().name().toUtf8().constData());

    const Einzelinstanz::Auftrag auftrag = auftragAus(QApplication::arguments());
    Einzelinstanz instanz(Einzelinstanz::standardOrdner());
    if (!instanz.werdeErste()) {
        if (const std::optional<QString> fehler = Einzelinstanz::uebergib(Einzelinstanz::standardOrdner(), auftrag)) {
            std::fprintf(stderr, "%s\n", fehler->toUtf8().constData());
            return 1;
        }
        return 0;
    }

    Desktopoeffner oeffner;
    if (ohneDesktop())
        for (const QString &schema : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")})
            QDesktopServices::setUrlHandler(schema, &oeffner, "oeffne");

    std::unique_ptr<Modell> modell;
    try {
        modell = std::make_unique<Modell>();
    } catch (const Modell::Fehler &fehler) {
        std::fprintf(stderr, "quib: %s\n", fehler.text().toUtf8().constData());
        // Without a screen nobody could close the box.
        if (!ohneDesktop())
            Fensterdialoge().frage(fehler.text(), QString(), {QStringLiteral("OK")});
        return 1;
    }
    if (qEnvironmentVariableIsSet("QUIB_DEMO"))
        modell->setzeDialoge(std::make_unique<Demodialoge>());
    else
        modell->setzeDialoge(std::make_unique<Fensterdialoge>());

    Schale schale(*modell, instanz);
    if (auftrag.art != Einzelinstanz::Auftrag::Art::zeigen)
        schale.bearbeite(auftrag);
    schale.planeStart();
    const int ergebnis = app.exec();
    // A round under way finishes its step before the model goes; one that
    // still waits for the network after that is left to the end of the
    // process rather than torn down under it.
    modell->setzePausiert(true);
    const QDeadlineTimer frist(std::chrono::seconds(10));
    while (modell->beschaeftigt() && !frist.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (modell->beschaeftigt())
        static_cast<void>(modell.release());
    return ergebnis;
}

#include "main.moc"
