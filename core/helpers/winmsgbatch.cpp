#include "core/helpers/winmsgbatch.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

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
// append their messages to the hub's queue under a short lock. A message that arrives after a
// quiet spell wakes the windows' thread at once; while messages keep coming, the thread takes
// what arrived every kPaceMs instead of waking for each flush of each worker, which is what many
// workers at once would otherwise cost it. A worker's last messages wake it at once. The thread
// hands the messages on one by one in the order they were appended: each worker's messages keep
// their order, to one window and across windows. Messages still queued for a window that is
// gone are dropped, as a message posted to a closed window would be.
class MessageHub final : public QObject
{
public:
    static constexpr int kPaceMs = 4;

    MessageHub()
    {
        m_pace.setSingleShot(true);
        m_pace.setInterval(kPaceMs);
        QObject::connect(&m_pace, &QTimer::timeout, this, [this] { take(); });
    }

    // On the hub's thread.
    void watch(QObject *window)
    {
        if (!m_windows.insert(window).second)
            return;
        QObject::connect(window, &QObject::destroyed, this, [this, window] { forget(window); });
    }

    // Any thread. Every window of the messages is watched by this hub and exists during the call.
    void append(const std::vector<WindowMessageBatch::Message> &messages, size_t from, size_t to, bool atOnce)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = from; i < to; ++i)
                m_incoming.push_back({messages[i].target, messages[i].msg, messages[i].wParam, messages[i].lParam});
            if (!m_taking) {
                m_taking = true;
                wake = true;
            } else if (atOnce && !m_wakePosted) {
                wake = true;
            }
            m_wakePosted = m_wakePosted || wake;
        }
        if (wake)
            QCoreApplication::postEvent(this, new WakeEvent);
    }

    bool event(QEvent *e) override
    {
        if (e->type() != WakeEvent::eventType())
            return QObject::event(e);
        take();
        return true;
    }

private:
    // Takes what the workers appended and hands it on. While something keeps arriving, the
    // pace timer runs and the workers leave the waking to it.
    void take()
    {
        // The workers' messages are swapped out under the lock and queued after it: a take of
        // thousands of messages holds back no worker's append.
        m_taken.clear();
        {
            std::lock_guard lock(m_mutex);
            m_incoming.swap(m_taken);
            m_wakePosted = false;
            m_taking = !m_taken.empty();
        }
        const bool got = !m_taken.empty();
        m_queue.insert(m_queue.end(), m_taken.begin(), m_taken.end());
        if (got && !m_pace.isActive())
            m_pace.start();
        // A window's handler that runs an event loop of its own brings the next take here while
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
    }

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
    bool m_taking = false;     // under m_mutex: a wake is posted or the pace timer will take
    bool m_wakePosted = false; // under m_mutex: a wake event is on its way
    QTimer m_pace;
    // The rest belongs to the hub's thread.
    std::set<QObject *> m_windows;
    std::vector<QueuedMessage> m_taken; // the last take's messages, kept for its capacity
    std::deque<QueuedMessage> m_queue;
    int m_depth = 0; // deliveries under way, nested ones included
    bool m_retired = false;
};

} // namespace

void WindowMessageBatch::attach(QObject *target)
{
    if (!target || hubOf(target) || target->thread() != QThread::currentThread())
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
    if (m_hubs.empty())
        m_hubs.reserve(2); // the usual progress window and owner window in one allocation
    m_hubs.emplace_back(target, hub);
}

void WindowMessageBatch::add(QObject *target, int msg, qintptr wParam, qintptr lParam)
{
    if (target)
        m_pending.push_back({target, msg, wParam, lParam});
}

void WindowMessageBatch::flush()
{
    hand(false);
}

void WindowMessageBatch::flushNow()
{
    hand(true);
}

QObject *WindowMessageBatch::hubOf(QObject *target) const
{
    for (const auto &[attached, hub] : m_hubs) {
        if (attached == target)
            return hub;
    }
    return nullptr;
}

void WindowMessageBatch::hand(bool atOnce)
{
    size_t i = 0;
    while (i < m_pending.size()) {
        QObject *const hub = hubOf(m_pending[i].target);
        if (!hub) {
            postWindowMessage(m_pending[i].target, m_pending[i].msg, m_pending[i].wParam, m_pending[i].lParam);
            ++i;
            continue;
        }
        // The messages in a row that go through the same hub go in one append.
        size_t end = i + 1;
        while (end < m_pending.size() && hubOf(m_pending[end].target) == hub)
            ++end;
        static_cast<MessageHub *>(hub)->append(m_pending, i, end, atOnce);
        i = end;
    }
    m_pending.clear();
}
