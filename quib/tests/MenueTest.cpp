#include "Marke/Menuesymbol.h"
#include "Marke/Version.h"
#include "Modell/Einstellungsschluessel.h"
#include "Modell/Modell.h"
#include "Programm/Menue.h"
#include "Programm/Menuezeile.h"
#include "Programm/Symbol.h"

#include "hilfen/Artefakt.h"
#include "hilfen/Modellumgebung.h"
#include "hilfen/Schlangenzeilen.h"

#include "upload/Fehlernummer.h"
#include "upload/Warteschlange.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

using namespace quib;
using namespace quib::test;

namespace {

constexpr double jetzt = 1'765'000'000.0;

// The menu as the user reads it: one text per entry, "---" for a separator,
// "[x]"/"[ ]" before a check item, "(grau)" after a disabled line, "> " before
// a submenu's title.
QStringList eintraege(const QMenu &menue)
{
    QStringList texte;
    for (const QAction *aktion : menue.actions()) {
        if (aktion->isSeparator()) {
            texte.append(QStringLiteral("---"));
            continue;
        }
        QString text = aktion->text();
        if (aktion->menu())
            text = QStringLiteral("> ") + text;
        if (aktion->isCheckable())
            text = (aktion->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + text;
        if (!aktion->isEnabled())
            text += QStringLiteral(" (grau)");
        texte.append(text);
    }
    return texte;
}

QMenu *untermenue(QMenu &menue, const Firma &firma)
{
    return menue.findChild<QMenu *>(QStringLiteral("firma:") + firma.mandant);
}

// Rows of the given states for the company, straight into the model's queue.
void legeZeilenAn(Modell &modell, const QString &mandant, const QList<QPair<QString, Zustand>> &zeilen)
{
    QList<Schlangenzeile> liste;
    for (const auto &[name, zustand] : zeilen)
        liste.append({name, zustand});
    legeAn(modell, mandant, liste, jetzt, 0);
}

const QStringList schluss = {
    QStringLiteral("Firma hinzufügen"), QStringLiteral("---"),     QStringLiteral("[ ] Pause"),
    QStringLiteral("Einstellungen"),    QStringLiteral("Nach Updates suchen"),
    Version::text() + QStringLiteral(" (grau)"), QStringLiteral("Beenden")};

} // namespace

// The tray menu and icon: entries per state of the model, texts from data kept
// literally, the menu built again on a change, and the icon following the state.
class MenueTest : public QObject {
    Q_OBJECT

private:
    QStringList geoeffnet;
    int updates = 0;

    std::unique_ptr<Menue> baueMenue(Modell &modell)
    {
        return std::make_unique<Menue>(
            modell, [this](const QString &id) { geoeffnet.append(id); }, [this] { ++updates; });
    }

private slots:
    void initTestCase() { deutsch(); }

    void init()
    {
        geoeffnet.clear();
        updates = 0;
    }

    void ohneFirma()
    {
        Modellumgebung u;
        Modell modell;
        auto menue = baueMenue(modell);
        QCOMPARE(eintraege(menue->menue()),
                 QStringList({QStringLiteral("Noch mit keiner Firma verbunden (grau)"), QStringLiteral("---"),
                              QStringLiteral("Warteschlange anzeigen"), QStringLiteral("Neue Belege ablegen …"),
                              QStringLiteral("Portal öffnen"), QStringLiteral("---")})
                     + schluss);
        QVERIFY(menue->menue().findChildren<QMenu *>().isEmpty());

        menue->menue().findChild<QAction *>(QStringLiteral("firmaHinzufuegen"))->trigger();
        menue->menue().findChild<QAction *>(QStringLiteral("warteschlange"))->trigger();
        menue->menue().findChild<QAction *>(QStringLiteral("einstellungen"))->trigger();
        menue->menue().findChild<QAction *>(QStringLiteral("updates"))->trigger();
        QCOMPARE(geoeffnet, QStringList({"verbinden", "warteschlange", "einstellungen"}));
        QCOMPARE(updates, 1);
        halteAn(modell);
    }

