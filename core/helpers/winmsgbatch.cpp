#include "core/helpers/winmsgbatch.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QThread>

#include "core/helpers/winmsg.h"

namespace {

struct QueuedMessage
{
    QObject *window;
    int msg;
    qintptr wParam;
    qintptr lParam;
};

class WakeEvent final : public QEvent
{
public:
    WakeEvent()
        : QEvent(eventType())
    {
    }
    static QEvent::Type eventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
};

class MessageHub;

// The hub of each thread that has windows taking batched messages.
std::mutex g_hubsMutex;
std::map<QThread *, MessageHub *> g_hubs;

// Every window of one thread that takes batched messages is served by that thread's hub. Workers
// append their messages to the hub's queue under a short lock; only an append that finds no wake
// under way posts one, so the windows' thread wakes once for all that the workers handed over in
// the meantime, and hands the messages on one by one in the order they were appended: each
// worker's messages keep their order, to one window and across windows. Messages still queued
// for a window that is gone are dropped, as a message posted to a closed window would be.
class MessageHub final : public QObject
{
public:
    // On the hub's thread.
    void watch(QObject *window)
    {
        if (!m_windows.insert(window).second)
            return;
        QObject::connect(window, &QObject::destroyed, this, [this, window] { forget(window); });
    }

    // Any thread. Every window of the messages is watched by this hub and exists during the call.
    void append(const std::vector<WindowMessageBatch::Message> &messages, size_t from, size_t to)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = from; i < to; ++i)
                m_incoming.push_back({messages[i].target, messages[i].msg, messages[i].wParam, messages[i].lParam});
            wake = !m_wakePending;
            m_wakePending = true;
        }
        if (wake)
            QCoreApplication::postEvent(this, new WakeEvent);
    }

    bool event(QEvent *e) override
    {
        if (e->type() != WakeEvent::eventType())
            return QObject::event(e);
        {
            std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.end(), m_incoming.begin(), m_incoming.end());
            m_incoming.clear();
            m_wakePending = false;
        }
        // A window's handler that runs an event loop of its own brings the next wake here while
        // a message is being handed on; the inner delivery goes on from the same queue, so the
        // order holds at every depth, as it would for messages posted one by one.
        ++m_depth;
        while (!m_queue.empty()) {
            const QueuedMessage m = m_queue.front();
            m_queue.pop_front();
            WindowMessageEvent message(m.msg, m.wParam, m.lParam);
            QCoreApplication::sendEvent(m.window, &message);
        }
        --m_depth;
        retireIfUnused();
        return true;
    }

private:
    void forget(QObject *window)
    {
        m_windows.erase(window);
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_incoming, [window](const QueuedMessage &m) { return m.window == window; });
        }
        std::erase_if(m_queue, [window](const QueuedMessage &m) { return m.window == window; });
        retireIfUnused();
    }

    // Once the last window is gone the hub goes, but never from under its own delivery loop.
    void retireIfUnused()
    {
        if (!m_windows.empty() || m_depth > 0 || m_retired)
            return;
        m_retired = true;
        {
            std::lock_guard lock(g_hubsMutex);
            const auto it = g_hubs.find(thread());
            if (it != g_hubs.end() && it->second == this)
                g_hubs.erase(it);
        }
        deleteLater();
    }

    std::mutex m_mutex;
    std::vector<QueuedMessage> m_incoming; // under m_mutex
    bool m_wakePending = false;            // under m_mutex
    // The rest belongs to the hub's thread.
    std::set<QObject *> m_windows;
    std::deque<QueuedMessage> m_queue;
    int m_depth = 0; // deliveries under way, nested ones included
    bool m_retired = false;
};

} // namespace

void WindowMessageBatch::attach(QObject *target)
{
    if (!target || m_hubs.count(target) || target->thread() != QThread::currentThread())
        return;
    MessageHub *hub = nullptr;
    {
        std::lock_guard lock(g_hubsMutex);
        MessageHub *&slot = g_hubs[target->thread()];
        if (!slot)
            slot = new MessageHub;
        hub = slot;
    }
    hub->watch(target);
    m_hubs[target] = hub;
}

void WindowMessageBatch::add(QObject *target, int msg, qintptr wParam, qintptr lParam)
{
    if (target)
        m_pending.push_back({target, msg, wParam, lParam});
}

void WindowMessageBatch::flush()
{
    size_t i = 0;
    while (i < m_pending.size()) {
        const auto hub = m_hubs.find(m_pending[i].target);
        if (hub == m_hubs.end()) {
            postWindowMessage(m_pending[i].target, m_pending[i].msg, m_pending[i].wParam, m_pending[i].lParam);
            ++i;
            continue;
        }
        // The messages in a row that go through the same hub go in one append.
        size_t end = i + 1;
        for (; end < m_pending.size(); ++end) {
            const auto next = m_hubs.find(m_pending[end].target);
            if (next == m_hubs.end() || next->second != hub->second)
                break;
        }
        static_cast<MessageHub *>(hub->second)->append(m_pending, i, end);
        i = end;
    }
    m_pending.clear();
}
