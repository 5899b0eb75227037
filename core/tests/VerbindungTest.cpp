/*
 * Tests the connection attempt that pairs a random state with a verifier and its challenge. It
 * covers fixed and freshly drawn values, the portal address built from them, and the check of a
 * callback address against its state, its format and its age. A full round trip runs a Testportal
 * and lets a plain network manager play the browser that follows the page to its callback. The
 * code from that callback is then traded, together with the verifier, for a token, and a second
 * trade of the same code must fail.
 */
#include "Testportal.h"
#include "hilfen/Warte.h"
#include "upload/ApiFehler.h"
#include "upload/PortalClient.h"
#include "upload/Verbindung.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

#include <QCoroNetworkReply>

using namespace quib;
using namespace quib::test;

// Registers Ergebnis with Qt's meta-type system, which QTest::addColumn and QFETCH need for the
// expected results in pruefe_data.
Q_DECLARE_METATYPE(Verbindung::Ergebnis)

namespace {

// A fixed attempt: its state is 43 base64url characters like a drawn one.
const QString festerState = QStringLiteral("Zq3w9_Xy-Ab0123456789abcdefghijklmnopqrstuv");

// The start time of 1000.0 s is the base for every row of pruefe_data: a check at 1600.0 lies 600
// s after the start.
Verbindung festeVerbindung()
{
    return Verbindung(festerState, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), 1000.0);
}

// Seconds since the epoch with a millisecond fraction, the unit that neu and pruefe take for
// times.
double jetzt()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

} // namespace

class VerbindungTest : public QObject {
    Q_OBJECT

private slots:
    void challengeNachRfc7636()
    {
        // RFC 7636, appendix B.
        QCOMPARE(festeVerbindung().challenge(), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    // Two attempts drawn with the same start time must still differ, so their random parts cannot
    // come from the time.
    void neueVersucheSindZufaelligUndBase64url()
    {
        const double start = 1234.5;
        const auto erste = Verbindung::neu(start);
        const auto zweite = Verbindung::neu(start);
        QVERIFY(erste && zweite);
        // Anchored to exactly 43 characters of the base64url alphabet, so padding '=' and the '+'
        // or '/' of plain base64 fail the match.
        const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        for (const Verbindung &v : {*erste, *zweite}) {
            QVERIFY2(base64url.match(v.state()).hasMatch(), qPrintable(v.state()));
            QVERIFY2(base64url.match(v.verifier()).hasMatch(), qPrintable(v.verifier()));
            QVERIFY2(base64url.match(v.challenge()).hasMatch(), qPrintable(v.challenge()));
            QVERIFY(v.state() != v.verifier());
            QCOMPARE(v.gestartet(), start);
        }
        QVERIFY(erste->state() != zweite->state());
        QVERIFY(erste->verifier() != zweite->verifier());
    }

    void adresse_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("pfad");
        // Both portal forms lead to the same page: a base with a path but no trailing slash is
        // still treated as a folder, so rechner/verbinden goes below /portal instead of replacing
        // its last segment.
        QTest::newRow("wurzel") << "https://p.example/" << "/rechner/verbinden";
        QTest::newRow("ohne schraegstrich") << "https://p.example/portal" << "/portal/rechner/verbinden";
    }

    void adresse()
    {
        QFETCH(QString, portal);
        QFETCH(QString, pfad);
        const Verbindung v = festeVerbindung();
        // Blank, plus, ampersand and parentheses all need escaping in a query; the 'ä' padding
        // brings the name to 150 characters, so the cut to 100 in the expected list can be seen.
        QString geraet = QStringLiteral("Annas Rechner + Drucker & Co (Linux) ");
        while (geraet.size() < 150)
            geraet += u'ä';
        const QUrl url = v.adresse(QUrl(portal), geraet);
        QCOMPARE(url.scheme() + QStringLiteral("://") + url.host(), QStringLiteral("https://p.example"));
        QCOMPARE(url.path(), pfad);
        const QUrlQuery abfrage(url);
        // Comparing QLists also checks order, so the parameters must appear in exactly this
        // sequence.
        const QList<QPair<QString, QString>> erwartet{
            {QStringLiteral("state"), festerState},
            {QStringLiteral("code_challenge"), v.challenge()},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("geraet"), geraet.left(100)},
        };
        // FullyDecoded compares the values themselves; how they are encoded is checked separately
        // below.
        QCOMPARE(abfrage.queryItems(QUrl::FullyDecoded), erwartet);
        // A plus in the name must not reach a server as a blank.
        QVERIFY(url.toEncoded().contains("Annas%20Rechner%20%2B%20Drucker%20%26%20Co"));
    }

