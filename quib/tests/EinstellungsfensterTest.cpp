#include "Fenster/Einstellungsfenster.h"
#include "Fenster/Firmenzeile.h"
#include "Fenster/Pfadknopf.h"
#include "Fenster/Textzeile.h"
#include "Marke/Karte.h"
#include "Marke/Knopf.h"
#include "Marke/Marke.h"
#include "Marke/Schalter.h"
#include "Marke/Version.h"
#include "Modell/Autostart.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Laufwerke.h"
#include "Modell/Modell.h"
#include "Programm/Fensterregister.h"

#include "hilfen/Artefakt.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Skriptdialoge.h"
#include "hilfen/Warte.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quib;
using namespace quib::test;

namespace {

const QString abgelehntUngeeignet =
    QStringLiteral("Nimm einen eigenen Ordner, nicht den Benutzerordner, „Downloads“ oder einen Systemordner.");
const QString autostartAbgelehnt = QStringLiteral(
    "Der Autostart ließ sich nicht einrichten. Prüfe den Ordner „~/.config/autostart“ und versuche es noch einmal.");

class Oeffner : public QObject {
    Q_OBJECT

public:
    QList<QUrl> adressen;

public slots:
    void oeffne(const QUrl &adresse) { adressen.append(adresse); }
};

// The companies card as the user reads it from top to bottom: "leer" for the
// empty text, the company's name for a row, "---" for a separator, "+" for
// the add row.
QStringList aufbau(Einstellungsfenster &fenster)
{
    QWidget *inhalt = fenster.findChild<Karte *>(QStringLiteral("firmen"))->inhalt();
    QStringList teile;
    for (int i = 0; i < inhalt->layout()->count(); ++i) {
        QWidget *teil = inhalt->layout()->itemAt(i)->widget();
        if (auto *zeile = qobject_cast<Firmenzeile *>(teil))
            teile.append(zeile->firma().name);
        else if (teil->objectName() == QLatin1String("trenner"))
            teile.append(QStringLiteral("---"));
        else if (teil->objectName() == QLatin1String("hinzufuegen"))
            teile.append(QStringLiteral("+"));
        else if (teil->objectName() == QLatin1String("leer"))
            teile.append(QStringLiteral("leer"));
        else
            teile.append(QStringLiteral("?"));
    }
    return teile;
}

// The row of the company in the card as it stands now.
Firmenzeile *zeileVon(Einstellungsfenster &fenster, const Firma &firma)
{
    QWidget *inhalt = fenster.findChild<Karte *>(QStringLiteral("firmen"))->inhalt();
    return inhalt->findChild<Firmenzeile *>(QStringLiteral("firma:") + firma.mandant);
}

template<typename T>
T *teil(QWidget &in, const QString &name)
{
    T *gefunden = in.findChild<T *>(name);
    if (!gefunden)
        qWarning("%s fehlt", qPrintable(name));
    return gefunden;
}

// The texts of a card's switch rows and lines, in order, as shown.
QStringList texteIn(QWidget &karte)
{
    QStringList texte;
    for (QWidget *w : karte.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&karte))
            continue;
        if (auto *zeile = qobject_cast<Textzeile *>(w))
            texte.append(zeile->text());
        else if (auto *knopf = qobject_cast<Knopf *>(w))
            texte.append(QStringLiteral("[") + knopf->text() + QStringLiteral("]"));
        else if (qobject_cast<Schalter *>(w))
            texte.append(QStringLiteral("(") + w->objectName() + QStringLiteral(")"));
    }
    return texte;
}

} // namespace

// The settings window against a real model on temporary folders: the
// companies with their folders, the switches, the result line, the footer.
class EinstellungsfensterTest : public QObject {
    Q_OBJECT

private:
    QStringList geoeffnet;
    int updates = 0;
    QList<bool> taskleisten;
    Oeffner oeffner;

    Fensteraktionen aktionen()
    {
        Fensteraktionen a;
        a.oeffneFenster = [this](const QString &id) { geoeffnet.append(id); };
        a.sucheUpdates = [this] { ++updates; };
        a.setzeTaskleiste = [this](bool an) { taskleisten.append(an); };
        return a;
    }

