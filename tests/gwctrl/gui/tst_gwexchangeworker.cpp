#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "devcomm/tcpclient.h"
#include "gwctrl/gui/gwexchangeworker.h"
#include "tests/devcomm/testpeer.h"

namespace {

// A descriptor closed on every way out of a test.
struct Fd
{
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// What a work saw, shared with the test beyond the worker's life.
struct Seen
{
    std::atomic_bool connected{false};
    std::atomic_bool ended{false};
    std::atomic<SockError> readError{SockError::None};
    std::promise<void> reached;  // set when the work has connected or is about to return
};

constexpr int kWaitMs = 30000;

} // namespace

// The exchange worker of the valve-gateway windows against a raw loopback listener that never
// answers unless the test says so.
class TestGwExchangeWorker : public QObject
{
    Q_OBJECT

private slots:
    void destroyingDropsTheOutcome_data();
    void destroyingDropsTheOutcome();
    void secondStartWhileBusyIsRefused();
};

void TestGwExchangeWorker::destroyingDropsTheOutcome_data()
{
    QTest::addColumn<bool>("silent"); // the work waits on a peer that never answers, else it returns at once
    QTest::addRow("blocked on a silent peer") << true;
    QTest::addRow("outcome not yet delivered") << false;
}

// Whether the work is blocked in a read or has already handed its outcome over, destroying the
// worker cancels and joins it, and the outcome never runs.
void TestGwExchangeWorker::destroyingDropsTheOutcome()
{
    QFETCH(bool, silent);
    const Fd listener(testpeer::tcpSocket(1));
    const quint16 port = testpeer::portOf(listener.fd);
    auto seen = std::make_shared<Seen>();
    bool ran = false;
    auto worker = std::make_unique<GwExchangeWorker>();
    QVERIFY(worker->start([seen, silent, port, &ran](TcpClient &client) -> std::function<void()> {
        if (silent && client.connect(QStringLiteral("127.0.0.1"), port, kWaitMs)) {
            seen->connected = true;
            seen->reached.set_value();
            // Far longer than the test waits: only the cancel can end it in time.
            seen->readError = client.readExactly(1, 4 * kWaitMs).error;
        } else if (!silent) {
            seen->reached.set_value();
        }
        seen->ended = true;
        return [&ran] { ran = true; };
    }));
    // Blocks this thread without turning the event loop, so the outcome stays undelivered.
    QCOMPARE(seen->reached.get_future().wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    worker.reset();
    QVERIFY(seen->ended);
    if (silent) {
        QVERIFY(seen->connected);
        QCOMPARE(seen->readError.load(), SockError::Cancelled);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

// While one exchange runs a second start is refused and its work never runs; the outcome comes on
// the owner's thread after busy has gone, and then a start is taken again.
void TestGwExchangeWorker::secondStartWhileBusyIsRefused()
{
    const Fd listener(testpeer::tcpSocket(1));
    const quint16 port = testpeer::portOf(listener.fd);
    GwExchangeWorker worker;
    QSignalSpy busy(&worker, &GwExchangeWorker::busyChanged);
    QByteArray got;
    bool busyWhenDone = true;
    qsizetype signalsWhenDone = -1;
    QThread *doneThread = nullptr;
    QVERIFY(worker.start([&, port](TcpClient &client) -> std::function<void()> {
        QByteArray data;
        if (client.connect(QStringLiteral("127.0.0.1"), port, kWaitMs))
            data = client.readExactly(1, kWaitMs).data;
        return [&, data] {
            got = data;
            busyWhenDone = worker.busy();
            signalsWhenDone = busy.size();
            doneThread = QThread::currentThread();
        };
    }));
    QVERIFY(worker.busy());
    QCOMPARE(busy.size(), 1);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    std::atomic_bool secondRan{false};
    QVERIFY(!worker.start([&secondRan](TcpClient &) -> std::function<void()> {
        secondRan = true;
        return {};
    }));
    QCOMPARE(busy.size(), 1);

    const Fd peer(testpeer::acceptOne(listener.fd, kWaitMs));
    QVERIFY(peer.fd >= 0);
    QVERIFY(testpeer::sendAll(peer.fd, QByteArrayLiteral("x")));
    QTRY_COMPARE_WITH_TIMEOUT(got, QByteArrayLiteral("x"), kWaitMs);
    QVERIFY(!busyWhenDone);
    QCOMPARE(signalsWhenDone, 2);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QCOMPARE(doneThread, QThread::currentThread());
    QVERIFY(!secondRan);

    // Free again; an empty outcome is allowed.
    QVERIFY(worker.start([](TcpClient &) -> std::function<void()> { return {}; }));
    QTRY_VERIFY_WITH_TIMEOUT(!worker.busy(), kWaitMs);
    QCOMPARE(busy.size(), 4);
    QVERIFY(!secondRan);
}

QTEST_GUILESS_MAIN(TestGwExchangeWorker)
#include "tst_gwexchangeworker.moc"
