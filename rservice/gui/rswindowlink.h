#pragma once

#include <functional>
#include <mutex>

#include <QMetaObject>
#include <QObject>

// Lets threads that may outlive a window (the server's database threads and sessions, the
// operator's threads) hand it calls: while the window is there they are queued to its thread;
// after detach(), which its destructor calls first, they are dropped. Any thread may post.
class RsWindowLink final
{
public:
    explicit RsWindowLink(QObject *window)
        : m_window(window)
    {
    }
    RsWindowLink(const RsWindowLink &) = delete;
    RsWindowLink &operator=(const RsWindowLink &) = delete;

    void post(std::function<void()> call)
    {
        // Under the lock: the window cannot go between the check and the posting, and Qt drops
        // what is still queued for an object when it goes.
        std::lock_guard lock(m_mutex);
        if (m_window)
            QMetaObject::invokeMethod(m_window, std::move(call), Qt::QueuedConnection);
    }
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_window = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject *m_window;
};
