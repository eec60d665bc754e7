#pragma once

#include <map>
#include <vector>

#include <QtGlobal>

class QObject;

// The window messages of one worker thread, handed over in batches. The worker adds messages as
// it goes and flushes them where the windows should see its progress (before it waits on the
// network, at its end). A flush posts one event per run of messages for the same window to a
// relay object that window owns, and the relay sends them on in the order they were added: the
// windows' thread wakes once per run instead of once per message, and every message arrives.
// Messages of one window reach it in order, and so do runs of different windows.
class WindowMessageBatch final
{
public:
    WindowMessageBatch() = default;
    WindowMessageBatch(const WindowMessageBatch &) = delete;
    WindowMessageBatch &operator=(const WindowMessageBatch &) = delete;

    // On the target's thread, before the worker adds messages for it: gives the target its relay
    // (one per window, kept as its child and shared by every worker). A target of another thread
    // gets its messages posted one by one at the flush; a null target gets none.
    void attach(QObject *target);

    // Worker thread. target must exist until the message is flushed (as for postWindowMessage).
    void add(QObject *target, int msg, qintptr wParam, qintptr lParam);
    void flush();
    bool empty() const { return m_pending.empty(); }

private:
    struct Message
    {
        QObject *target;
        int msg;
        qintptr wParam;
        qintptr lParam;
    };
    std::map<QObject *, QObject *> m_relays; // target -> its relay; filled before the worker runs
    std::vector<Message> m_pending;
};