    std::unique_ptr<Einstellungsfenster> zeige(Modell &modell)
    {
        auto fenster = std::make_unique<Einstellungsfenster>(modell, aktionen());
        fenster->show();
        fenster->adjustSize();
        return fenster;
    }

    // The window as the program opens it: in its frame, which takes the
    // content's size.
    Einstellungsfenster *oeffne(Fensterregister &register_, Modell &modell)
    {
        register_.setzeBau(QStringLiteral("einstellungen"),
                           [&] { return std::make_unique<Einstellungsfenster>(modell, aktionen()); });
        if (!register_.oeffne(QStringLiteral("einstellungen")))
            return nullptr;
        return register_.fenster(QStringLiteral("einstellungen"))->findChild<Einstellungsfenster *>();
    }

    static std::shared_ptr<Skriptdialoge::Protokoll> skript(Modell &modell)
    {
        auto protokoll = std::make_shared<Skriptdialoge::Protokoll>();
        modell.setzeDialoge(std::make_unique<Skriptdialoge>(protokoll));
        return protokoll;
    }

    // A drive that is registered but not mounted: its program cannot start.
    // The model then lists it in laufwerkAus.
    static Laufwerke::Orte ortOhneProgramm(const QTemporaryDir &ort)
    {
        return {ort.filePath(QStringLiteral("daten")), ort.filePath(QStringLiteral("quib Laufwerk")),
                ort.filePath(QStringLiteral("run")), ort.filePath(QStringLiteral("gibt-es-nicht"))};
    }

    static void haengeNichtEin(Modell &modell, const QTemporaryDir &ort, const Firma &firma)
    {
        Laufwerke laufwerke(ortOhneProgramm(ort));
        QVERIFY(!warte(laufwerke.fuegeHinzu(firma.mandant, firma.name)));
        QCOMPARE(laufwerke.alle()->size(), 1);
        modell.setzeLaufwerksorte(ortOhneProgramm(ort));
        warte(modell.schalteLaufwerkeEin());
        QCOMPARE(modell.laufwerkAus(), QStringList{firma.name});
    }

private slots:
    void initTestCase()
    {
        deutsch();
        Marke::registriereSchrift();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &oeffner, "oeffne");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void init()
    {
        geoeffnet.clear();
        updates = 0;
        taskleisten.clear();
        oeffner.adressen.clear();
        QVERIFY(setzeSchema(false));
    }

    // No company: the empty text and the add row, no separator; the add
    // row opens the connect window, the footer checks for updates.
    void ohneFirma()
    {
        Modellumgebung u;
        Modell modell;
        auto fenster = zeige(modell);
        QCOMPARE(aufbau(*fenster), QStringList({QStringLiteral("leer"), QStringLiteral("+")}));
        QCOMPARE(teil<Textzeile>(*fenster, QStringLiteral("leer"))->text(), QStringLiteral("Noch keine Firma verbunden."));
        QVERIFY(!fenster->findChild<Firmenzeile *>());

        auto *hinzufuegen = teil<Knopf>(*fenster, QStringLiteral("firmaHinzufuegen"));
        QCOMPARE(hinzufuegen->text(), QStringLiteral("Firma hinzufügen"));
        QCOMPARE(hinzufuegen->symbol(), QStringLiteral("plus"));
        QTest::mouseClick(hinzufuegen, Qt::LeftButton);
        QCOMPARE(geoeffnet, QStringList{QStringLiteral("verbinden")});

        QTest::mouseClick(teil<Knopf>(*fenster, QStringLiteral("updates")), Qt::LeftButton);
        QCOMPARE(updates, 1);
        QCOMPARE(fenster->meldung(), std::nullopt);
        QVERIFY(!teil<QWidget>(*fenster, QStringLiteral("meldung"))->isVisible());
        halteAn(modell);
    }

