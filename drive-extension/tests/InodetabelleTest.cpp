#include "host/Inodetabelle.h"

#include "ablage/Knoten.h"

#include <QTest>

using namespace quib;

class InodetabelleTest : public QObject {
    Q_OBJECT

private slots:
    void nummernBleibenJeKnoten()
    {
        Inodetabelle tabelle;
        QCOMPARE(tabelle.nummer(Knoten::wurzel), Inodetabelle::wurzelnummer);
        const auto a = tabelle.nummer(QStringLiteral("beleg:1"));
        const auto b = tabelle.nummer(QStringLiteral("beleg:2"));
        QVERIFY(a != b);
        QVERIFY(a != Inodetabelle::wurzelnummer && b != Inodetabelle::wurzelnummer);
        QCOMPARE(tabelle.nummer(QStringLiteral("beleg:1")), a);
        QCOMPARE(tabelle.id(a), QStringLiteral("beleg:1"));
        QCOMPARE(tabelle.vorhanden(QStringLiteral("beleg:2")), b);
        QVERIFY(!tabelle.vorhanden(QStringLiteral("beleg:3")));
        QVERIFY(!tabelle.id(9999));
    }

    void verbindenUebertraegtDieNummer()
    {
        Inodetabelle tabelle;
        const auto entstehend = tabelle.nummer(QStringLiteral("schreibt:1"));
        tabelle.verbinde(QStringLiteral("neu:ABC"), entstehend);
        QCOMPARE(tabelle.nummer(QStringLiteral("neu:ABC")), entstehend);
        QCOMPARE(tabelle.id(entstehend), QStringLiteral("neu:ABC"));
    }
};

QTEST_GUILESS_MAIN(InodetabelleTest)
#include "InodetabelleTest.moc"