    // Two companies with the drive on: "Alle Belege ansehen" moves into each
    // company's submenu; the recent files show with their state.
    void zweiFirmenMitLaufwerk()
    {
        Modellumgebung u;
        const Firma a = u.firma(QStringLiteral("Alpha GmbH"));
        const Firma b = u.firma(QStringLiteral("Beta KG"));
        QVERIFY2(u.speichereToken(a.mandant, QStringLiteral("token-a")), "Schlüsselbund fehlt");
        QVERIFY2(u.speichereToken(b.mandant, QStringLiteral("token-b")), "Schlüsselbund fehlt");
        u.schreibeFirmen({a, b}, {a.mandant, b.mandant});
        Modell modell;
        modell.speicher().setze(Einstellungsschluessel::laufwerk, QJsonValue(true));
        legeZeilenAn(modell, a.mandant, {{QStringLiteral("eins.pdf"), Zustand::hochgeladen},
                                          {QStringLiteral("zwei.pdf"), Zustand::bereit}});
        auto menue = baueMenue(modell);
        QCOMPARE(eintraege(menue->menue()),
                 QStringList({QStringLiteral("1 Datei wird hochgeladen (grau)"), QStringLiteral("---"),
                              QStringLiteral("zwei.pdf: wartet (grau)"), QStringLiteral("eins.pdf: hochgeladen (grau)"),
                              QStringLiteral("---"), QStringLiteral("Warteschlange anzeigen"),
                              QStringLiteral("Neue Belege ablegen …"), QStringLiteral("Portal öffnen"),
                              QStringLiteral("---"), QStringLiteral("> Alpha GmbH"), QStringLiteral("> Beta KG")})
                     + schluss);
        for (const Firma &firma : {a, b}) {
            QMenu *unter = untermenue(menue->menue(), firma);
            QVERIFY(unter);
            QCOMPARE(eintraege(*unter), QStringList({QStringLiteral("Neue Belege ablegen …"),
                                                     QStringLiteral("Alle Belege ansehen"), QStringLiteral("Abmelden")}));
        }
        halteAn(modell);
    }

    // One company, not yet approved and without a token in the keyring; the
    // drive on shows the top-level "Alle Belege ansehen" for it.
    void firmaOhneToken()
    {
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Gamma AG"));
        u.schreibeFirmen({firma}, {});
        Modell modell;
        modell.speicher().setze(Einstellungsschluessel::laufwerk, QJsonValue(true));
        auto menue = baueMenue(modell);
        QVERIFY(menue->menue().findChild<QAction *>(QStringLiteral("oeffneLaufwerk")));
        QMenu *unter = untermenue(menue->menue(), firma);
        QVERIFY(unter);
        QCOMPARE(unter->title(), QStringLiteral("Gamma AG (nicht verbunden)"));
        QCOMPARE(eintraege(*unter),
                 QStringList({QStringLiteral("Neue Belege ablegen …"), QStringLiteral("Alle Belege ansehen"),
                              QStringLiteral("Hochladen freigeben"), QStringLiteral("Neu verbinden"),
                              QStringLiteral("Abmelden")}));
        unter->findChild<QAction *>(QStringLiteral("neuVerbinden"))->trigger();
        QCOMPARE(geoeffnet, QStringList{QStringLiteral("verbinden")});
        halteAn(modell);
    }

    // "&" in a company or file name is shown, not taken as a shortcut mark.
    void kaufmannsUnd()
    {
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Müller & Söhne"));
        QVERIFY2(u.speichereToken(firma.mandant, QStringLiteral("token")), "Schlüsselbund fehlt");
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        legeZeilenAn(modell, firma.mandant, {{QStringLiteral("A&B.pdf"), Zustand::hochgeladen}});
        modell.setzeHinweis(QStringLiteral("Müller & Söhne braucht dich"));
        auto menue = baueMenue(modell);
        QCOMPARE(untermenue(menue->menue(), firma)->title(), QStringLiteral("Müller && Söhne"));
        QCOMPARE(menue->menue().findChild<QAction *>(QStringLiteral("hinweis"))->text(),
                 QStringLiteral("Müller && Söhne braucht dich"));
        const QList<QAction *> zeilen = menue->menue().actions();
        QVERIFY(std::any_of(zeilen.begin(), zeilen.end(),
                            [](const QAction *z) { return z->text() == QStringLiteral("A&&B.pdf: hochgeladen"); }));
        halteAn(modell);
    }

