#pragma once

#include "Testportal.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quib::test {

// A real drive for one test: the test portal in this process with one
// company, a temporary home (data, cache, runtime and Downloads folders), the
// company's token in the Secret Service under a mandant of its own, and the
// program quib-laufwerk as a child process mounted in that home. Every file
// call on the mount goes through a child process with a time limit, so a
// fault in the drive fails the test instead of hanging it. A test class takes
// it as a base: richteEin() from init(), raeumeAuf() from cleanup().
struct Einhaengung {
    // The result of one bounded program run.
    struct Lauf {
        int code = -1;
        QByteArray aus;
        QByteArray fehler;
        bool abgebrochen = false; // the time limit ended it
    };

    std::unique_ptr<Testportal> portal;
    int firma = 0;
    QString mandant;
    QString token;
    std::unique_ptr<QTemporaryDir> ordner;
    std::unique_ptr<QProcess> prozess;

    // False when the portal, the folders or the token cannot be set up.
    bool richteEin(bool mitToken = true);
    // Stops the drive (unmounting whatever is left) and the portal, and
    // removes the token.
    void raeumeAuf();

    // Starts the drive and waits, bounded, until its socket answers "bereit".
    bool starte();
    // "stopp", then waits for the process; kills it when it does not end.
    bool stoppe();
    // Kills the process without any clean-up (the mount stays, dead).
    void toete();
    // One control line and its answer; none without an answer in time.
    std::optional<QByteArray> sende(const QByteArray &befehl) const;

    QString ziel() const;        // the mount folder
    QString heim() const;
    QString eingang() const;     // the company's inbox in the shared container
    QString downloads() const;
    QString cache() const;       // the drive's content cache
    QString socket() const;
    // A file of the test's own, outside the mount, written whole; its path,
    // or an empty one when it cannot be written.
    QString lokaleDatei(const QString &name, const QByteArray &inhalt) const;

    // Runs `programm` with LC_ALL=C and a time limit.
    static Lauf fuehreAus(const QString &programm, const QStringList &argumente, int fristMs = 20000);
    // True while a file system is mounted at `pfad` (from /proc/self/mountinfo).
    static bool eingehaengt(const QString &pfad);
    // Lazily unmounts whatever is at `pfad`.
    static void loese(const QString &pfad);
    // Stores or removes a token in the Secret Service under the drive's service.
    static bool speichereToken(const QString &mandant, const QString &token);
    static void entferneToken(const QString &mandant);
};

} // namespace quib::test
