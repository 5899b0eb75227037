// A stand-in for the drive program in tests: serves the control socket of
// one company without mounting anything. "status" answers "bereit",
// "melde" answers "ok", "stopp" answers "ok" and quits. Each command is
// appended to $FALSCHES_LAUFWERK_PROTOKOLL; with FALSCHES_LAUFWERK=stumm it
// takes connections and never answers.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype m = args.indexOf(QStringLiteral("--mandant"));
    if (m < 0 || m + 1 >= args.size())
        return 2;
    const QString ordner = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quib");
    QDir().mkpath(ordner);
    const QString pfad = ordner + QStringLiteral("/laufwerk-") + args.at(m + 1) + QStringLiteral(".sock");
    QLocalServer::removeServer(pfad);
    QLocalServer server;
    if (!server.listen(pfad))
        return 3;
    const bool stumm = qEnvironmentVariable("FALSCHES_LAUFWERK") == QLatin1String("stumm");
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [&, s] {
                if (!s->canReadLine())
                    return;
                const QByteArray zeile = s->readLine().trimmed();
                QFile protokoll(qEnvironmentVariable("FALSCHES_LAUFWERK_PROTOKOLL"));
                if (protokoll.open(QIODevice::Append))
                    protokoll.write(zeile + '\n');
                if (stumm)
                    return;
                s->write(zeile == "status" ? "bereit\n" : "ok\n");
                s->flush();
                s->disconnectFromServer();
                if (zeile == "stopp")
                    QCoreApplication::quit();
            });
        }
    });
    return app.exec();
}
