#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QTest>

#include "devcomm/serverreaper.h"

#include "tests/fixtures/testgate.h"

namespace {

// Records the thread that let it go.
struct Held
{
    std::thread::id *freedOn;
    ~Held() { *freedOn = std::this_thread::get_id(); }
};


} // namespace

// The reaper runs what a stop left to do on threads of its own, tells what is pending by tag,
// and frees what a job holds on that thread, not the caller's.
class TestServerReaper : public QObject
{
    Q_OBJECT

private slots:
    void jobsEndOffTheCallersThread();
};

void TestServerReaper::jobsEndOffTheCallersThread()
{
    // Declared so that every exit opens the gate before the reaper waits for its jobs.
    TestGate gate;
    std::thread::id ranOn, freedOn;
    ServerReaper reaper;
    struct Opener
    {
        TestGate &gate;
        ~Opener() { gate.release(); }
    } opener{gate};
    auto held = std::make_shared<Held>(&freedOn);
    reaper.adopt(QStringLiteral("sqlgw1"), [&gate, &ranOn, held]() mutable {
        ranOn = std::this_thread::get_id();
        gate.wait();
    });
    held.reset();
    reaper.adopt(QStringLiteral("sqlgw2"), [&gate] { gate.wait(); });
    QCOMPARE(reaper.pending(QStringLiteral("sqlgw1")), 1);
    QCOMPARE(reaper.pending(QStringLiteral("sqlgw3")), 0);
    QCOMPARE(reaper.pending(), 2);
    QVERIFY(!reaper.waitIdle(0));
    gate.release();
    QVERIFY(reaper.waitIdle(30000));
    QCOMPARE(reaper.pending(), 0);
    QVERIFY(ranOn != std::thread::id() && ranOn != std::this_thread::get_id());
    QCOMPARE(freedOn, ranOn);
}

QTEST_APPLESS_MAIN(TestServerReaper)
#include "tst_serverreaper.moc"
