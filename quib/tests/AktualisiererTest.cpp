#include "Programm/Aktualisierer.h"

#include "hilfen/Adressfaenger.h"

#include <QTest>

using namespace quib;
using namespace quib::test;

// New versions come from the download page, which "Nach Updates suchen …" opens.
class AktualisiererTest : public QObject {
    Q_OBJECT

private slots:
    void seite()
    {
        Adressfaenger oeffner{{QStringLiteral("https")}};
        Aktualisierer aktualisierer(QUrl(QStringLiteral("https://portal.example/")));
        aktualisierer.starte();
        QVERIFY(oeffner.adressen.isEmpty());
        aktualisierer.suche();
        oeffner.lasse(QStringLiteral("https"));
        // The build's default: the portal's web root + "download".
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl(QStringLiteral("https://portal.example/download"))});
    }
};

QTEST_MAIN(AktualisiererTest)
#include "AktualisiererTest.moc"
