/*
 * Checks that the alarm view reads its records when it is refreshed or its period changes, and not
 * on its own. initTestCase seeds one module and two records, and each view gets the shared
 * service. A fixed clock makes the periods independent of the day on which the test runs. The
 * first test follows the row count through a refresh, a change of period and a later insert; the
 * second uses a service without a connection to see the error.
 */
#include <QAbstractItemModelTester>
#include <QAction>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/gui/alarmview.h"
#include "../db/dbservice_testdb.h"

// The alarm view over a seeded ACTREC: the refresh action reads the chosen period again.
class TestAlarmView : public QObject
{
    Q_OBJECT

private:
    ServiceTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    // The seeded records lie at 09:00 on this day and on 2 December, so a short period and the
    // whole month give different counts.
    const QDateTime m_now{QDate(2026, 12, 16), QTime(10, 0)};

private slots:
    void initTestCase()
    {
        QVERIFY(m_db.open(QStringLiteral("tst_alarmview")));
        m_svc = std::make_unique<TCashDbserivce>();
        m_svc->setSqlConnection(m_db.db());
        // The records refer to module 900, and this row supplies the name "gw" that the module
        // column shows in place of the number.
        QVERIFY(m_db.exec(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE) values (900, 'gw', 'MT_TRTDB')")));
        QVERIFY(m_db.exec(QStringLiteral("insert into ACTREC (MAINID, MODULEID, ACTNAME, RECDATETIME) values (1, 900, 'a', ?)"),
                          {QDateTime(m_now.date(), QTime(9, 0))}));
        QVERIFY(m_db.exec(QStringLiteral("insert into ACTREC (MAINID, MODULEID, ACTNAME, RECDATETIME) values (2, 900, 'b', ?)"),
                          {QDateTime(QDate(2026, 12, 2), QTime(9, 0))}));
    }
    void cleanupTestCase()
    {
        // The service works on the connection of m_db, so it goes first.
        m_svc.reset();
        m_db.close();
    }

    void refreshShowsThePeriod()
    {
        TAlarmView view(m_svc.get());
        // Set before the first refresh, because the period's limits are worked out from this time.
        view.alarmRecords().setClock([this] { return m_now; });
        // Watches the model for the rest of the test and reports a wrong signal or index as a test
        // failure, even where no line below checks for it.
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(view.model()->rowCount(), 0); // nothing is read before the first refresh
        view.refreshAction()->trigger();
        // The period the view starts with holds the record of the 16th and leaves out the one of
        // the 2nd.
        QCOMPARE(view.model()->rowCount(), 1);
        QCOMPARE(view.model()->index(0, TAlarmRecModel::ColModule).data().toString(), QStringLiteral("gw"));
        QCOMPARE(view.model()->index(0, TAlarmRecModel::ColPoint).data().toString(), QStringLiteral("a"));

        // Changing the period is enough to read again: the count goes from 1 to 2 with no refresh
        // in between.
        view.setPeriod(TAlarmPeriod::ThisMonth);
        QCOMPARE(view.model()->rowCount(), 2);

        // A record written since is shown only after the next refresh.
        QVERIFY(m_db.exec(QStringLiteral("insert into ACTREC (MAINID, MODULEID, ACTNAME, RECDATETIME) values (3, 900, 'c', ?)"),
                          {QDateTime(m_now.date(), QTime(9, 30))}));
        QCOMPARE(view.model()->rowCount(), 2);
        view.refreshAction()->trigger();
        QCOMPARE(view.model()->rowCount(), 3);
        // The newest record comes first: 09:30 stands above 09:00, although it was inserted last.
        QCOMPARE(view.model()->index(0, TAlarmRecModel::ColPoint).data().toString(), QStringLiteral("c"));
        QVERIFY(view.lastError().isEmpty());
    }

    void failedRefreshKeepsRowsAndTellsWhy()
    {
        // The view accepts a service that has no connection; the failure shows up in lastError at
        // the refresh.
        TCashDbserivce closed; // no connection
        TAlarmView view(&closed);
        view.refreshAction()->trigger();
        QCOMPARE(view.model()->rowCount(), 0);
        QVERIFY(!view.lastError().isEmpty());
    }
};

QTEST_MAIN(TestAlarmView)
#include "tst_alarmview.moc"
