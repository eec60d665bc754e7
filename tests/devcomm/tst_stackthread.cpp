/*
 * Starts a StackThread with a given stack size, lets the new thread read its own stack size from
 * its pthread attributes, and compares that with the expected size after a join through the
 * thread's new owner.
 */
#include "devcomm/stackthread.h"

#include <climits>

#include <pthread.h>

#include <QTest>

class TestStackThread : public QObject
{
    Q_OBJECT

private slots:
    void runsOnTheStackAskedFor_data();
    void runsOnTheStackAskedFor();
};

namespace {

size_t defaultStackSize()
{
    pthread_attr_t attr;
    size_t size = 0;
    pthread_getattr_default_np(&attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

} // namespace

void TestStackThread::runsOnTheStackAskedFor_data()
{
    QTest::addColumn<size_t>("asked");
    QTest::addColumn<size_t>("expected");
    // Asking for 0 leaves the choice to the platform, so the expected value is measured at run
    // time.
    QTest::addRow("system default") << size_t(0) << defaultStackSize();
    QTest::addRow("small") << size_t(256 * 1024) << size_t(256 * 1024);
    // One byte is less than pthreads accept, so the request has to be raised to PTHREAD_STACK_MIN.
    QTest::addRow("below the minimum") << size_t(1) << size_t(PTHREAD_STACK_MIN);
}

void TestStackThread::runsOnTheStackAskedFor()
{
    QFETCH(size_t, asked);
    QFETCH(size_t, expected);
    size_t size = 0;
    StackThread thread([&size] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }, asked);
    // A moved thread is joined through its new owner.
    StackThread owner = std::move(thread);
    const bool movedAway = !thread.joinable() && owner.joinable();
    // The thread writes size through a reference, so the join must come before size is read or
    // goes out of scope.
    owner.join();
    QVERIFY(movedAway);
    QVERIFY(!owner.joinable());
    QCOMPARE(size, expected);
}

QTEST_APPLESS_MAIN(TestStackThread)
#include "tst_stackthread.moc"