    // Without our image the tray shows the theme's tray symbol, and still
    // the "!" for the states that need the user.
    void ersatzbild()
    {
        const QImage ruhig = Symbol::ersatz(QStringLiteral("tray")).pixmap(22, 22).toImage();
        QCOMPARE(ruhig, Symbol::ersatz(QStringLiteral("arrow.up.circle")).pixmap(22, 22).toImage());
        const QImage achtung = Symbol::ersatz(QStringLiteral("exclamationmark.triangle")).pixmap(22, 22).toImage();
        QVERIFY(!achtung.isNull());
        QVERIFY(achtung != ruhig);
    }

    // A very long company name is shortened in its middle, so the menu does
    // not grow past the screen; its start and end stay readable.
    void langerName()
    {
        Modellumgebung u;
        const QString name = QStringLiteral("Anfang ") + QString(300, QLatin1Char('x')) + QStringLiteral(" Ende");
        const Firma firma = u.firma(name);
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        auto menue = baueMenue(modell);
        const QString titel = untermenue(menue->menue(), firma)->title();
        QVERIFY(titel.size() < name.size());
        QVERIFY(titel.startsWith(QStringLiteral("Anfang")));
        QVERIFY(titel.endsWith(QStringLiteral("(nicht verbunden)")));
        QVERIFY(titel.contains(QChar(0x2026)));
        halteAn(modell);
    }

    void meldungGanz_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bild"); // empty: none
        QTest::newRow("D-4001")
            << Fehlernummer(Fehlernummer::d4001).text({}, QStringLiteral("Müller & Söhne Steuerberatung GmbH"))
            << "Menue-meldung";
        QTest::newRow("D-2002") << Fehlernummer(Fehlernummer::d2002).text(QStringLiteral("Scan vom 3. März 2025.pdf"))
                                << "";
        QTest::newRow("D-2001") << Fehlernummer(Fehlernummer::d2001).text(QStringLiteral("Tabelle <b>2025</b>.xlsx"))
                                << "";
        QTest::newRow("ein langes Wort")
            << QStringLiteral("Anfang ") + QString(200, QLatin1Char('x')) + QStringLiteral(" Ende") << "";
    }

