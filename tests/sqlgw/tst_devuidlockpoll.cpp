#include <thread>
#include <vector>

#include <QTest>

#include "sqlgw/devuidlockpoll.h"

class TestDevUIDLockpoll : public QObject
{
    Q_OBJECT

private slots:
    void sessionsOfOneDeviceShareALock()
    {
        TDevUIDLockpoll pool;
        TDevUIDLockpoll::LockPtr a, b, other, found;
        QCOMPARE(pool.AddULtolist(QStringLiteral("00aa11bb22cc33dd"), 9600, a), 1);
        QCOMPARE(pool.AddULtolist(QStringLiteral("00aa11bb22cc33dd"), 9600, b), 1);
        pool.AddULtolist(QStringLiteral("00aa11bb22cc33dd"), 9601, other);
        QCOMPARE(a, b);
        QVERIFY(a != other);
        QCOMPARE(pool.FindUIDatlist(QStringLiteral("00aa11bb22cc33dd"), 9600, found), 1);
        QCOMPARE(found, a);
        QCOMPARE(pool.useCount(QStringLiteral("00aa11bb22cc33dd"), 9600), 2);

        // The first session to end keeps the lock for the one still running.
        QCOMPARE(pool.DelUiDfromlist(QStringLiteral("00aa11bb22cc33dd"), 9600), 1);
        TDevUIDLockpoll::LockPtr again;
        pool.AddULtolist(QStringLiteral("00aa11bb22cc33dd"), 9600, again);
        QCOMPARE(again, b);
        QCOMPARE(pool.DelUiDfromlist(QStringLiteral("00aa11bb22cc33dd"), 9600), 1);
        QCOMPARE(pool.DelUiDfromlist(QStringLiteral("00aa11bb22cc33dd"), 9600), 0);
        QCOMPARE(pool.FindUIDatlist(QStringLiteral("00aa11bb22cc33dd"), 9600, found), -1);
        QCOMPARE(pool.DelUiDfromlist(QStringLiteral("00aa11bb22cc33dd"), 9600), -1);
        QCOMPARE(pool.count(), 1);
    }

    void caseOfTheUid()
    {
        TDevUIDLockpoll pool;
        TDevUIDLockpoll::LockPtr lock, found;
        pool.AddULtolist(QStringLiteral("abcdef0123456789"), 1, lock);
        QCOMPARE(pool.FindUIDatlist(QStringLiteral("ABCDEF0123456789"), 1, found), -1);
        QCOMPARE(pool.DelUiDfromlist(QStringLiteral("ABCDEF0123456789"), 1), 0);
        QCOMPARE(pool.count(), 0);
    }

    void clearedLockStaysValidForItsHolder()
    {
        TDevUIDLockpoll pool;
        TDevUIDLockpoll::LockPtr lock;
        pool.AddULtolist(QStringLiteral("abcdef0123456789"), 1, lock);
        pool.ClearULList();
        QCOMPARE(pool.count(), 0);
        std::lock_guard g(*lock);
        QCOMPARE(lock.use_count(), 1);
    }

    void concurrentSessionsLeaveNothing()
    {
        TDevUIDLockpoll pool;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&pool, t] {
                const QString uid = QStringLiteral("%1").arg(t % 3, 16, 10, QLatin1Char('0'));
                for (int i = 0; i < 500; ++i) {
                    TDevUIDLockpoll::LockPtr lock;
                    pool.AddULtolist(uid, 7, lock);
                    { std::lock_guard g(*lock); }
                    pool.DelUiDfromlist(uid, 7);
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(pool.count(), 0);
    }
};

QTEST_APPLESS_MAIN(TestDevUIDLockpoll)
#include "tst_devuidlockpoll.moc"
