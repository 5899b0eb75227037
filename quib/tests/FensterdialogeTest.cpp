#include "Marke/Knopf.h"
#include "Marke/Marke.h"
#include "Programm/Fensterdialoge.h"
#include "Programm/Programmstart.h"

#include "hilfen/Artefakt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace quib;
using namespace quib::test;

namespace {

const QString weckername = QStringLiteral("beimOeffnen");

// Hands the modal window of type W to `handlung` once exec() has shown it; a
// window the check left open (a failed comparison returns early) is closed.
template <typename W>
void beimOeffnen(std::function<void(W &)> handlung)
{
    auto *wecker = new QTimer(qApp);
    wecker->setObjectName(weckername);
    wecker->setInterval(5);
    QObject::connect(wecker, &QTimer::timeout, wecker, [wecker, handlung] {
        auto *fenster = qobject_cast<W *>(QApplication::activeModalWidget());
        if (!fenster || !fenster->isVisible())
            return;
        wecker->stop();
        wecker->deleteLater();
        const QPointer<W> offen(fenster);
        handlung(*fenster);
        if (offen && offen->isVisible())
            offen->reject();
    });
    wecker->start();
}

QLabel &label(QWidget &fenster, const QString &name)
{
    auto *l = fenster.findChild<QLabel *>(name);
    if (!l)
        qFatal("Kein Label %s", qPrintable(name));
    return *l;
}

QAbstractButton *knopfMitText(QWidget &fenster, const QString &text)
{
    for (QAbstractButton *k : fenster.findChildren<QAbstractButton *>())
        if (k->text() == text)
            return k;
    return nullptr;
}

// Every text the window shows in labels and buttons.
QStringList texte(QWidget &fenster)
{
    QStringList ergebnis;
    for (const QLabel *l : fenster.findChildren<QLabel *>())
        if (l->isVisible())
            ergebnis.append(l->text());
    for (const QAbstractButton *k : fenster.findChildren<QAbstractButton *>())
        if (k->isVisible())
            ergebnis.append(k->text());
    return ergebnis;
}

const QString boese = QStringLiteral("<b>bold</b> & Co");
const QString verweis = QStringLiteral("<a href=\"https://example.org/x\">Klick</a> GmbH");
const QString zweiZeilen = QStringLiteral("Muster\nGmbH & Co. KG");

QString freigabetext(const QString &name)
{
    return QStringLiteral("Ordner: /home/anna/quib/") + name
           + QStringLiteral("/Upload\nDort liegt 1 Datei. Sie wird jetzt hochgeladen.");
}

} // namespace

