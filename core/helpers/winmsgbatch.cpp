#include "core/helpers/winmsgbatch.h"

#include <deque>
#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "core/helpers/winmsg.h"

namespace {

struct RelayedMessage
{
    int msg;
    qintptr wParam;
    qintptr lParam;
};

class MessageRunEvent final : public QEvent
{
public:
    explicit MessageRunEvent(std::vector<RelayedMessage> run)
        : QEvent(eventType())
        , messages(std::move(run))
    {
    }
    static QEvent::Type eventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    std::vector<RelayedMessage> messages;
};

class MessageRelay;

// Every window's relay, shared by all the workers that post to it. The relay is not a child
// of its window (a window would see it arrive as a child event); it goes when the window goes.
std::mutex g_relaysMutex;
std::map<QObject *, MessageRelay *> g_relays;

// Lives on its window's thread. A run still queued for it when the window is gone is dropped,
// as a message posted to a closed window would be.
class MessageRelay final : public QObject
{
public:
    explicit MessageRelay(QObject *window)
        : m_window(window)
        , m_key(window)
    {
        QObject::connect(window, &QObject::destroyed, this, &QObject::deleteLater);
    }
    ~MessageRelay() override
    {
        std::lock_guard lock(g_relaysMutex);
        const auto it = g_relays.find(m_key);
        if (it != g_relays.end() && it->second == this)
            g_relays.erase(it);
    }
    bool serves(QObject *window) const { return m_window == window; }

    bool event(QEvent *e) override
    {
        if (e->type() != MessageRunEvent::eventType())
            return QObject::event(e);
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(e);
#endif
        auto *run = static_cast<MessageRunEvent *>(e);
        m_queue.insert(m_queue.end(), run->messages.begin(), run->messages.end());
        // A window's handler that runs an event loop of its own brings the next run here while
        // this one is being handed on: it waits in the queue, behind the rest of this one.
        if (m_delivering)
            return true;
        m_delivering = true;
        while (!m_queue.empty() && m_window) {
            const RelayedMessage m = m_queue.front();
            m_queue.pop_front();
            WindowMessageEvent message(m.msg, m.wParam, m.lParam);
            QCoreApplication::sendEvent(m_window, &message);
        }
        m_queue.clear();
        m_delivering = false;
        return true;
    }

private:
    QPointer<QObject> m_window;
    QObject *m_key; // the registry's key, also once the window is gone
    std::deque<RelayedMessage> m_queue;
    bool m_delivering = false;
};

} // namespace

void WindowMessageBatch::attach(QObject *target)
{
    if (!target || m_relays.count(target) || target->thread() != QThread::currentThread())
        return;
    std::lock_guard lock(g_relaysMutex);
    MessageRelay *&relay = g_relays[target];
    // A relay whose window went is on its way out; a new window at the same address gets its own.
    if (!relay || !relay->serves(target))
        relay = new MessageRelay(target);
    m_relays[target] = relay;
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
        QObject *target = m_pending[i].target;
        const auto relay = m_relays.find(target);
        if (relay == m_relays.end()) {
            postWindowMessage(target, m_pending[i].msg, m_pending[i].wParam, m_pending[i].lParam);
            ++i;
            continue;
        }
        std::vector<RelayedMessage> run;
        for (; i < m_pending.size() && m_pending[i].target == target; ++i)
            run.push_back({m_pending[i].msg, m_pending[i].wParam, m_pending[i].lParam});
        auto *event = new MessageRunEvent(std::move(run));
#if defined(__SANITIZE_THREAD__)
        __tsan_release(event);
#endif
        QCoreApplication::postEvent(relay->second, event);
    }
    m_pending.clear();
}