    void pruefe_data()
    {
        QTest::addColumn<QString>("rueckruf");
        QTest::addColumn<double>("zeitpunkt");
        QTest::addColumn<Verbindung::Ergebnis>("ergebnis");
        const QString s = festerState;
        const QString gut = QStringLiteral("quib://verbinden?code=abc&state=") + s;
        const auto code = Verbindung::Ergebnis::code(QStringLiteral("abc"));
        const auto fremd = Verbindung::Ergebnis::fremd();
        QString andererState = s;
        // Index 20 holds '9', so this copy has the same length and differs in one character only.
        andererState[20] = u'Z';
        // Codes of up to 100 characters pass; the row with 101 characters expects fremd.
        const QString hundert(100, u'c');

        QTest::newRow("gueltig") << gut << 1000.0 << code;
        // The 600 s limit is inclusive: 1600.0 − 1000.0 = 600 still yields the code, while 600.5 s
        // yields abgelaufen.
        QTest::newRow("genau 600 s") << gut << 1600.0 << code;
        QTest::newRow("600.5 s") << gut << 1600.5 << Verbindung::Ergebnis::abgelaufen();
        // Scheme and host are matched case-sensitively, so any capital letter makes the callback
        // fremd.
        QTest::newRow("schema gross") << QStringLiteral("QUIB://verbinden?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("schema gemischt") << QStringLiteral("Quib://verbinden?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("host gross") << QStringLiteral("quib://Verbinden?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("anderer host") << QStringLiteral("quib://verbinden.example?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("anderes schema") << QStringLiteral("https://verbinden?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("ohne autoritaet") << QStringLiteral("quib:verbinden?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("ohne abfrage") << QStringLiteral("quib://verbinden") << 1000.0 << fremd;
        QTest::newRow("ohne code") << QStringLiteral("quib://verbinden?state=") + s << 1000.0 << fremd;
        QTest::newRow("leerer code") << QStringLiteral("quib://verbinden?code=&state=") + s << 1000.0 << fremd;
        QTest::newRow("code 100 zeichen") << QStringLiteral("quib://verbinden?code=") + hundert + QStringLiteral("&state=") + s
                                          << 1000.0 << Verbindung::Ergebnis::code(hundert);
        QTest::newRow("code 101 zeichen") << QStringLiteral("quib://verbinden?code=") + hundert + QStringLiteral("c&state=") + s
                                          << 1000.0 << fremd;
        QTest::newRow("ohne state") << QStringLiteral("quib://verbinden?code=abc") << 1000.0 << fremd;
        QTest::newRow("leerer state") << QStringLiteral("quib://verbinden?code=abc&state=") << 1000.0 << fremd;
        QTest::newRow("state ein zeichen anders") << QStringLiteral("quib://verbinden?code=abc&state=") + andererState
                                                  << 1000.0 << fremd;
        QTest::newRow("state ein zeichen kuerzer") << QStringLiteral("quib://verbinden?code=abc&state=") + s.chopped(1)
                                                   << 1000.0 << fremd;
        QTest::newRow("state ein zeichen laenger") << gut + u'x' << 1000.0 << fremd;
        // A wrong state 4000 s after the start gives fremd, not abgelaufen: a foreign callback is
        // reported as foreign whatever its age.
        QTest::newRow("fremder state und spaet") << QStringLiteral("quib://verbinden?code=abc&state=") + andererState
                                                 << 5000.0 << fremd;
        // With repeated keys only the first value counts, so a later correct state cannot repair a
        // wrong first one.
        QTest::newRow("erster code zaehlt") << QStringLiteral("quib://verbinden?code=abc&code=xyz&state=") + s << 1000.0 << code;
        QTest::newRow("erster state zaehlt") << QStringLiteral("quib://verbinden?code=abc&state=") + andererState
                                                    + QStringLiteral("&state=") + s
                                             << 1000.0 << fremd;
        // The code is compared after percent-decoding, so %20 becomes a blank and %2B a plus.
        QTest::newRow("kodierter code") << QStringLiteral("quib://verbinden?code=a%20b%2B&state=") + s << 1000.0
                                        << Verbindung::Ergebnis::code(QStringLiteral("a b+"));
        // Text after '#' is the fragment, not the query, so these callbacks carry neither code nor
        // state.
        QTest::newRow("abfrage nur im fragment") << QStringLiteral("quib://verbinden#?code=abc&state=") + s << 1000.0 << fremd;
        QTest::newRow("abfrage im fragment nach pfad")
            << QStringLiteral("quib://verbinden/x#y?code=abc&state=") + s << 1000.0 << fremd;
        // A path of "/" and a trailing fragment do not stop the query from being read.
        QTest::newRow("mit pfad und fragment") << QStringLiteral("quib://verbinden/?code=abc&state=") + s + QStringLiteral("#x")
                                               << 1000.0 << code;
    }

    void pruefe()
    {
        QFETCH(QString, rueckruf);
        QFETCH(double, zeitpunkt);
        QFETCH(Verbindung::Ergebnis, ergebnis);
        QCOMPARE(festeVerbindung().pruefe(rueckruf, zeitpunkt), ergebnis);
    }

    void rundreiseMitDemPortal()
    {
        // One company is enough; the account the test receives is expected to belong to tenant
        // "1".
        Testportal portal;
        portal.neueFirma(Testportal::Firma{});
        portal.setzeAutomatischVerbinden(true);
        QVERIFY(portal.starte());
        PortalClient client(QUrl(portal.apiBasis()));
        const QString geraet = QStringLiteral("Testrechner (Linux)");

        const auto versuch = Verbindung::neu(jetzt());
        QVERIFY(versuch);
        const QUrl seite = versuch->adresse(client.portalBasis(), geraet);
        // portalBasis is derived from the API base; with the query removed, the page must be the
        // portal's web base plus rechner/verbinden.
        QCOMPARE(seite.toString(QUrl::RemoveQuery), portal.webBasis() + QStringLiteral("rechner/verbinden"));

        // The browser's part: open the page, which confirms at once and sends
        // the browser to the callback address.
        QNetworkAccessManager browser;
        QNetworkRequest anfrage(seite);
        // With manual redirects the reply stops at the redirect, so its Location header still
        // carries the callback address instead of being followed.
        anfrage.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> antwort(browser.get(anfrage));
        warte(qCoro(antwort.get()).waitForFinished());
        const QString rueckruf = QString::fromUtf8(antwort->rawHeader("Location"));
        QVERIFY2(rueckruf.startsWith(QLatin1String("quib://verbinden?")), qPrintable(rueckruf));

        // Checked with the current time, well inside the 600 s window, since the attempt was drawn
        // moments before.
        const Verbindung::Ergebnis ergebnis = versuch->pruefe(rueckruf, jetzt());
        QVERIFY(ergebnis.code());
        // The code and the attempt's verifier are traded for a login; the portal must accept the
        // token and must have recorded the device name sent with the request.
        const Portal::Anmeldung anmeldung = warte(client.loeseEin(*ergebnis.code(), versuch->verifier(), geraet));
        QVERIFY(portal.tokenGueltig(anmeldung.token));
        QCOMPARE(anmeldung.konto.mandant(), QStringLiteral("1"));
        QCOMPARE(portal.anfragen(QStringLiteral("anmelden-code")).last().formularwert(QStringLiteral("geraet")),
                 std::optional<QString>(geraet));

        // The code is spent.
        QVERIFY_THROWS_EXCEPTION(ApiFehler, warte(client.loeseEin(*ergebnis.code(), versuch->verifier(), geraet)));
    }
};

// A QCoreApplication without GUI is enough; its event loop drives the network replies.
QTEST_GUILESS_MAIN(VerbindungTest)
#include "VerbindungTest.moc"
