// The folder view of one company with 50,000 mirrored files in 600 month
// folders: the time from the model's change of the company's file list until
// the view is built again and laid out, against decoding the same files from
// the feed's JSON answer (the data's own cost) in the same run.
#include "Fenster/Aufklapper.h"
#include "Fenster/OrdnerZeile.h"
#include "Fenster/Ordneransicht.h"
#include "Modell/Modell.h"

#include "ablage/AblageSeite.h"
#include "ablage/Spiegel.h"
#include "ablage/Spiegler.h"
#include "upload/Firma.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quib;

namespace {

constexpr int anzahl = 50000;
constexpr int laeufe = 7;

// Receipts over 40 years and invoices over 10, every month used: 600
// month folders. Every tenth file is not downloaded yet, some lack a size.
QList<AblageEintrag> filing()
{
    QRandomGenerator zufall(42);
    QList<AblageEintrag> liste;
    liste.reserve(anzahl);
    int belege = 0;
    int rechnungen = 0;
    for (int i = 1; i <= anzahl; ++i) {
        AblageEintrag e;
        const bool rechnung = i % 5 == 0;
        e.art = rechnung ? QStringLiteral("rechnung") : QStringLiteral("beleg");
        e.id = i;
        e.name = QStringLiteral("scan-%1.pdf").arg(i);
        const int monat = rechnung ? rechnungen++ % 120 : belege++ % 480;
        e.datum = QStringLiteral("%1-%2-%3")
                      .arg((rechnung ? 2016 : 1986) + monat / 12)
                      .arg(1 + monat % 12, 2, 10, QLatin1Char('0'))
                      .arg(1 + int(zufall.bounded(28)), 2, 10, QLatin1Char('0'));
        e.partner = QStringLiteral("Partner %1").arg(zufall.bounded(300));
        e.brutto = double(zufall.bounded(1000000)) / 100.0;
        e.waehrung = QStringLiteral("EUR");
        if (i % 40 != 0)
            e.groesse = 10000 + zufall.bounded(500000);
        e.sha256 = QString::number(zufall.generate64(), 16).repeated(4).left(64);
        e.mime = QStringLiteral("application/pdf");
        e.geaendert = QStringLiteral("2025-01-01T00:00:00Z");
        liste.append(e);
    }
    return liste;
}

// The mirror's overview as the model reads it: one entry per target.
class Uebersicht : public Spiegler {
public:
    using Spiegler::Spiegler;
    QList<Datei> dateien;

    QCoro::Task<QList<Datei>> uebersicht(Firma, QSet<QString>) override { co_return dateien; }
    Stand stand(const QString &) const override { return {}; }
};

double zeit(const std::function<void()> &lauf)
{
    QElapsedTimer uhr;
    uhr.start();
    lauf();
    return uhr.nsecsElapsed() / 1e9;
}

// Runs the coroutine to its end; the stand-in mirror never suspends.
void fuehreAus(QCoro::Task<void> task)
{
    while (!task.isReady())
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own, so the model reads and writes nothing of the user's.
    QTemporaryDir heim;
    if (!heim.isValid())
        return 1;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, heim.filePath(QString::fromLatin1(name)).toUtf8());
    QDir().mkpath(heim.filePath(QStringLiteral("XDG_RUNTIME_DIR")));
    QFile::setPermissions(heim.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QApplication app(argc, argv);

    const Firma firma{QStringLiteral("4711"), QStringLiteral("Muster GmbH"), heim.filePath(QStringLiteral("Muster"))};
    QDir().mkpath(heim.filePath(QStringLiteral("XDG_CONFIG_HOME/quib")));
    {
        QFile einstellungen(heim.filePath(QStringLiteral("XDG_CONFIG_HOME/quib/einstellungen.json")));
        if (!einstellungen.open(QIODevice::WriteOnly))
            return 1;
        einstellungen.write(QJsonDocument(QJsonObject{{"firmen", Firma::alsJson(QList<Firma>{firma})}}).toJson());
    }

    const QList<AblageEintrag> eintraege = filing();
    QJsonArray liste;
    for (const AblageEintrag &e : eintraege)
        liste.append(e.alsJson());
    const QByteArray antwort = QJsonDocument(QJsonObject{{"eintraege", liste}, {"marke", "m"}, {"seite", 1},
                                                         {"seiten", 1}})
                                   .toJson(QJsonDocument::Compact);

    // The files as the mirror's overview gives them for that filing.
    QList<Spiegler::Datei> dateien;
    QSet<QString> monate;
    for (const Spiegel::Ziel &z : Spiegel::ziele(eintraege)) {
        dateien.append({z.pfad, z.eintrag.groesse.value_or(0), z.eintrag.id % 10 != 0, true});
        monate.insert(z.pfad.section(u'/', 0, 2));
    }

    Uebersicht *spiegel = nullptr;
    Modell::Optionen optionen;
    optionen.takt = std::chrono::hours(1);
    optionen.spiegler = [&spiegel](PortalClient &portal, QString daten, Modell::Uhr) {
        auto neu = std::make_unique<Uebersicht>(portal, std::move(daten));
        spiegel = neu.get();
        return std::unique_ptr<Spiegler>(std::move(neu));
    };
    Modell modell(optionen);
    if (modell.firmen().size() != 1) {
        std::fprintf(stderr, "the company did not load\n");
        return 1;
    }

    // The view as the queue window holds it, with one year opened.
    QScrollArea flaeche;
    auto *ansicht = new Ordneransicht(modell);
    flaeche.setWidget(ansicht);
    flaeche.setWidgetResizable(true);
    flaeche.resize(560, 600);
    flaeche.show();

    // Each run hands the model a list it has not seen (one size differs),
    // so the model announces a change and the view builds anew.
    qsizetype dekodiert = 0, zeilen = 0;
    double basis = 1e30, ansichtZeit = 1e30;
    for (int i = 0; i < laeufe; ++i) {
        basis = std::min(basis, zeit([&] { dekodiert = AblageSeite::ausAntwort(antwort).eintraege.size(); }));
        spiegel->dateien = dateien;
        spiegel->dateien[0].groesse = i + 1;
        ansichtZeit = std::min(ansichtZeit, zeit([&] {
            fuehreAus(modell.ladeUebersicht(firma));
            QCoreApplication::processEvents(); // the view builds once the event loop turns
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            ansicht->layout()->activate();
        }));
        zeilen = ansicht->findChildren<OrdnerZeile *>().size();
        if (i == 0) {
            // Opened once, as the user does: later builds open it again themselves.
            for (OrdnerZeile *z : ansicht->findChildren<OrdnerZeile *>())
                if (z->knoten().pfad == QStringLiteral("Belege"))
                    z->findChild<Aufklapper *>()->click();
        }
    }

    std::printf("entries: %lld, mirrored files: %lld, month folders: %lld, rows built: %lld\n",
                static_cast<long long>(dekodiert), static_cast<long long>(dateien.size()),
                static_cast<long long>(monate.size()), static_cast<long long>(zeilen));
    std::printf("decode feed JSON (baseline): %.3f s\n", basis);
    std::printf("folder view after a model change (tree, rows, layout): %.3f s\n", ansichtZeit);
    std::printf("folder view ratio: %.2f\n", ansichtZeit / basis);
    return 0;
}
