#pragma once

#include <utility>
#include <vector>

#include <QtGlobal>

class QObject;

// The window messages of one worker thread, handed over in batches. The worker adds messages as
// it goes and flushes them where the windows should see its progress (before it waits on the
// network, at its end). A flush appends them to a queue that the windows' thread shares among
// all its attached windows and all workers, and that thread sends them on in the order they were
// appended. A flush after a quiet spell wakes that thread at once; while flushes keep coming it
// takes them every few milliseconds, not once per flush of each worker. Every message arrives,
// and a worker's messages reach the windows in the order it added them, to one window and
// across windows.
class WindowMessageBatch final
{
public:
    WindowMessageBatch() = default;
    WindowMessageBatch(const WindowMessageBatch &) = delete;
    WindowMessageBatch &operator=(const WindowMessageBatch &) = delete;

    // On the target's thread, before the worker adds messages for it: has the target served by
    // its thread's queue. A target of another thread gets its messages posted one by one at the
    // flush; a null target gets none.
    void attach(QObject *target);

    // Worker thread. target must exist until the message is flushed (as for postWindowMessage).
    void add(QObject *target, int msg, qintptr wParam, qintptr lParam);
    // The windows see the messages within a few milliseconds.
    void flush();
    // The same, waking the windows' thread at once: a worker's last messages, which a window
    // waits for.
    void flushNow();
    bool empty() const { return m_pending.empty(); }

    struct Message
    {
        QObject *target;
        int msg;
        qintptr wParam;
        qintptr lParam;
    };

private:
    void hand(bool atOnce);
    QObject *hubOf(QObject *target) const; // null for a target not attached

    // target -> its thread's queue, filled before the worker runs: a worker has a window or two,
    // looked up without a tree's allocations.
    std::vector<std::pair<QObject *, QObject *>> m_hubs;
    std::vector<Message> m_pending;
};