    // The section titles in capitals, the general card and the footer word
    // for word.
    void texte()
    {
        Modellumgebung u;
        Modell modell;
        auto fenster = zeige(modell);
        QStringList titel;
        for (const Textzeile *t : fenster->findChildren<Textzeile *>(QStringLiteral("abschnitt")))
            titel.append(t->text());
        QCOMPARE(titel, QStringList({QStringLiteral("FIRMEN"), QStringLiteral("ALLGEMEIN")}));

        QCOMPARE(texteIn(*teil<Karte>(*fenster, QStringLiteral("allgemein"))),
                 QStringList({QStringLiteral("Alle Belege als Laufwerk im Dateimanager"),
                              QStringLiteral("Belege nach Jahr und Monat, gebuchte nur lesbar."),
                              QStringLiteral("(laufwerk)"), QStringLiteral("Beim Anmelden am Rechner starten"),
                              QStringLiteral("(autostart)"), QStringLiteral("In der Taskleiste zeigen"),
                              QStringLiteral("Hilft, wenn das Symbol in der Leiste fehlt."),
                              QStringLiteral("(taskleiste)")}));
        QCOMPARE(texteIn(*teil<QWidget>(*fenster, QStringLiteral("fuss"))),
                 QStringList({Version::text(),
                              QStringLiteral("· Tipp: Rechtsklick auf eine Datei, Öffnen mit, „An quib senden“"),
                              QStringLiteral("[Nach Updates suchen]")}));
        // The tip fits beside the version and the button.
        QCOMPARE(teil<Textzeile>(*fenster, QStringLiteral("tipp"))->gezeigt(),
                 teil<Textzeile>(*fenster, QStringLiteral("tipp"))->text());
        QCOMPARE(fenster->width(), 600);
        halteAn(modell);
    }

    // One company: its row with name and folder, one separator, the add
    // row. Its name is shown as written, markup included; the folder
    // button opens the folder.
    void eineFirma()
    {
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("<b>Fett</b> & <img src=x> Co"));
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        auto fenster = zeige(modell);
        QCOMPARE(aufbau(*fenster), QStringList({firma.name, QStringLiteral("---"), QStringLiteral("+")}));
        QVERIFY(!fenster->findChild<Textzeile *>(QStringLiteral("leer")));

