/*
 * Checks the folder name the model derives from a company name. Path separators and NUL become
 * spaces and the edges are trimmed. A name left empty or made of one or two dots falls back to
 * Firma, a long name is cut to 255 UTF-8 bytes, and a name already used by a company's folder gets
 * a numbered suffix. Each case builds the environment first, writes any companies, and then
 * creates the model it asks.
 */
#include "Modell/Modell.h"

#include "hilfen/Modellumgebung.h"

#include <QTest>

using namespace quib;
using namespace quib::test;

// The folder name of a new company: one safe path component, unique among the
// companies' folders.
class OrdnernameTest : public QObject {
    Q_OBJECT

private slots:
    void name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ordner");
        QTest::newRow("schlicht") << "Muster GmbH" << "Muster GmbH";
        // Only the slash becomes a space; the blanks around it stay, so three spaces remain
        // between the words.
        QTest::newRow("Trenner") << "Müller & Söhne / Nord" << "Müller & Söhne   Nord";
        QTest::newRow("Doppelpunkt, Backslash") << "A:B\\C" << "A B C";
        QTest::newRow("Ränder") << " \t Firma X\t " << "Firma X";
        QTest::newRow("nur Trenner") << " / : \\ " << "Firma";
        QTest::newRow("leer") << "" << "Firma";
        QTest::newRow("Punkt") << "." << "Firma";
        QTest::newRow("zwei Punkte") << ".." << "Firma";
        // Replacing the slash and trimming leaves two dots, which again gives the fallback name.
        QTest::newRow("Punkte mit Trennern") << " /.. " << "Firma";
        QTest::newRow("NUL") << QStringLiteral("A") + QChar(0) + QStringLiteral("B") << "A B";
        // Three dots are not one of the reserved names and stay as they are.
        QTest::newRow("drei Punkte") << "..." << "...";
    }

    void name()
    {
        QFETCH(QString, name);
        QFETCH(QString, ordner);
        Modellumgebung u;
        const Modell modell;
        QCOMPARE(modell.ordnername(name), ordner);
    }

    // 300 bytes of two-byte letters: cut to 255 bytes at a letter boundary,
    // also with the suffix of a twin.
    void langerName()
    {
        Modellumgebung u;
        // Each ä takes two UTF-8 bytes, so 150 of them make 300 bytes.
        const QString name = QString(150, QChar(0x00e4));
        QCOMPARE(name.toUtf8().size(), 300);
        const QString erster = [&] {
            const Modell modell;
            return modell.ordnername(name);
        }();
        // 128 letters would need 256 bytes, one over the limit; 127 give 254 and no letter is
        // split.
        QCOMPARE(erster, QString(127, QChar(0x00e4)));
        QVERIFY(erster.toUtf8().size() <= 255);

        // The first name is now taken by a company's folder, and the model created after this must
        // add a suffix.
        u.schreibeFirmen({Firma{QStringLiteral("1"), name, u.home() + u'/' + erster}}, {});
        const Modell modell;
        const QString zweiter = modell.ordnername(name);
        QVERIFY(zweiter.toUtf8().size() <= 255);
        // The 4 bytes of " (2)" leave 251 bytes, room for at most 125 letters; the check asks for
        // at least 100 of them in front.
        QVERIFY(zweiter.endsWith(QStringLiteral(" (2)")));
        QVERIFY(zweiter.startsWith(QString(100, QChar(0x00e4))));
    }

    void zwillinge()
    {
        Modellumgebung u;
        const QString wurzel = u.home() + QStringLiteral("/quib Belege");
        u.schreibeFirmen({Firma{QStringLiteral("1"), QStringLiteral("A/B"), wurzel + QStringLiteral("/A B")},
                          Firma{QStringLiteral("2"), QStringLiteral("A:B"), wurzel + QStringLiteral("/A B (2)")}},
                         {});
        const Modell modell;
        // The backslash turns into a space, giving A B, whose plain and (2) forms are both taken,
        // so the next number is 3.
        QCOMPARE(modell.ordnername(QStringLiteral("A\\B")), QStringLiteral("A B (3)"));
        QCOMPARE(modell.ordnername(QStringLiteral("A B C")), QStringLiteral("A B C"));
    }

    // A folder name spelled decomposed is the same name composed: a file
    // system that folds them would give both companies one folder.
    void kanonischeZwillinge()
    {
        Modellumgebung u;
        const QString zerlegt = QStringLiteral("Mu\u0308ller");
        const QString wurzel = u.home() + QStringLiteral("/quib Belege");
        u.schreibeFirmen({Firma{QStringLiteral("1"), zerlegt, wurzel + u'/' + zerlegt}}, {});
        const Modell modell;
        // The composed spelling counts as taken by the decomposed folder and gets the second
        // number.
        QCOMPARE(modell.ordnername(QStringLiteral("M\u00fcller")), QStringLiteral("M\u00fcller (2)"));
    }
};

QTEST_MAIN(OrdnernameTest)
#include "OrdnernameTest.moc"
