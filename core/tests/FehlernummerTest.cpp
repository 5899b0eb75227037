/*
 * Checks Fehlernummer's table of eighteen codes: each code parses back through ausCode, keeps a
 * six-character raw value, renders its German message from file, company and reason arguments, and
 * is silent exactly for the D-3 network cases. The data-driven texte test pairs each code with its
 * exact expected text, so any change to wording, quotes or the trailing "(code)" must be mirrored
 * in the table. Further slots pin the order of alle(), the list of silent cases, how strict
 * ausCode is about case, spaces and unknown numbers, and how an empty reason is rendered.
 */
#include "upload/Fehlernummer.h"

#include <QSet>
#include <QTest>

using namespace quib;

class FehlernummerTest : public QObject {
    Q_OBJECT
private slots:
    void texte_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("erwartet");
        // Each message is built with datei "Rechnung.pdf", firma "Muster GmbH"
        // and grund "Kein Beleg.", so a text that uses the wrong argument fails.
        const QList<std::pair<const char *, QString>> tabelle = {
            {"D-1001", QStringLiteral("„Rechnung.pdf“ lässt sich nicht öffnen. Prüfe, ob sie in einem anderen Programm geöffnet ist. (D-1001)")},
            {"D-1002", QStringLiteral("„Rechnung.pdf“ ist hochgeladen, ließ sich aber nicht nach „Hochgeladen“ verschieben. (D-1002)")},
            {"D-1003", QStringLiteral("„Rechnung.pdf“ ist unvollständig oder beschädigt. Bitte neu speichern oder neu scannen. (D-1003)")},
            {"D-1004", QStringLiteral("Der Ordner „quib Belege“ ist nicht mehr da. Wähle ihn in den Einstellungen neu. (D-1004)")},
            {"D-1005", QStringLiteral("Auf dem Rechner ist kein Platz mehr für die Arbeitskopie. (D-1005)")},
            {"D-2001", QStringLiteral("„Rechnung.pdf“ ist kein PDF, Bild (JPG, PNG, HEIC) oder XML und wurde nicht hochgeladen. (D-2001)")},
            {"D-2002", QStringLiteral("„Rechnung.pdf“ ist größer als 20 MB und wurde nicht hochgeladen. (D-2002)")},
            {"D-2003", QStringLiteral("„Rechnung.pdf“ wurde nicht angenommen: Kein Beleg. (D-2003)")},
            {"D-3001", QStringLiteral("Keine Verbindung. quib lädt weiter hoch, sobald das Netz zurück ist. (D-3001)")},
            {"D-3002", QStringLiteral("quib ist gerade nicht erreichbar. Der nächste Versuch läuft von selbst. (D-3002)")},
            {"D-3003", QStringLiteral("Der Upload hat zu lange gedauert. Der nächste Versuch läuft von selbst. (D-3003)")},
            {"D-3004", QStringLiteral("quib bremst kurz. Es geht gleich von selbst weiter. (D-3004)")},
            {"D-4001", QStringLiteral("Dieser Rechner ist nicht mehr mit Muster GmbH verbunden. Verbinde ihn neu. (D-4001)")},
            {"D-4002", QStringLiteral("Kein Beleg. (D-4002)")},
            {"D-4003", QStringLiteral("Die Verbindung konnte nicht bestätigt werden. Starte sie noch einmal im Programm. (D-4003)")},
            {"D-4004", QStringLiteral("Der Code ist abgelaufen. Starte die Verbindung noch einmal. (D-4004)")},
            {"D-4005", QStringLiteral("Dieser Ordner gehört nicht zu Muster GmbH. Es wurde nichts hochgeladen. (D-4005)")},
            {"D-5001", QStringLiteral("Das Update wurde nicht installiert, weil die Prüfung fehlschlug. (D-5001)")},
        };
        // The code doubles as the row name, so a failing row reports e.g. D-2002 directly;
        // fromLatin1 turns the plain ASCII code into the QString column value.
        for (const auto &[code, text] : tabelle)
            QTest::newRow(code) << QString::fromLatin1(code) << text;
    }
    void texte()
    {
        QFETCH(QString, code);
        QFETCH(QString, erwartet);
        // Round trip: every code in the table must parse, and rawValue must give back the very
        // same string, so ausCode and rawValue have to agree for each entry.
        const std::optional<Fehlernummer> nummer = Fehlernummer::ausCode(code);
        QVERIFY(nummer);
        QCOMPARE(nummer->rawValue(), code);
        // Arguments go in the order file, company, reason; D-4002 shows only the reason, D-2003
        // puts it after a colon, and D-4001 and D-4005 use only the company.
        QCOMPARE(nummer->text(QStringLiteral("Rechnung.pdf"), QStringLiteral("Muster GmbH"), QStringLiteral("Kein Beleg.")),
                 erwartet);
        // still() must be true for D-3001 to D-3004 and false for the rest, judged here per row by
        // the "D-3" prefix.
        QCOMPARE(nummer->still(), code.startsWith(QLatin1String("D-3")));
    }

    void alleAchtzehnVerschieden()
    {
        // Eighteen distinct raw values prove no two cases share a code; adding a case means
        // raising this count and extending the texte table.
        QSet<QString> codes;
        for (const Fehlernummer nummer : Fehlernummer::alle()) {
            QCOMPARE(nummer.rawValue().size(), 6);
            codes.insert(nummer.rawValue());
        }
        QCOMPARE(codes.size(), 18);
        QCOMPARE(Fehlernummer::alle().front(), Fehlernummer(Fehlernummer::d1001));
        QCOMPARE(Fehlernummer::alle().back(), Fehlernummer(Fehlernummer::d5001));
    }

    void stilleNurBeiNetz()
    {
        // Silent cases are collected in alle() order, so the comparison also checks that alle()
        // lists d3001 to d3004 in that order and no other case as silent.
        QList<Fehlernummer::Fall> still;
        for (const Fehlernummer nummer : Fehlernummer::alle()) {
            if (nummer.still())
                still.append(nummer.fall());
        }
        const QList<Fehlernummer::Fall> erwartet = {Fehlernummer::d3001, Fehlernummer::d3002, Fehlernummer::d3003,
                                                    Fehlernummer::d3004};
        QCOMPARE(still, erwartet);
    }

    void ausCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("gibtEine");
        // ausCode is exact: lowercase, a leading space, an unknown number such as D-1006 and a
        // null string all yield nullopt.
        QTest::newRow("gültig") << QStringLiteral("D-4005") << true;
        QTest::newRow("klein geschrieben") << QStringLiteral("d-4005") << false;
        QTest::newRow("unbekannte Nummer") << QStringLiteral("D-1006") << false;
        QTest::newRow("mit Leerzeichen") << QStringLiteral(" D-4005") << false;
        QTest::newRow("leer") << QString() << false;
    }
    void ausCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, gibtEine);
        const std::optional<Fehlernummer> nummer = Fehlernummer::ausCode(code);
        QCOMPARE(nummer.has_value(), gibtEine);
        // Only the valid row carries a code, D-4005, so its case is checked as well.
        if (gibtEine)
            QCOMPARE(nummer->fall(), Fehlernummer::d4005);
    }

    void leererGrundEndetMitDoppelpunkt()
    {
        // With an empty reason, D-2003 keeps the colon and its space before the space that
        // precedes the code, e.g. "„a.pdf“ wurde nicht angenommen:  (D-2003)" with two spaces;
        // QVERIFY2 prints the full text if that ending is missing.
        const QString text = Fehlernummer(Fehlernummer::d2003).text(QStringLiteral("a.pdf"), {}, {});
        QVERIFY2(text.endsWith(QStringLiteral("angenommen:  (D-2003)")), qPrintable(text));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file rather than a
// header.
QTEST_GUILESS_MAIN(FehlernummerTest)
#include "FehlernummerTest.moc"