    // A message in the menu is shown whole, wrapped onto as many lines as it
    // needs: the company's name, "20 MB" and the accepted kinds stay in it.
    void meldungGanz()
    {
        QFETCH(QString, text);
        QFETCH(QString, bild);
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Müller & Söhne Steuerberatung GmbH"));
        u.schreibeFirmen({firma}, {firma.mandant});
        Modell modell;
        modell.setzeHinweis(text);
        auto menue = baueMenue(modell);
        auto *aktion = qobject_cast<QWidgetAction *>(menue->menue().findChild<QAction *>(QStringLiteral("hinweis")));
        QVERIFY(aktion);
        // Desktops that draw the menu themselves get the whole text too.
        QCOMPARE(aktion->text(), Menue::maskiert(text));
        QVERIFY(!aktion->isEnabled());
        auto *zeile = qobject_cast<Menuezeile *>(aktion->defaultWidget());
        QVERIFY(zeile);
        QCOMPARE(zeile->zeilentexte().join(QString()), text);
        QVERIFY2(zeile->zeilen() >= 2, qPrintable(zeile->zeilentexte().join(u'|')));

        menue->menue().popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menue->menue()));
        QVERIFY(zeile->isVisible());
        QVERIFY(zeile->height() >= zeile->sizeHint().height());
        QVERIFY2(menue->menue().width() <= Menuezeile::hoechstbreite + 120, qPrintable(QString::number(menue->menue().width())));
        // The menu is drawn by the desktop's style in its own colours.
        if (!bild.isEmpty())
            QVERIFY(speichereBild(menue->menue(), bild + QStringLiteral("-hell")));
        menue->menue().hide();
        halteAn(modell);
    }

    // The menu follows the model without being asked, and its pause item
    // writes the model's field.
    void folgtDemModell()
    {
        Modellumgebung u;
        Modell modell;
        auto menue = baueMenue(modell);
        QVERIFY(!menue->menue().findChild<QAction *>(QStringLiteral("hinweis")));
        modell.setzeHinweis(QStringLiteral("Etwas ging schief"));
        modell.setzePausiert(true);
        QTRY_VERIFY(menue->menue().findChild<QAction *>(QStringLiteral("hinweis")));
        QCOMPARE(eintraege(menue->menue()).mid(0, 3),
                 QStringList({QStringLiteral("Noch mit keiner Firma verbunden (grau)"),
                              QStringLiteral("Etwas ging schief (grau)"),
                              QStringLiteral("---")}));
        QAction *pause = menue->menue().findChild<QAction *>(QStringLiteral("pausiert"));
        QVERIFY(pause->isChecked());
        pause->trigger();
        QCOMPARE(modell.pausiert(), false);
        // The menu built after the toggle shows it unchecked.
        QTRY_VERIFY(!menue->menue().findChild<QAction *>(QStringLiteral("pausiert"))->isChecked());
        modell.setzeHinweis(std::nullopt);
        QTRY_VERIFY(!menue->menue().findChild<QAction *>(QStringLiteral("hinweis")));
        halteAn(modell);
    }

    void symbolFolgtDemZustand_data()
    {
        QTest::addColumn<bool>("mitFirma");
        QTest::addColumn<bool>("mitToken");
        QTest::addColumn<int>("zustand");
        QTest::addColumn<QString>("name");
        QTest::newRow("keine Firma") << false << false << int(Zustand::hochgeladen)
                                     << "person.crop.circle.badge.exclamationmark";
        QTest::newRow("ohne Token") << true << false << int(Zustand::hochgeladen)
                                    << "person.crop.circle.badge.exclamationmark";
        QTest::newRow("ruhig") << true << true << int(Zustand::hochgeladen) << "tray";
        QTest::newRow("aktiv") << true << true << int(Zustand::bereit) << "arrow.up.circle";
        QTest::newRow("abgewiesen") << true << true << int(Zustand::abgelehnt) << "exclamationmark.triangle";
        QTest::newRow("angehalten") << true << true << int(Zustand::angehalten)
                                    << "person.crop.circle.badge.exclamationmark";
    }

    // The icon starts from the quiet state and follows a new row in the queue.
    void symbolFolgtDemZustand()
    {
        QFETCH(bool, mitFirma);
        QFETCH(bool, mitToken);
        QFETCH(int, zustand);
        QFETCH(QString, name);
        Modellumgebung u;
        const Firma firma = u.firma(QStringLiteral("Delta GmbH"));
        if (mitToken)
            QVERIFY2(u.speichereToken(firma.mandant, QStringLiteral("token")), "Schlüsselbund fehlt");
        u.schreibeFirmen(mitFirma ? QList<Firma>{firma} : QList<Firma>{}, {});
        Modell modell;
        QMenu menue;
        Symbol symbol(modell, menue);
        QCOMPARE(symbol.name(), mitFirma && mitToken ? QStringLiteral("tray") : name);
        legeZeilenAn(modell, firma.mandant, {{QStringLiteral("beleg.pdf"), Zustand(zustand)}});
        QCOMPARE(symbol.name(), name);
        QCOMPARE(symbol.leiste().contextMenu(), &menue);
        const QImage gezeigt = symbol.leiste().icon().pixmap(22, 22).toImage();
        QVERIFY(!gezeigt.isNull());
        QCOMPARE(gezeigt, Menuesymbol::bild(name).pixmap(22, 22).toImage());
        // The "!" is in the image exactly for the states that need the user.
        const bool mitAusrufezeichen = gezeigt != Menuesymbol::bild(QStringLiteral("tray")).pixmap(22, 22).toImage();
        QCOMPARE(mitAusrufezeichen, Menuesymbol::mitAusrufezeichen(name));
        halteAn(modell);
    }
};

QTEST_MAIN(MenueTest)
#include "MenueTest.moc"
