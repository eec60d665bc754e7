#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "core/helpers/winmsg.h"
#include "core/helpers/winmsgbatch.h"

namespace {

struct Delivered {
    QObject *window;
    int msg;
    qintptr wParam;
    qintptr lParam;
    QThread *thread;
};

// Windows that write what they receive into one shared log, so the order across windows shows.
class Window final : public QObject
{
public:
    explicit Window(std::vector<Delivered> &log)
        : m_log(log)
    {
    }
    // Called with each message after it is logged (a handler that opens a modal loop, say).
    std::function<void(int msg)> onMessage;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        const auto *m = static_cast<WindowMessageEvent *>(e);
        m_log.push_back({this, m->msg(), m->wParam(), m->lParam(), QThread::currentThread()});
        if (onMessage)
            onMessage(m->msg());
        return true;
    }

private:
    std::vector<Delivered> &m_log;
};

// Joins its workers on every way out of a test.
struct Workers {
    std::vector<std::thread> threads;
    ~Workers() { join(); }
    void join()
    {
        for (auto &t : threads)
            if (t.joinable())
                t.join();
    }
};

} // namespace

class TestWinMsgBatch : public QObject
{
    Q_OBJECT

private slots:
    void everyWorkersMessagesInOrderAcrossWindows();
    void windowGoneWithMessagesQueued();
    void nestedLoopKeepsTheOrder();
};

void TestWinMsgBatch::everyWorkersMessagesInOrderAcrossWindows()
{
    // Workers alternate between two windows and flush at odd points; every message arrives on
    // the windows' thread, and each worker's messages in the order it added them.
    constexpr int kWorkers = 8;
    constexpr int kPerWorker = 300;
    std::vector<Delivered> log;
    Window a(log), b(log);
    std::vector<std::unique_ptr<WindowMessageBatch>> batches;
    for (int w = 0; w < kWorkers; ++w) {
        batches.push_back(std::make_unique<WindowMessageBatch>());
        batches.back()->attach(&a);
        batches.back()->attach(&b);
    }
    {
        Workers workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.threads.emplace_back([&, w] {
                WindowMessageBatch &batch = *batches[size_t(w)];
                for (int i = 0; i < kPerWorker; ++i) {
                    batch.add(i % 3 == 0 ? &b : &a, 0x0756, w, i);
                    if (i % (w + 2) == 0)
                        batch.flush();
                }
                batch.flush();
            });
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), size_t(kWorkers * kPerWorker), 20000);
    std::vector<qintptr> next(kWorkers, 0);
    for (const Delivered &m : log) {
        QCOMPARE(m.thread, QThread::currentThread());
        QVERIFY(m.wParam >= 0 && m.wParam < kWorkers);
        QCOMPARE(m.lParam, next[size_t(m.wParam)]++);
        QCOMPARE(m.window, m.lParam % 3 == 0 ? static_cast<QObject *>(&b) : static_cast<QObject *>(&a));
    }
}

void TestWinMsgBatch::windowGoneWithMessagesQueued()
{
    // A window that closes with messages queued gets none of them; the other window still gets
    // its own, and a window made afterwards (perhaps at the same address) starts clean.
    std::vector<Delivered> log;
    auto gone = std::make_unique<Window>(log);
    Window stays(log);
    WindowMessageBatch batch;
    batch.attach(gone.get());
    batch.attach(&stays);
    {
        Workers workers;
        workers.threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                batch.add(gone.get(), 1, i, 0);
                batch.add(&stays, 2, i, 0);
            }
            batch.flush();
        });
    }
    gone.reset();
    QTRY_COMPARE(log.size(), size_t(20));
    for (const Delivered &m : log)
        QCOMPARE(m.msg, 2);

    log.clear();
    Window later(log);
    WindowMessageBatch next;
    next.attach(&later);
    {
        Workers workers;
        workers.threads.emplace_back([&] {
            next.add(&later, 3, 0, 0);
            next.flush();
        });
    }
    QTRY_COMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].window, static_cast<QObject *>(&later));
}

void TestWinMsgBatch::nestedLoopKeepsTheOrder()
{
    // The first message's handler runs an event loop of its own (a modal dialog) until the
    // worker's second flush has arrived; that flush's message still comes after the first flush's.
    std::vector<Delivered> log;
    Window w(log);
    WindowMessageBatch batch;
    batch.attach(&w);
    Workers workers;
    std::atomic_bool flushed{false};
    bool nested = false;
    w.onMessage = [&](int msg) {
        if (msg != 1 || nested)
            return;
        nested = true;
        workers.threads.emplace_back([&] {
            batch.add(&w, 3, 0, 0);
            batch.flush();
            flushed = true;
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!flushed)
                return;
            poll.stop();
            // The second flush's wake is queued already; the quit comes after it.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        poll.start(1);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    batch.add(&w, 1, 0, 0);
    batch.add(&w, 2, 0, 0);
    batch.flush();
    QTRY_COMPARE(log.size(), size_t(3));
    QCOMPARE(log[0].msg, 1);
    QCOMPARE(log[1].msg, 2);
    QCOMPARE(log[2].msg, 3);
}

QTEST_GUILESS_MAIN(TestWinMsgBatch)
#include "tst_winmsgbatch.moc"
