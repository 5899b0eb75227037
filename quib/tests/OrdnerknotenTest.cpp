/*
 * Table-driven tests of Ordnerknoten. baue turns a list of mirrored files into the folder tree,
 * monat names a month folder, and stand gives the status text from a node's selection and counts.
 * Each baue row writes its files as strings that dateien parses. baum and schreibe then flatten
 * the built tree into one line per node, so a whole tree compares as one QStringList and a
 * mismatch points at the node that differs.
 */
#include "Fenster/Ordnerknoten.h"

#include <QTest>

using namespace quib;

namespace {

// "pfad|groesse|L|G": L for a local file, G for a selected one ("-" else).
QList<Spiegler::Datei> dateien(const QStringList &angaben)
{
    // Each entry must have four fields separated by "|"; an empty entry has only one, which is why
    // baue removes empty entries first. A size that is not a number reads as 0.
    QList<Spiegler::Datei> liste;
    for (const QString &angabe : angaben) {
        const QStringList teile = angabe.split(u'|');
        liste.append({teile[0], teile[1].toLongLong(), teile[2] == u'L', teile[3] == u'G'});
    }
    return liste;
}

// One line per folder, depth first, two spaces per level:
// name|pfad|dateien|lokal|groesse|ohneGroesse|G or g|E or e|stand, and "+"
// at the end for a folder with sub-folders.
void schreibe(const Ordnerknoten &k, int tiefe, QStringList &zeilen)
{
    // Indents by depth and joins the node's fields with "|", including stand(), so each line
    // checks the status text as well. Children follow their parent in order, giving the
    // depth-first listing the tables expect.
    zeilen.append(QString(tiefe * 2, u' ')
                  + QStringList{k.name, k.pfad, QString::number(k.dateien), QString::number(k.lokal),
                                QString::number(k.groesse), QString::number(k.ohneGroesse),
                                k.gewaehlt ? QStringLiteral("G") : QStringLiteral("g"),
                                k.etwasGewaehlt ? QStringLiteral("E") : QStringLiteral("e"), k.stand()}
                        .join(u'|')
                  + (k.kinder ? QStringLiteral("+") : QString()));
    if (k.kinder)
        for (const Ordnerknoten &kind : *k.kinder)
            schreibe(kind, tiefe + 1, zeilen);
}

QStringList baum(const QList<Ordnerknoten> &wurzeln)
{
    QStringList zeilen;
    for (const Ordnerknoten &w : wurzeln)
        schreibe(w, 0, zeilen);
    return zeilen;
}

// An empty root shows zeros and still counts as selected, so its status is "Leer".
const QString rechnungenLeer = QStringLiteral("Rechnungen|Rechnungen|0|0|0|0|G|E|Leer");
const QString zuKlaerenLeer = QStringLiteral("Zu klären|Zu klären|0|0|0|0|G|E|Leer");
const QString belegeLeer = QStringLiteral("Belege|Belege|0|0|0|0|G|E|Leer");

} // namespace