// The real modal windows the model asks through: texts from data shown as
// they are, in the design's font and at a width that reads well, and Qt's own
// folder chooser in German, opening where the company's folder is.
class FensterdialogeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        deutsch();
        QVERIFY2(Programmstart::richteEin(), "qtbase_de fehlt (qt6-translations-l10n)");
    }

    // A window that never opened leaves its watcher behind; it must not hand
    // the next test's window to a check whose variables are gone.
    void cleanup() { qDeleteAll(qApp->findChildren<QTimer *>(weckername, Qt::FindDirectChildrenOnly)); }

    void frageZeigtTextWieEr_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("fett") << boese;
        QTest::newRow("verweis") << verweis;
        QTest::newRow("zeilenumbruch") << zweiZeilen;
    }

    // A company named like markup is shown letter for letter: no bold, no
    // link in the window that lets uploads start, the path's line break kept.
    void frageZeigtTextWieEr()
    {
        QFETCH(QString, name);
        const QString titel = QStringLiteral("Belege aus diesem Ordner gehen an ") + name;
        bool gesehen = false;
        beimOeffnen<QMessageBox>([&](QMessageBox &box) {
            QLabel &oben = label(box, QStringLiteral("qt_msgbox_label"));
            QLabel &unten = label(box, QStringLiteral("qt_msgbox_informativelabel"));
            QCOMPARE(oben.text(), titel);
            QCOMPARE(oben.textFormat(), Qt::PlainText);
            QCOMPARE(unten.text(), freigabetext(name));
            QCOMPARE(unten.textFormat(), Qt::PlainText);
            QVERIFY(!(oben.textInteractionFlags() & Qt::LinksAccessibleByMouse));
            QVERIFY(!(unten.textInteractionFlags() & Qt::LinksAccessibleByMouse));
            gesehen = true;
            knopfMitText(box, QStringLiteral("Anderen Ordner wählen"))->click();
        });
        const std::optional<int> antwort = Fensterdialoge().frage(
            titel, freigabetext(name),
            {QStringLiteral("Hochladen"), QStringLiteral("Anderen Ordner wählen"), QStringLiteral("Abbrechen")});
        QVERIFY(gesehen);
        QCOMPARE(antwort, std::optional<int>(1));
    }

    // The alerts use the design's font, colours and buttons, and are wide
    // enough that a refusal reads as two lines, not five.
    void frageLesbar()
    {
        const QString grund
            = QStringLiteral("Nimm einen eigenen Ordner, nicht den Benutzerordner, „Downloads“ oder einen Systemordner.");
        bool gesehen = false;
        beimOeffnen<QMessageBox>([&](QMessageBox &box) {
            QLabel &oben = label(box, QStringLiteral("qt_msgbox_label"));
            QLabel &unten = label(box, QStringLiteral("qt_msgbox_informativelabel"));
            QCOMPARE(oben.font().family(), QString::fromLatin1(Marke::familie));
            QCOMPARE(unten.font().family(), QString::fromLatin1(Marke::familie));
            QVERIFY2(unten.width() >= 380, qPrintable(QString::number(unten.width())));
            const int zeilen = unten.height() / QFontMetrics(unten.font()).lineSpacing();
            QVERIFY2(zeilen <= 3, qPrintable(QString::number(zeilen)));
            QCOMPARE(box.palette().color(QPalette::Window), Marke::grund());
            auto *ok = qobject_cast<Knopf *>(box.defaultButton());
            QVERIFY(ok);
            QCOMPARE(ok->stil(), Knopf::Stil::haupt);
            gesehen = true;
            ok->click();
        });
        QCOMPARE(Fensterdialoge().frage(QStringLiteral("Dieser Ordner geht nicht"), grund, {QStringLiteral("OK")}),
                 std::optional<int>(0));
        QVERIFY(gesehen);
    }

    // Closing the alert without a button answers nothing.
    void frageGeschlossen()
    {
        beimOeffnen<QMessageBox>([](QMessageBox &box) { box.reject(); });
        QCOMPARE(Fensterdialoge().frage(QStringLiteral("Titel"), QString(), {QStringLiteral("OK"),
                                                                             QStringLiteral("Abbrechen")}),
                 std::nullopt);
    }

    void ordnerwahlDeutsch_data()
    {
        QTest::addColumn<bool>("ordnerDa");
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("Firmenordner hell") << true << false;
        QTest::newRow("Firmenordner dunkel") << true << true;
        QTest::newRow("Firmenordner fehlt") << false << false;
    }

    // Qt's chooser speaks German, shows the question with the company's name
    // as it is, and opens at the company's folder, or at home without one.
    void ordnerwahlDeutsch()
    {
        QFETCH(bool, ordnerDa);
        QFETCH(bool, dunkel);
        QVERIFY(setzeSchema(dunkel));
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString firmenordner = tmp.path() + QStringLiteral("/") + QString(boese).replace(u'/', u' ');
        if (ordnerDa)
            QVERIFY(QDir().mkpath(firmenordner));
        const QString nachricht = QStringLiteral("Wähle den Ordner, aus dem Belege an ") + verweis
                                  + QStringLiteral(" gehen.");
        bool gesehen = false;
        beimOeffnen<QFileDialog>([&](QFileDialog &dialog) {
            QCOMPARE(QDir(dialog.directory()).absolutePath(), ordnerDa ? firmenordner : QDir::homePath());
            QLabel &frage = label(dialog, QStringLiteral("aufforderung"));
            QVERIFY(frage.isVisible());
            QCOMPARE(frage.text(), nachricht);
            QCOMPARE(frage.textFormat(), Qt::PlainText);
            // Above the chooser's own rows.
            QVERIFY(frage.geometry().bottom() < label(dialog, QStringLiteral("lookInLabel")).geometry().top());
            const QStringList gezeigt = texte(dialog);
            for (const QString &englisch : {QStringLiteral("Look in:"), QStringLiteral("Directory:"),
                                            QStringLiteral("Cancel"), QStringLiteral("Files of type:")})
                QVERIFY2(!gezeigt.contains(englisch), qPrintable(gezeigt.join(u'|')));
            QVERIFY2(gezeigt.contains(QStringLiteral("Abbrechen")), qPrintable(gezeigt.join(u'|')));
            QVERIFY(gezeigt.contains(QStringLiteral("Diesen Ordner nehmen")));
            if (ordnerDa) {
                dialog.resize(640, 440);
                QVERIFY(speichereBild(dialog, QStringLiteral("Ordnerwahl-boese-") + (dunkel ? "dunkel" : "hell")));
            }
            gesehen = true;
            dialog.reject();
        });
        QCOMPARE(Fensterdialoge().waehleOrdner(nachricht, firmenordner), std::nullopt);
        QVERIFY(gesehen);
        QVERIFY(setzeSchema(false));
    }

    // The company chooser shows its question as plain text and answers the
    // chosen entry.
    void firmenwahl()
    {
        beimOeffnen<QDialog>([](QDialog &dialog) {
            auto *auswahl = dialog.findChild<QComboBox *>();
            QCOMPARE(auswahl->itemText(0), boese);
            auswahl->setCurrentIndex(1);
            for (const QLabel *l : dialog.findChildren<QLabel *>())
                QCOMPARE(l->textFormat(), Qt::PlainText);
            QVERIFY(speichereBild(dialog, QStringLiteral("Firmenwahl-hell")));
            knopfMitText(dialog, QStringLiteral("Senden"))->click();
        });
        QCOMPARE(Fensterdialoge().waehleFirma(QStringLiteral("An welche Firma gehen die 2 Dateien?"),
                                              {boese, verweis}),
                 std::optional<int>(1));
    }

    // The approval question with a hostile company name, light and dark.
    void bilder()
    {
        for (const bool dunkel : {false, true}) {
            QVERIFY(setzeSchema(dunkel));
            const QString name = boese + QStringLiteral(" / ") + verweis;
            bool gesehen = false;
            beimOeffnen<QMessageBox>([&](QMessageBox &box) {
                QVERIFY(speichereBild(box, QStringLiteral("Freigabe-boese-") + (dunkel ? "dunkel" : "hell")));
                gesehen = true;
                box.reject();
            });
            Fensterdialoge().frage(QStringLiteral("Belege aus diesem Ordner gehen an ") + name,
                                   freigabetext(QString(name).replace(u'/', u' ')),
                                   {QStringLiteral("Hochladen"), QStringLiteral("Anderen Ordner wählen"),
                                    QStringLiteral("Abbrechen")});
            QVERIFY(gesehen);
            gesehen = false;
            beimOeffnen<QMessageBox>([&](QMessageBox &box) {
                QVERIFY(speichereBild(box, QStringLiteral("Ordner-geht-nicht-") + (dunkel ? "dunkel" : "hell")));
                gesehen = true;
                box.reject();
            });
            Fensterdialoge().frage(
                QStringLiteral("Dieser Ordner geht nicht"),
                QStringLiteral("Nimm einen eigenen Ordner, nicht den Benutzerordner, „Downloads“ oder einen Systemordner."),
                {QStringLiteral("OK")});
            QVERIFY(gesehen);
        }
        QVERIFY(setzeSchema(false));
    }
};

QTEST_MAIN(FensterdialogeTest)
#include "FensterdialogeTest.moc"
