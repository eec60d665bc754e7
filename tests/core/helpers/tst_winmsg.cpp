/*
 * Follows a window message from postWindowMessage through Qt's event queue to a Receiver, which
 * unpacks it and notes the thread it arrived on. QTRY_COMPARE runs the event loop until the
 * expected number has arrived, which needs the QCoreApplication that QTEST_GUILESS_MAIN creates.
 */
#include <mutex>
#include <thread>
#include <vector>

#include <QTest>
#include <QThread>

#include "core/helpers/winmsg.h"

namespace {

// Holds copies of the values, because Qt deletes a posted event once it is delivered.
struct Received {
    int msg;
    qintptr wParam;
    qintptr lParam;
    QThread *thread;
};

class Receiver final : public QObject
{
public:
    // Needs no lock: it is filled and read on the receiver's own thread only.
    std::vector<Received> got;

protected:
    bool event(QEvent *e) override
    {
        // Must come before the cast below, which is valid for this event type only; other events
        // keep their QObject handling.
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        const auto *m = static_cast<WindowMessageEvent *>(e);
        got.push_back({m->msg(), m->wParam(), m->lParam(), QThread::currentThread()});
        return true;
    }
};

} // namespace

class TestWinMsg : public QObject
{
    Q_OBJECT

private slots:
    void eventTypeIsRegisteredOnce();
    void postFromSameThread();
    void postFromWorkerThreads();
    void nullTargetIsRefused();
    void pendingMessagesDieWithTarget();
};

void TestWinMsg::eventTypeIsRegisteredOnce()
{
    const QEvent::Type t = WindowMessageEvent::eventType();
    QVERIFY(t >= QEvent::User && t <= QEvent::MaxUser);
    QCOMPARE(WindowMessageEvent::eventType(), t);
    // 1 << 40 does not fit in 32 bits, so the event has to carry the full width.
    const WindowMessageEvent e(WM_MODSTATE_RT, -1, qintptr(1) << 40);
    QCOMPARE(e.type(), t);
    QCOMPARE(e.msg(), 0x0465);
    QCOMPARE(e.wParam(), qintptr(-1));
    QCOMPARE(e.lParam(), qintptr(1) << 40);
}

void TestWinMsg::postFromSameThread()
{
    Receiver r;
    QVERIFY(postWindowMessage(&r, WM_MODSTATE_EVENT, 7, 8));
    QVERIFY(r.got.empty()); // queued, not delivered on the spot
    QTRY_COMPARE(r.got.size(), size_t(1));
    QCOMPARE(r.got[0].msg, WM_MODSTATE_EVENT);
    QCOMPARE(r.got[0].wParam, qintptr(7));
    QCOMPARE(r.got[0].lParam, qintptr(8));
}

void TestWinMsg::postFromWorkerThreads()
{
    // Workers post; the receiver sees every message on its own thread, each worker's in order.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    Receiver r;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&r, t] {
            for (int i = 0; i < kPerThread; ++i)
                postWindowMessage(&r, 0x0756, t, i);
        });
    for (auto &w : workers)
        w.join();
    QTRY_COMPARE(r.got.size(), size_t(kThreads * kPerThread));
    // The next lParam due from each worker. Workers may interleave, but a lost, repeated or
    // swapped message breaks its own worker's count.
    std::vector<qintptr> next(kThreads, 0);
    for (const Received &m : r.got) {
        QCOMPARE(m.msg, 0x0756);
        QCOMPARE(m.thread, QThread::currentThread());
        QVERIFY(m.wParam >= 0 && m.wParam < kThreads);
        QCOMPARE(m.lParam, next[m.wParam]++);
    }
}

void TestWinMsg::nullTargetIsRefused()
{
    QVERIFY(!postWindowMessage(nullptr, WM_MODMSG_MAINFRM, 0, 0));
}

void TestWinMsg::pendingMessagesDieWithTarget()
{
    // A window that closes with messages still queued must not receive (or crash on) them.
    auto r = std::make_unique<Receiver>();
    std::thread worker([p = r.get()] {
        for (int i = 0; i < 50; ++i)
            postWindowMessage(p, WM_MODMSG_MAINFRM, i, 0);
    });
    // All posts must be finished before the target is destroyed.
    worker.join();
    r.reset();
    Receiver other;
    // Queued after the fifty messages, so its arrival shows that the loop got past them.
    postWindowMessage(&other, WM_MODMSG_SPARE, 0, 0);
    QTRY_COMPARE(other.got.size(), size_t(1));
}

QTEST_GUILESS_MAIN(TestWinMsg)
#include "tst_winmsg.moc"
