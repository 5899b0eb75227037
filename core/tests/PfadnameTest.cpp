/*
 * Checks Pfadname, which turns text into a single file-name component. sicher replaces slashes and
 * NUL with "-", turns empty text, "." and ".." into dashes, composes to NFC and cuts to 255 UTF-8
 * bytes at a character boundary, keeping the extension where it fits. sicherWieGegeben does the
 * same without composing, and istSicher tests those rules. mitNummer adds a " (n)" suffix within
 * the same byte limit.
 */
#include "ablage/Pfadname.h"

#include <QtTest/QtTest>

using namespace quib;

class PfadnameTest : public QObject {
    Q_OBJECT

private slots:
    void sicher_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sicher");
        QTest::newRow("unveraendert") << "2024-03-15 Müller 12,50 EUR.pdf" << "2024-03-15 Müller 12,50 EUR.pdf";
        QTest::newRow("leer") << "" << "-";
        // "." and ".." would name the folder itself or its parent, so each dot becomes a dash.
        // Three dots are an ordinary name.
        QTest::newRow("punkt") << "." << "-";
        QTest::newRow("zwei punkte") << ".." << "--";
        QTest::newRow("drei punkte") << "..." << "...";
        QTest::newRow("schraegstriche") << "../../etc" << "..-..-etc";
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a-b";
        QTest::newRow("nfd wird nfc") << QStringLiteral("Mu\u0308ller") << QStringLiteral("M\u00fcller");
        QTest::newRow("255 bytes bleiben") << QString(255, 'a') << QString(255, 'a');
        // 256 single-byte characters lose exactly one.
        QTest::newRow("256 bytes") << QString(256, 'a') << QString(255, 'a');
        // 300 + 4 bytes: the stem is cut to 251, so that with ".pdf" the name fills 255 bytes.
        QTest::newRow("endung bleibt") << QString(300, 'a') + ".pdf" << QString(251, 'a') + ".pdf";
        // ä is two bytes in UTF-8, so 127 of them make 254 bytes, while 128 would make 256.
        QTest::newRow("am zeichen geschnitten") << QString(200, QChar(0xe4)) << QString(127, QChar(0xe4));
        QTest::newRow("ohne halbes paar")
            << QString(100, QChar(0x20ac)) + QStringLiteral("\U0001F600")
            << QString(85, QChar(0x20ac));
        QTest::newRow("lange endung geht mit")
            << "a." + QString(300, 'p') << "a." + QString(253, 'p');
    }

    void sicher()
    {
        QFETCH(QString, name);
        QFETCH(QString, sicher);
        const QString ergebnis = Pfadname::sicher(name);
        QCOMPARE(ergebnis, sicher);
        QVERIFY(Pfadname::istSicher(ergebnis));
        // Applying sicher to its own result changes nothing.
        QCOMPARE(Pfadname::sicher(ergebnis), ergebnis);
    }

    void sicherWieGegeben_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sicher");
        QTest::newRow("nfd bleibt") << QStringLiteral("Mu\u0308ller.pdf") << QStringLiteral("Mu\u0308ller.pdf");
        QTest::newRow("nfc bleibt") << QStringLiteral("M\u00fcller.pdf") << QStringLiteral("M\u00fcller.pdf");
        QTest::newRow("schraegstrich") << QStringLiteral("A/Mu\u0308ller") << QStringLiteral("A-Mu\u0308ller");
        QTest::newRow("zwei punkte") << ".." << "--";
        // 100 × "u" + U+0308 is 300 bytes: cut at a character, the
        // extension kept, nothing composed.
        QTest::newRow("lang zerlegt") << QStringLiteral("u\u0308").repeated(100) + ".pdf"
                                      << QStringLiteral("u\u0308").repeated(83) + "u.pdf";
    }

    void sicherWieGegeben()
    {
        QFETCH(QString, name);
        QFETCH(QString, sicher);
        const QString ergebnis = Pfadname::sicherWieGegeben(name);
        QCOMPARE(ergebnis, sicher);
        QVERIFY(Pfadname::istSicher(ergebnis));
    }

    void istSicher_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sicher");
        QTest::newRow("normal") << "a.pdf" << true;
        QTest::newRow("leer") << "" << false;
        QTest::newRow("punkt") << "." << false;
        QTest::newRow("zwei punkte") << ".." << false;
        // Two dots inside a name are allowed; only the whole names "." and ".." are not.
        QTest::newRow("punkte im namen") << "a..b" << true;
        QTest::newRow("schraegstrich") << "a/b" << false;
        QTest::newRow("nul") << QString("a") + QChar(0) << false;
        // 128 characters of two bytes each make 256 bytes, one over the limit.
        QTest::newRow("256 bytes") << QString(128, QChar(0xe4)) << false;
    }

    void istSicher()
    {
        QFETCH(QString, name);
        QFETCH(bool, sicher);
        QCOMPARE(Pfadname::istSicher(name), sicher);
    }

    void mitNummer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ordner");
        QTest::addColumn<QString>("ergebnis");
        QTest::newRow("datei") << "scan.pdf" << false << "scan (2).pdf";
        QTest::newRow("ohne endung") << "notiz" << false << "notiz (2)";
        // For a folder the number goes at the end, so a dot there is not read as an extension.
        QTest::newRow("ordner mit punkt") << "a.b" << true << "a.b (2)";
        // The stem gives up four bytes for the extra four of " (2)": 247 + 8 = 255.
        QTest::newRow("lang") << QString(251, 'a') + ".pdf" << false << QString(247, 'a') + " (2).pdf";
        // With an overlong extension the number goes at the end, and the p's shrink to make room:
        // 2 + 249 + 4 = 255.
        QTest::newRow("lange endung") << "a." + QString(253, 'p') << false << "a." + QString(249, 'p') + " (2)";
    }

    void mitNummer()
    {
        QFETCH(QString, name);
        QFETCH(bool, ordner);
        QFETCH(QString, ergebnis);
        QCOMPARE(Pfadname::mitNummer(name, 2, ordner), ergebnis);
    }
};

QTEST_GUILESS_MAIN(PfadnameTest)
#include "PfadnameTest.moc"
