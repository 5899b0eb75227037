#include "Programm/Aktualisierer.h"

#include <QDesktopServices>
#include <QTest>

using namespace quib;

namespace {

class Oeffner : public QObject {
    Q_OBJECT

public:
    QList<QUrl> adressen;

public slots:
    void oeffne(const QUrl &adresse) { adressen.append(adresse); }
};

} // namespace

// New versions come from the download page, which "Nach Updates suchen …" opens.
class AktualisiererTest : public QObject {
    Q_OBJECT

private slots:
    void seite()
    {
        Oeffner oeffner;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &oeffner, "oeffne");
        Aktualisierer aktualisierer(QUrl(QStringLiteral("https://portal.example/")));
        aktualisierer.starte();
        QVERIFY(oeffner.adressen.isEmpty());
        aktualisierer.suche();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The build's default: the portal's web root + "download".
        QCOMPARE(oeffner.adressen, QList<QUrl>{QUrl(QStringLiteral("https://portal.example/download"))});
    }
};

QTEST_MAIN(AktualisiererTest)
#include "AktualisiererTest.moc"