// The folder tree of a company's mirrored filing: always the three roots,
// counts per folder from the files counted into it, year and month folders
// newest first, and the status text.
class OrdnerknotenTest : public QObject {
    Q_OBJECT

private slots:
    void baue_data()
    {
        QTest::addColumn<QStringList>("eingabe");
        QTest::addColumn<QStringList>("erwartet");

        // With no files the three roots still appear, in this order.
        QTest::newRow("keine Dateien") << QStringList{} << QStringList{belegeLeer, rechnungenLeer, zuKlaerenLeer};
        // "03" is shown as "März", each level counts the one file, and every folder with
        // sub-folders ends in "+".
        QTest::newRow("eine Datei") << QStringList{"Belege/2024/03/a.pdf|100|L|G"}
                                    << QStringList{"Belege|Belege|1|1|100|0|G|E|Aktuell+",
                                                   "  2024|Belege/2024|1|1|100|0|G|E|Aktuell+",
                                                   "    März|Belege/2024/03|1|1|100|0|G|E|Aktuell",
                                                   rechnungenLeer, zuKlaerenLeer};
        // A file directly in a root creates no year folder, so the root gets no "+".
        QTest::newRow("nur in der Wurzel")
            << QStringList{"Zu klären/b.pdf|5|L|G"}
            << QStringList{belegeLeer, rechnungenLeer, "Zu klären|Zu klären|1|1|5|0|G|E|Aktuell"};
        // b.pdf has size 0 and is not local, so it adds to dateien and ohneGroesse but not to
        // groesse or lokal. The status shows dateien minus lokal, 2 - 1 = 1.
        QTest::newRow("eine lädt noch")
            << QStringList{"Rechnungen/2025/01/a.pdf|10|L|G", "Rechnungen/2025/01/b.pdf|0|-|G"}
            << QStringList{belegeLeer, "Rechnungen|Rechnungen|2|1|10|1|G|E|Lädt, noch 1+",
                           "  2025|Rechnungen/2025|2|1|10|1|G|E|Lädt, noch 1+",
                           "    Januar|Rechnungen/2025/01|2|1|10|1|G|E|Lädt, noch 1", zuKlaerenLeer};
        // y.pdf is local but not selected and does not count in lokal; groesse still adds both
        // files, 1 + 1 = 2.
        QTest::newRow("nur in der Cloud")
            << QStringList{"Belege/x.pdf|1|-|-", "Belege/y.pdf|1|L|-"}
            << QStringList{"Belege|Belege|2|0|2|0|g|e|Nur in der Cloud", rechnungenLeer, zuKlaerenLeer};
        // Newest year first. The root has one selected and one unselected year, so gewaehlt is off
        // but etwasGewaehlt is on, giving "Teilweise".
        QTest::newRow("teilweise")
            << QStringList{"Belege/2023/01/a.pdf|1|L|G", "Belege/2024/01/b.pdf|1|-|-"}
            << QStringList{"Belege|Belege|2|1|2|0|g|E|Teilweise+",
                           "  2024|Belege/2024|1|0|1|0|g|e|Nur in der Cloud+",
                           "    Januar|Belege/2024/01|1|0|1|0|g|e|Nur in der Cloud",
                           "  2023|Belege/2023|1|1|1|0|G|E|Aktuell+",
                           "    Januar|Belege/2023/01|1|1|1|0|G|E|Aktuell", rechnungenLeer, zuKlaerenLeer};
        // A folder with sub-folders takes its selection from them, not from
        // the files counted into it directly; its counts stay its own.
        QTest::newRow("Wurzel mit abgewählter eigener Datei")
            << QStringList{"Belege/lose.pdf|1|-|-", "Belege/2024/05/a.pdf|1|L|G"}
            << QStringList{"Belege|Belege|2|1|2|0|G|E|Lädt, noch 1+", "  2024|Belege/2024|1|1|1|0|G|E|Aktuell+",
                           "    Mai|Belege/2024/05|1|1|1|0|G|E|Aktuell", rechnungenLeer, zuKlaerenLeer};
        // Months in a year run from December down, and "00" comes last as "Ohne Datum".
        QTest::newRow("Jahre und Monate geordnet")
            << QStringList{"Belege/2023/12/a|1|L|G", "Belege/2025/00/b|1|L|G", "Belege/2024/01/c|1|L|G",
                           "Belege/2025/01/d|1|L|G", "Belege/2025/12/e|1|L|G"}
            << QStringList{"Belege|Belege|5|5|5|0|G|E|Aktuell+",
                           "  2025|Belege/2025|3|3|3|0|G|E|Aktuell+",
                           "    Dezember|Belege/2025/12|1|1|1|0|G|E|Aktuell",
                           "    Januar|Belege/2025/01|1|1|1|0|G|E|Aktuell",
                           "    Ohne Datum|Belege/2025/00|1|1|1|0|G|E|Aktuell",
                           "  2024|Belege/2024|1|1|1|0|G|E|Aktuell+",
                           "    Januar|Belege/2024/01|1|1|1|0|G|E|Aktuell",
                           "  2023|Belege/2023|1|1|1|0|G|E|Aktuell+",
                           "    Dezember|Belege/2023/12|1|1|1|0|G|E|Aktuell", rechnungenLeer, zuKlaerenLeer};
        // "3" and "03" are two folders of the same month; by path, "3" first.
        QTest::newRow("zweimal März") << QStringList{"Belege/2024/03/a|1|L|G", "Belege/2024/3/b|1|L|G"}
                                      << QStringList{"Belege|Belege|2|2|2|0|G|E|Aktuell+",
                                                     "  2024|Belege/2024|2|2|2|0|G|E|Aktuell+",
                                                     "    März|Belege/2024/3|1|1|1|0|G|E|Aktuell",
                                                     "    März|Belege/2024/03|1|1|1|0|G|E|Aktuell",
                                                     rechnungenLeer, zuKlaerenLeer};
        // Files outside Belege, Rechnungen and "Zu klären" are dropped, "Upload" included.
        QTest::newRow("fremde Wurzel") << QStringList{"Fremd/2024/01/x.pdf|9|L|G", "Upload/y.pdf|1|-|-"}
                                       << QStringList{belegeLeer, rechnungenLeer, zuKlaerenLeer};
        // Leading and doubled slashes are skipped, so the first path lands in Belege/2024/03.
        // "///" and the null path that baue appends have no components and add nothing.
        QTest::newRow("leere Bestandteile")
            << QStringList{"/Belege//2024/03//a.pdf|7|L|G", "", "///|3|L|G"}
            << QStringList{"Belege|Belege|1|1|7|0|G|E|Aktuell+", "  2024|Belege/2024|1|1|7|0|G|E|Aktuell+",
                           "    März|Belege/2024/03|1|1|7|0|G|E|Aktuell", rechnungenLeer, zuKlaerenLeer};
        // Two or three components count at the root only; the root's counts
        // are its own, not the sum of its sub-folders.
        QTest::newRow("Zählung nicht aus den Kindern")
            << QStringList{"Belege/a.pdf|0|-|G", "Belege/2024/b.pdf|0|L|G", "Belege/2024/07/c.pdf|50|L|G"}
            << QStringList{"Belege|Belege|3|2|50|2|G|E|Lädt, noch 1+", "  2024|Belege/2024|1|1|50|0|G|E|Aktuell+",
                           "    Juli|Belege/2024/07|1|1|50|0|G|E|Aktuell", rechnungenLeer, zuKlaerenLeer};
        // The decomposed and the composed spelling fall into the same root, shown composed. The
        // sizes add up to 4 + 4 = 8, and only x.pdf is local.
        QTest::newRow("zerlegtes ä in der Wurzel")
            << QStringList{QStringLiteral("Zu kla\u0308ren/x.pdf|4|L|G"), QStringLiteral("Zu kl\u00e4ren/y.pdf|4|-|G")}
            << QStringList{belegeLeer, rechnungenLeer, "Zu klären|Zu klären|2|1|8|0|G|E|Lädt, noch 1"};
        // Code points of the composed form: "ä" (U+00E4) after "b", and a
        // character beyond U+FFFF after U+FF21.
        QTest::newRow("Ordnung nach Codepunkten")
            << QStringList{QStringLiteral("Belege/a/1/x|1|L|G"), QStringLiteral("Belege/a\u0308/1/x|1|L|G"),
                           QStringLiteral("Belege/b/1/x|1|L|G"), QStringLiteral("Belege/\uFF21/1/x|1|L|G"),
                           QStringLiteral("Belege/\U0001F600/1/x|1|L|G"), QStringLiteral("Belege/\u00e4/1/y|1|L|G")}
            << QStringList{"Belege|Belege|6|6|6|0|G|E|Aktuell+",
                           QStringLiteral("  \U0001F600|Belege/\U0001F600|1|1|1|0|G|E|Aktuell+"),
                           QStringLiteral("    Januar|Belege/\U0001F600/1|1|1|1|0|G|E|Aktuell"),
                           QStringLiteral("  \uFF21|Belege/\uFF21|1|1|1|0|G|E|Aktuell+"),
                           QStringLiteral("    Januar|Belege/\uFF21/1|1|1|1|0|G|E|Aktuell"),
                           QStringLiteral("  a\u0308|Belege/a\u0308|2|2|2|0|G|E|Aktuell+"),
                           QStringLiteral("    Januar|Belege/a\u0308/1|2|2|2|0|G|E|Aktuell"),
                           "  b|Belege/b|1|1|1|0|G|E|Aktuell+", "    Januar|Belege/b/1|1|1|1|0|G|E|Aktuell",
                           "  a|Belege/a|1|1|1|0|G|E|Aktuell+", "    Januar|Belege/a/1|1|1|1|0|G|E|Aktuell",
                           rechnungenLeer, zuKlaerenLeer};
    }