        Firmenzeile *zeile = zeileVon(*fenster, firma);
        auto *name = teil<Textzeile>(*zeile, QStringLiteral("name"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->gezeigt(), firma.name);
        auto *ordner = teil<Pfadknopf>(*zeile, QStringLiteral("ordner"));
        QCOMPARE(ordner->text(), firma.ordner);
        // The temporary folder's path is long; its end stays readable.
        QVERIFY(ordner->gezeigt() == firma.ordner || ordner->gezeigt().endsWith(firma.ordner.right(12)));
        QCOMPARE(ordner->toolTip(), QStringLiteral("Belegordner im Dateimanager öffnen"));
        QCOMPARE(teil<Knopf>(*zeile, QStringLiteral("ordnerAendern"))->text(), QStringLiteral("Ordner ändern"));
        QCOMPARE(teil<Knopf>(*zeile, QStringLiteral("abmelden"))->text(), QStringLiteral("Abmelden"));

        QTest::mouseClick(ordner, Qt::LeftButton, {}, QPoint(4, ordner->height() / 2));
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl::fromLocalFile(firma.ordner)});
        halteAn(modell);
    }

    void langeTexte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("gekuerzt");
        QTest::newRow("300 Zeichen") << QStringLiteral("Anfang ") + QString(300, u'x') + QStringLiteral(" Ende") << true;
        QTest::newRow("rechts nach links") << QStringLiteral("شركة الإيصالات المحدودة ") + QString(120, QChar(0x0628))
                                            << true;
        QTest::newRow("kombinierende Zeichen")
            << QStringLiteral("Mu\u0308ller Ba\u0308ckerei ") + QString(200, u'e') + QString(200, QChar(0x0301))
            << true;
        QTest::newRow("leer") << QString() << false;
    }

    // A long company name and folder are shortened in their middle; the
    // window keeps its width and the buttons stay whole.
    void langeTexte()
    {
        QFETCH(QString, name);
        QFETCH(bool, gekuerzt);
        Modellumgebung u;
        Firma firma = u.firma(name);
        firma.ordner = u.home() + u'/' + QString(120, u'a') + u'/' + QString(120, u'b') + QStringLiteral("/Ende");
        u.schreibeFirmen({firma}, {});
        Modell modell;
        Fensterregister register_;
        Einstellungsfenster *fenster = oeffne(register_, modell);
        QVERIFY(fenster);
        QCOMPARE(register_.fenster(QStringLiteral("einstellungen"))->width(), 600);
        QCOMPARE(fenster->width(), 600);

        Firmenzeile *zeile = zeileVon(*fenster, firma);
        QVERIFY(zeile);
        const QString gezeigt = teil<Textzeile>(*zeile, QStringLiteral("name"))->gezeigt();
        QCOMPARE(gezeigt.contains(QChar(0x2026)), gekuerzt);
        if (name.startsWith(QStringLiteral("Anfang"))) {
            QVERIFY(gezeigt.startsWith(QStringLiteral("Anfang")));
            QVERIFY(gezeigt.endsWith(QStringLiteral(" Ende")));
        }
        const QString pfad = teil<Pfadknopf>(*zeile, QStringLiteral("ordner"))->gezeigt();
        QVERIFY(pfad.contains(QChar(0x2026)));
        QVERIFY(pfad.endsWith(QStringLiteral("/Ende")));

        for (const char *knopfname : {"ordnerAendern", "abmelden"}) {
            auto *knopf = teil<Knopf>(*zeile, QString::fromLatin1(knopfname));
            QCOMPARE(knopf->width(), knopf->sizeHint().width());
            QVERIFY(zeile->rect().contains(QRect(knopf->mapTo(zeile, QPoint(0, 0)), knopf->size())));
        }
        halteAn(modell);
    }

    // "Ordner ändern" cancelled: nothing changes, a message of before stays.
    void ordnerAendernAbgebrochen()
    {
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        auto protokoll = skript(modell);
        auto fenster = zeige(modell);
        auto *meldung = teil<Textzeile>(*fenster, QStringLiteral("meldung"));

        // A message from an earlier refused folder.
        protokoll->ordner.append(u.home());
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, firma), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(fenster->meldung(), std::optional<QString>(abgelehntUngeeignet));

        QSignalSpy firmen(&modell, &Modell::firmenGeaendert);
        QSignalSpy bestaetigt(&modell, &Modell::bestaetigtGeaendert);
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, firma), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(protokoll->ordnerNachrichten,
                 QStringList(2, QStringLiteral("Wähle den Ordner, aus dem Belege an Alpha GmbH gehen.")));
        QCOMPARE(fenster->meldung(), std::optional<QString>(abgelehntUngeeignet));
        QVERIFY(meldung->isVisible());
        QCOMPARE(meldung->text(), abgelehntUngeeignet);
        QCOMPARE(firmen.size(), 0);
        QCOMPARE(bestaetigt.size(), 0);
        QCOMPARE(modell.firmen(), QList<Firma>{firma});
        QVERIFY(modell.bestaetigt().contains(firma.mandant));
        QVERIFY(protokoll->fragen.isEmpty());
        halteAn(modell);
    }

    void ordnerAbgelehnt_data()
    {
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QString>("text");
        QTest::newRow("Benutzerordner") << "home" << abgelehntUngeeignet;
        QTest::newRow("Ordner einer anderen Firma")
            << "andere" << QStringLiteral("Dieser Ordner gehört schon zu Beta KG oder liegt darin. "
                                          "Jede Firma braucht einen eigenen Ordner.");
    }

    // A refused folder: its text shows in red below the cards and the
    // company keeps its folder; a later good change removes the text, shows
    // the new folder and asks for approval.
    void ordnerAbgelehnt()
    {
        QFETCH(QString, fall);
        QFETCH(QString, text);
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant});
        Modell modell;
        auto protokoll = skript(modell);
        auto fenster = zeige(modell);
        auto *meldung = teil<Textzeile>(*fenster, QStringLiteral("meldung"));

        protokoll->ordner.append(fall == QLatin1String("home") ? u.home() : b.ordner + QStringLiteral("/Innen"));
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, a), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(fenster->meldung(), std::optional<QString>(text));
        QVERIFY(meldung->isVisible());
        QCOMPARE(meldung->text(), text);
        QCOMPARE(meldung->textFormat(), Qt::PlainText);
        QVERIFY(meldung->wordWrap());
        QCOMPARE(meldung->farbe(), Marke::Farbe::fehler);
        QCOMPARE(meldung->palette().color(QPalette::WindowText), Marke::fehler());
        // Below the general card.
        QVERIFY(meldung->mapTo(fenster.get(), QPoint(0, 0)).y()
                > teil<Karte>(*fenster, QStringLiteral("allgemein"))->geometry().bottom());
        QCOMPARE(modell.firmen().first(), a);
        QVERIFY(protokoll->fragen.isEmpty());

        const QString neu = u.home() + QStringLiteral("/Neue Belege");
        protokoll->ordner.append(neu);
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, a), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QCOMPARE(fenster->meldung(), std::nullopt);
        QVERIFY(!meldung->isVisible());
        QCOMPARE(modell.firmen().first().ordner, neu);
        QVERIFY(!modell.bestaetigt().contains(a.mandant));
        // The approval question followed at once (and was closed here).
        QCOMPARE(protokoll->fragen.size(), 1);
        QCOMPARE(protokoll->fragen.first().titel, QStringLiteral("Belege aus diesem Ordner gehen an Alpha GmbH"));
        QTRY_COMPARE(teil<Pfadknopf>(*zeileVon(*fenster, a), QStringLiteral("ordner"))->text(), neu);
        QCOMPARE(aufbau(*fenster), QStringList({a.name, QStringLiteral("---"), b.name, QStringLiteral("---"),
                                                QStringLiteral("+")}));
        halteAn(modell);
    }

    // "Abmelden" asks nothing; the company's row goes with the company.
    void abmelden()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant, b.mandant});
        Modell modell;
        auto protokoll = skript(modell);
        auto fenster = zeige(modell);
        QCOMPARE(aufbau(*fenster), QStringList({a.name, QStringLiteral("---"), b.name, QStringLiteral("---"),
                                                QStringLiteral("+")}));

        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, a), QStringLiteral("abmelden")), Qt::LeftButton);
        QTRY_COMPARE(modell.firmen(), QList<Firma>{b});
        QTRY_COMPARE(aufbau(*fenster), QStringList({b.name, QStringLiteral("---"), QStringLiteral("+")}));
        QVERIFY(!zeileVon(*fenster, a));
        QVERIFY(protokoll->fragen.isEmpty());

        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, b), QStringLiteral("abmelden")), Qt::LeftButton);
        QTRY_COMPARE(aufbau(*fenster), QStringList({QStringLiteral("leer"), QStringLiteral("+")}));
        halteAn(modell);
    }

    // The login switch shows whether the autostart entry is there, not the
    // stored choice; when the entry cannot be written it falls back to off
    // and the model's text shows until a change succeeds.
    void autostart()
    {
        Modellumgebung u;
        QJsonObject werte;
        werte.insert(Einstellungsschluessel::autostart, true);
        u.schreibeEinstellungen(werte);
        Modell modell;
        const QString ordner = QDir::cleanPath(u.konfiguration() + QStringLiteral("/../autostart"));
        const QString eintrag = ordner + QStringLiteral("/quib.desktop");
        // The folder is a file: nothing can go in.
        {
            QFile sperre(ordner);
            QVERIFY(sperre.open(QIODevice::WriteOnly));
        }
        Fensterregister register_;
        Einstellungsfenster *fenster = oeffne(register_, modell);
        QVERIFY(fenster);
        QWidget *rahmen = register_.fenster(QStringLiteral("einstellungen"));
        const int hoeheVorher = rahmen->height();
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("autostart"));
        auto *meldung = teil<Textzeile>(*fenster, QStringLiteral("meldung"));
        QVERIFY(!schalter->isChecked());

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(!schalter->isChecked());
        QCOMPARE(fenster->meldung(), std::optional<QString>(autostartAbgelehnt));
        QVERIFY(meldung->isVisible());
        QCOMPARE(meldung->text(), autostartAbgelehnt);
        QCOMPARE(modell.speicher().wahrheitswert(Einstellungsschluessel::autostart), std::optional<bool>(true));
        // The text is longer than the window is wide: it wraps, whole, and
        // the window grows downwards for it, not sideways.
        QTRY_VERIFY(rahmen->height() > hoeheVorher);
        QCOMPARE(rahmen->width(), 600);
        QVERIFY(meldung->height() >= 2 * QFontMetrics(meldung->font()).height());
        QVERIFY(meldung->height() >= meldung->heightForWidth(meldung->width()));
        QVERIFY(meldung->geometry().bottom() < teil<QWidget>(*fenster, QStringLiteral("fuss"))->geometry().top());

        QVERIFY(QFile::remove(ordner));
        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(schalter->isChecked());
        QVERIFY(QFileInfo(eintrag).isFile());
        QCOMPARE(fenster->meldung(), std::nullopt);
        QVERIFY(!meldung->isVisible());
        QTRY_COMPARE(rahmen->height(), hoeheVorher);

        // The entry removed behind quib's back: the switch follows it the
        // next time it looks.
        QVERIFY(QFile::remove(eintrag));
        emit modell.einstellungenGeaendert();
        QVERIFY(!schalter->isChecked());
        QVERIFY(Autostart(ordner, QStringLiteral("/bin/quib")).setze(true));
        rahmen->hide();
        rahmen->show();
        QVERIFY(schalter->isChecked());

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(!schalter->isChecked());
        QVERIFY(!QFileInfo::exists(eintrag));
        QCOMPARE(fenster->meldung(), std::nullopt);
        halteAn(modell);
    }

    void taskleiste_data()
    {
        QTest::addColumn<QJsonValue>("gespeichert");
        QTest::addColumn<bool>("vorher");
        QTest::newRow("nicht gesetzt") << QJsonValue() << true;
        QTest::newRow("aus") << QJsonValue(false) << false;
        QTest::newRow("kein Wahrheitswert") << QJsonValue(QStringLiteral("nein")) << true;
    }

    // The task-bar switch writes "dock", applies it through the shell and
    // tells every view.
    void taskleiste()
    {
        QFETCH(QJsonValue, gespeichert);
        QFETCH(bool, vorher);
        Modellumgebung u;
        QJsonObject werte;
        if (!gespeichert.isUndefined() && !gespeichert.isNull())
            werte.insert(Einstellungsschluessel::dock, gespeichert);
        u.schreibeEinstellungen(werte);
        Modell modell;
        auto fenster = zeige(modell);
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("taskleiste"));
        QCOMPARE(schalter->isChecked(), vorher);

        QSignalSpy geaendert(&modell, &Modell::einstellungenGeaendert);
        QTest::mouseClick(schalter, Qt::LeftButton);
        QCOMPARE(schalter->isChecked(), !vorher);
        QCOMPARE(modell.speicher().wahrheitswert(Einstellungsschluessel::dock), std::optional<bool>(!vorher));
        QCOMPARE(modell.imDock(), !vorher);
        QCOMPARE(taskleisten, QList<bool>{!vorher});
        QCOMPARE(geaendert.size(), 1);
        // Written to the file, so the next start applies it.
        Einstellungen neu(u.einstellungsdatei());
        QCOMPARE(neu.wahrheitswert(Einstellungsschluessel::dock), std::optional<bool>(!vorher));

        QTest::mouseClick(schalter, Qt::LeftButton);
        QCOMPARE(schalter->isChecked(), vorher);
        QCOMPARE(taskleisten, (QList<bool>{!vorher, vorher}));
        halteAn(modell);
    }

    // The drive switch stores the choice through the model and follows the
    // model when it changes elsewhere.
    void laufwerk()
    {
        Modellumgebung u;
        QTemporaryDir ort(QStringLiteral("/tmp/qew-XXXXXX"));
        QVERIFY(ort.isValid());
        Modell modell;
        modell.setzeLaufwerksorte(ortOhneProgramm(ort));
        auto fenster = zeige(modell);
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("laufwerk"));
        QVERIFY(!schalter->isChecked());

        QTest::mouseClick(schalter, Qt::LeftButton);
        QVERIFY(schalter->isChecked());
        QVERIFY(modell.laufwerkAn());
        QCOMPARE(modell.speicher().wahrheitswert(Einstellungsschluessel::laufwerk), std::optional<bool>(true));

        modell.setzeLaufwerk(false);
        QVERIFY(!schalter->isChecked());
        halteAn(modell);
    }

    // While a drive is not mounted the warning row stands under the drive
    // switch; "Einschalten" starts it and the row goes.
    void laufwerkWarnung()
    {
        Modellumgebung u;
        QTemporaryDir ort(QStringLiteral("/tmp/qew-XXXXXX"));
        QVERIFY(ort.isValid());
        const QString run = ort.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The stand-in drive finds its socket folder here.
        const QByteArray laufzeitVorher = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qputenv("FALSCHES_LAUFWERK_PROTOKOLL", QFile::encodeName(ort.filePath(QStringLiteral("protokoll"))));
        qunsetenv("FALSCHES_LAUFWERK");
        const Firma firma = u.firma(QStringLiteral("Alpha GmbH"));
        u.schreibeFirmen({firma}, {});
        Modell modell;
        auto fenster = zeige(modell);
        auto *warnung = teil<QWidget>(*fenster, QStringLiteral("laufwerkWarnung"));
        QVERIFY(!warnung->isVisible());

        haengeNichtEin(modell, ort, firma);
        QVERIFY(warnung->isVisible());
        QCOMPARE(texteIn(*warnung), QStringList({QStringLiteral("Das Laufwerk ist noch nicht eingehängt."),
                                                 QStringLiteral("[Einschalten]")}));
        // Right under the drive switch.
        auto *schalter = teil<Schalter>(*fenster, QStringLiteral("laufwerk"));
        QCOMPARE(warnung->geometry().top(), schalter->parentWidget()->geometry().bottom() + 1);

        Laufwerke::Orte echt = ortOhneProgramm(ort);
        echt.programm = QStringLiteral(QUIB_FALSCHES_LAUFWERK);
        modell.setzeLaufwerksorte(echt);
        QTest::mouseClick(teil<Knopf>(*warnung, QStringLiteral("einschalten")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(modell.laufwerkAus().isEmpty(), 20000);
        QVERIFY(!warnung->isVisible());
        halteAn(modell);

        // The stand-in ends on "stopp".
        Laufwerke laufwerke(echt);
        QVERIFY(warte(laufwerke.entferne(firma.mandant)));
        qputenv("XDG_RUNTIME_DIR", laufzeitVorher);
    }

    // Screenshots for review: no company; two companies, one with a very
    // long name, with a refused folder and the drive warning.
    void bilder()
    {
        Modellumgebung u;
        QTemporaryDir ort(QStringLiteral("/tmp/qew-XXXXXX"));
        QVERIFY(ort.isValid());
        {
            Modell modell;
            auto fenster = zeige(modell);
            for (const bool dunkel : {false, true}) {
                QVERIFY(setzeSchema(dunkel));
                QVERIFY(speichereBild(*fenster, QStringLiteral("Einstellungsfenster-ohneFirma-")
                                                    + (dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"))));
            }
            QVERIFY(setzeSchema(false));
            halteAn(modell);
        }

        const Firma a = u.firma(QStringLiteral("Müller & Söhne Sanitärtechnik ") + QString(270, u'x'));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        u.schreibeFirmen({a, b}, {a.mandant, b.mandant});
        Modell modell;
        modell.speicher().setze(Einstellungsschluessel::laufwerk, QJsonValue(true));
        auto protokoll = skript(modell);
        auto fenster = zeige(modell);
        haengeNichtEin(modell, ort, b);
        protokoll->ordner.append(u.home());
        QTest::mouseClick(teil<Knopf>(*zeileVon(*fenster, b), QStringLiteral("ordnerAendern")), Qt::LeftButton);
        QVERIFY(fenster->meldung());
        fenster->adjustSize();
        QCOMPARE(fenster->width(), 600);
        for (const bool dunkel : {false, true}) {
            QVERIFY(setzeSchema(dunkel));
            // The colours follow the scheme without the window being made again.
            QCOMPARE(fenster->grab().toImage().pixelColor(2, 2), Marke::grund());
            QCOMPARE(teil<Textzeile>(*fenster, QStringLiteral("meldung"))->palette().color(QPalette::WindowText),
                     Marke::fehler());
            QVERIFY(speichereBild(*fenster, QStringLiteral("Einstellungsfenster-zweiFirmen-")
                                                + (dunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"))));
        }
        QVERIFY(setzeSchema(false));
        halteAn(modell);
    }
};

QTEST_MAIN(EinstellungsfensterTest)
#include "EinstellungsfensterTest.moc"
