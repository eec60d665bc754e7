#include <QTest>

#include "core/db/alarmrecords.h"
#include "core/db/cashDbservice.h"
#include "dbservice_testdb.h"

// The alarm records of a period, read from the alarm view of a seeded ACTREC, with "now"
// fixed at Wednesday 2026-12-16 10:00.
class TestAlarmRecords : public QObject
{
    Q_OBJECT

private:
    ServiceTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    const QDateTime m_now{QDate(2026, 12, 16), QTime(10, 0)};

    bool addRecord(int id, int module, const QString &name, const QDateTime &when)
    {
        return m_db.exec(QStringLiteral("insert into ACTREC (MAINID, MODULEID, ACTNAME, FRM_TITLE, RECDATETIME) "
                                        "values (?, ?, ?, ?, ?)"),
                         {id, module, name, name + QStringLiteral(" title"), when});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_db.open(QStringLiteral("tst_alarmrecords")));
        m_svc = std::make_unique<TCashDbserivce>();
        m_svc->setSqlConnection(m_db.db());
        QVERIFY(m_db.exec(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, FULLTEXTSEARCH) "
                                         "values (900, 'gw', 'MT_TRTDB', 'R|A')")));
        const QDate d = m_now.date();
        QVERIFY(addRecord(1, 900, QStringLiteral("today"), QDateTime(d, QTime(8, 0))));
        QVERIFY(addRecord(2, 900, QStringLiteral("monday"), QDateTime(QDate(2026, 12, 14), QTime(0, 0))));
        QVERIFY(addRecord(3, 900, QStringLiteral("sunday before"), QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59))));
        QVERIFY(addRecord(4, 900, QStringLiteral("first of month"), QDateTime(QDate(2026, 12, 1), QTime(0, 0))));
        QVERIFY(addRecord(5, 900, QStringLiteral("last month"), QDateTime(QDate(2026, 11, 30), QTime(23, 59, 59))));
        QVERIFY(addRecord(6, 900, QStringLiteral("today late"), QDateTime(d, QTime(23, 59, 59))));
        QVERIFY(addRecord(7, 901, QStringLiteral("deleted module"), QDateTime(d, QTime(9, 0))));
    }
    void cleanupTestCase()
    {
        m_svc.reset();
        m_db.close();
    }

    void periodRange_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        const QDateTime wed(QDate(2026, 12, 16), QTime(10, 0));
        QTest::addRow("today") << int(TAlarmPeriod::Today) << wed << QDateTime(QDate(2026, 12, 16), QTime(0, 0))
                               << QDateTime(QDate(2026, 12, 17), QTime(0, 0));
        QTest::addRow("week from Monday") << int(TAlarmPeriod::ThisWeek) << wed
                                          << QDateTime(QDate(2026, 12, 14), QTime(0, 0))
                                          << QDateTime(QDate(2026, 12, 21), QTime(0, 0));
        QTest::addRow("week on a Sunday") << int(TAlarmPeriod::ThisWeek) << QDateTime(QDate(2026, 12, 20), QTime(23, 0))
                                          << QDateTime(QDate(2026, 12, 14), QTime(0, 0))
                                          << QDateTime(QDate(2026, 12, 21), QTime(0, 0));
        QTest::addRow("week across the year") << int(TAlarmPeriod::ThisWeek) << QDateTime(QDate(2027, 1, 1), QTime(1, 0))
                                              << QDateTime(QDate(2026, 12, 28), QTime(0, 0))
                                              << QDateTime(QDate(2027, 1, 4), QTime(0, 0));
        QTest::addRow("December") << int(TAlarmPeriod::ThisMonth) << wed << QDateTime(QDate(2026, 12, 1), QTime(0, 0))
                                  << QDateTime(QDate(2027, 1, 1), QTime(0, 0));
    }
    void periodRange()
    {
        QFETCH(int, period);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        const auto range = TAlarmRecords::periodRange(TAlarmPeriod(period), now);
        QCOMPARE(range.first, from);
        QCOMPARE(range.second, to);
    }

    void records_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QList<int>>("ids");
        QTest::addRow("today") << int(TAlarmPeriod::Today) << QList<int>{6, 1};
        QTest::addRow("this week") << int(TAlarmPeriod::ThisWeek) << QList<int>{6, 1, 2};
        QTest::addRow("this month") << int(TAlarmPeriod::ThisMonth) << QList<int>{6, 1, 2, 3, 4};
    }
    void records()
    {
        QFETCH(int, period);
        QFETCH(QList<int>, ids);
        TAlarmRecords reader(m_svc.get());
        reader.setClock([this] { return m_now; });
        QList<int> got;
        for (const TAlarmRecord &r : reader.records(TAlarmPeriod(period)))
            got.append(r.MAINID);
        QCOMPARE(got, ids);
    }

    void recordCarriesModuleColumns()
    {
        TAlarmRecords reader(m_svc.get());
        reader.setClock([this] { return m_now; });
        const auto rows = reader.records(TAlarmPeriod::Today);
        QVERIFY(!rows.empty());
        const TAlarmRecord &r = rows.back();
        QCOMPARE(r.MAINID, 1);
        QCOMPARE(r.MODNAME, QStringLiteral("gw"));
        QCOMPARE(r.FULLTEXTSEARCH, QStringLiteral("R|A"));
        QCOMPARE(r.FRM_TITLE, QStringLiteral("today title"));
        QCOMPARE(r.RECDATETIME, QDateTime(m_now.date(), QTime(8, 0)));
    }
};

QTEST_GUILESS_MAIN(TestAlarmRecords)
#include "tst_alarmrecords.moc"