    void baue()
    {
        QFETCH(QStringList, eingabe);
        QFETCH(QStringList, erwartet);
        // Qt compares null and empty strings as equal, so this also drops the table's "" entry,
        // which dateien could not split into four fields.
        eingabe.removeAll(QString()); // an empty path, as the table writes it
        QList<Spiegler::Datei> liste = dateien(eingabe);
        // The table's string format cannot express a file with no path, so this row gets one
        // appended directly.
        if (QTest::currentDataTag() == QLatin1String("leere Bestandteile"))
            liste.append({QString(), 1, true, true});
        // In "Ordnung nach Codepunkten" the emoji comes first even though its UTF-16 units begin
        // below U+FF21, so siblings are ordered by whole code point, highest first.
        QCOMPARE(baum(Ordnerknoten::baue(liste)), erwartet);
    }

    void monat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("erwartet");
        const QStringList namen{"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
        for (int i = 1; i <= 12; ++i) {
            // Both "3" and "03" give the month name.
            QTest::addRow("%d", i) << QString::number(i) << namen[i - 1];
            QTest::addRow("0%d", i) << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) << namen[i - 1];
        }
        // A leading plus and extra leading zeros still read as a month: "+03" gives März, "00012"
        // Dezember.
        QTest::newRow("Plus") << "+3" << "März";
        QTest::newRow("Plus mit Null") << "+03" << "März";
        QTest::newRow("viele Nullen") << "00012" << "Dezember";
        // Everything else comes back unchanged: a minus sign, 0 or a value over 12, spaces,
        // non-ASCII digits, fractions, and numbers too long for an integer, even one ending in 3.
        QTest::newRow("Minus") << "-3" << "-3";
        QTest::newRow("null") << "0" << "0";
        // Only exactly "00" means no date; "0", "000" and "+00" do not.
        QTest::newRow("null null") << "00" << "Ohne Datum";
        QTest::newRow("drei Nullen") << "000" << "000";
        QTest::newRow("Plus null null") << "+00" << "+00";
        QTest::newRow("13") << "13" << "13";
        QTest::newRow("Quartal") << "Q1" << "Q1";
        QTest::newRow("Leerzeichen vorn") << " 3" << " 3";
        QTest::newRow("Leerzeichen hinten") << "3 " << "3 ";
        QTest::newRow("leer") << "" << "";
        QTest::newRow("nur Vorzeichen") << "+" << "+";
        QTest::newRow("riesig") << "99999999999999999999" << "99999999999999999999";
        QTest::newRow("riesig mit 3 am Ende") << "100000000000000000003" << "100000000000000000003";
        QTest::newRow("arabische Ziffer") << QStringLiteral("\u0663") << QStringLiteral("\u0663");
        QTest::newRow("Bruch") << "3.0" << "3.0";
    }

    void monat()
    {
        QFETCH(QString, name);
        QFETCH(QString, erwartet);
        QCOMPARE(Ordnerknoten::monat(name), erwartet);
    }

    void stand_data()
    {
        QTest::addColumn<bool>("gewaehlt");
        QTest::addColumn<bool>("etwas");
        QTest::addColumn<qint64>("dateien");
        QTest::addColumn<qint64>("lokal");
        QTest::addColumn<QString>("erwartet");
        // Selection decides before the counts. Unselected gives "Teilweise" when etwas is set,
        // even with no files, and "Nur in der Cloud" otherwise. Selected with no files gives
        // "Leer". Otherwise lokal at least equal to dateien gives "Aktuell", and a shortfall shows
        // dateien minus lokal, 1000 - 1 = 999.
        QTest::newRow("teilweise vor leer") << false << true << qint64(0) << qint64(0) << "Teilweise";
        QTest::newRow("nur Cloud") << false << false << qint64(3) << qint64(3) << "Nur in der Cloud";
        QTest::newRow("leer") << true << false << qint64(0) << qint64(0) << "Leer";
        QTest::newRow("aktuell") << true << true << qint64(4) << qint64(4) << "Aktuell";
        QTest::newRow("mehr lokal als Dateien") << true << true << qint64(4) << qint64(5) << "Aktuell";
        QTest::newRow("lädt") << true << true << qint64(1000) << qint64(1) << "Lädt, noch 999";
    }

    void stand()
    {
        QFETCH(bool, gewaehlt);
        QFETCH(bool, etwas);
        QFETCH(qint64, dateien);
        QFETCH(qint64, lokal);
        QFETCH(QString, erwartet);
        // Only these four fields are set; the rest keep the defaults of a plain Ordnerknoten.
        Ordnerknoten k;
        k.gewaehlt = gewaehlt;
        k.etwasGewaehlt = etwas;
        k.dateien = dateien;
        k.lokal = lokal;
        QCOMPARE(k.stand(), erwartet);
    }
};

QTEST_GUILESS_MAIN(OrdnerknotenTest)
#include "OrdnerknotenTest.moc"
