/*
 * Checks how LaufwerkFehler turns failures into errno values. Each Art keeps its numeric code and
 * maps to a fixed errno, both directly and when rethrown from an exception_ptr. A
 * std::system_error in the generic or system category keeps its value; other categories,
 * DekodierFehler and ApiFehler become EIO; an empty exception_ptr yields 0. A keinElement error
 * also carries its id, compares by it and names its code in what().
 */
#include "LaufwerkFehler.h"

#include "DekodierFehler.h"
#include "upload/ApiFehler.h"

#include <QtTest/QtTest>

#include <cerrno>
#include <system_error>

using namespace quib;

class LaufwerkFehlerTest : public QObject {
    Q_OBJECT

private slots:
    void fehlernummern_data()
    {
        QTest::addColumn<int>("art");
        QTest::addColumn<int>("errno_");
        QTest::newRow("nicht angemeldet") << -1000 << EACCES;
        QTest::newRow("nicht erreichbar") << -1004 << EIO;
        QTest::newRow("kein Element") << -1005 << ENOENT;
        QTest::newRow("nicht unterstützt") << 3328 << EPERM;
    }
    void fehlernummern()
    {
        QFETCH(int, art);
        QFETCH(int, errno_);
        // The Art is cast from the row's raw int, so each enum value must equal the number in its
        // row.
        const LaufwerkFehler fehler(static_cast<LaufwerkFehler::Art>(art));
        QCOMPARE(fehler.code(), art);
        QCOMPARE(fehler.fehlernummer(), errno_);
        QCOMPARE(LaufwerkFehler::fehlernummer(std::make_exception_ptr(fehler)), errno_);
    }

    void andereFehler()
    {
        QCOMPARE(LaufwerkFehler::fehlernummer(std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category()))),
                 ENOSPC);
        QCOMPARE(LaufwerkFehler::fehlernummer(std::make_exception_ptr(std::system_error(EDQUOT, std::system_category()))),
                 EDQUOT);
        // A system_error from any other category falls back to EIO, even though its value is
        // nonzero.
        QCOMPARE(LaufwerkFehler::fehlernummer(std::make_exception_ptr(
                     std::system_error(std::make_error_code(std::future_errc::broken_promise)))),
                 EIO);
        QCOMPARE(LaufwerkFehler::fehlernummer(std::make_exception_ptr(DekodierFehler("kaputt"))), EIO);
        QCOMPARE(LaufwerkFehler::fehlernummer(std::make_exception_ptr(ApiFehler(401, QStringLiteral("x")))), EIO);
        QCOMPARE(LaufwerkFehler::fehlernummer(std::exception_ptr()), 0);
    }

    void kennungNurFuerFehlendeElemente()
    {
        const LaufwerkFehler fehlt(LaufwerkFehler::Art::keinElement, QStringLiteral("beleg:9"));
        QCOMPARE(fehlt.kennung(), std::optional<QString>(QStringLiteral("beleg:9")));
        QVERIFY(fehlt == LaufwerkFehler(LaufwerkFehler::Art::keinElement, QStringLiteral("beleg:9")));
        QVERIFY(!(fehlt == LaufwerkFehler(LaufwerkFehler::Art::keinElement, QStringLiteral("beleg:8"))));
        QVERIFY(QByteArray(fehlt.what()).contains("-1005"));
    }
};

QTEST_GUILESS_MAIN(LaufwerkFehlerTest)
#include "LaufwerkFehlerTest.moc"
