/*
 * Checks that Benachrichtigung::maskiert escapes '<', '>' and '&' as entities and leaves quotes
 * and other text as they are. It also checks that zeige returns at once on a bus connection that
 * never came up.
 */
#include "Modell/Benachrichtigung.h"

#include <QTest>

using namespace quib;

class BenachrichtigungTest : public QObject {
    Q_OBJECT

private slots:
    void maskiert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("schlicht") << "Alles gut (D-1001)" << "Alles gut (D-1001)";
        QTest::newRow("spitze Klammern") << "<b>fett</b>" << "&lt;b&gt;fett&lt;/b&gt;";
        QTest::newRow("Und-Zeichen") << "Müller & Söhne" << "Müller &amp; Söhne";
        // Escaping is not idempotent: the ampersand of an existing entity is escaped again.
        QTest::newRow("schon maskiert") << "&lt;" << "&amp;lt;";
        // Straight and typographic quotes alike pass through unescaped.
        QTest::newRow("Anführungszeichen bleiben") << "„Beleg.pdf“ \"x\" 'y'" << "„Beleg.pdf“ \"x\" 'y'";
        QTest::newRow("leer") << "" << "";
    }

    void maskiert()
    {
        QFETCH(QString, text);
        QFETCH(QString, erwartet);
        QCOMPARE(Benachrichtigung::maskiert(text), erwartet);
    }

    void ohneBusGehtNichtsVerloren()
    {
        // A connection that never came up: nothing is sent, nothing waits.
        const QDBusConnection nirgends = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/quib-test-bus"), QStringLiteral("quib-nirgends"));
        // The address names a socket path that does not exist, so the connection must be down;
        // otherwise the test would send a real notification.
        QVERIFY(!nirgends.isConnected());
        Benachrichtigung::zeige(QStringLiteral("Text"), nirgends);
        // Frees the connection name taken by connectToBus.
        QDBusConnection::disconnectFromBus(QStringLiteral("quib-nirgends"));
    }
};

QTEST_GUILESS_MAIN(BenachrichtigungTest)
#include "BenachrichtigungTest.moc"
