#include "rservice/gui/rsoperatorjobs.h"

#include <exception>

#include <QMetaObject>

#include "core/db/dberror.h"
#include "rservice/rsframe.h"

namespace {

QString failureText(std::exception_ptr ex)
{
    try {
        std::rethrow_exception(ex);
    } catch (const RsError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return DbError::textOf(e);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

RsOperatorJobs::RsOperatorJobs(QObject *parent)
    : QObject(parent)
{
}

RsOperatorJobs::~RsOperatorJobs()
{
    joinAll();
}

bool RsOperatorJobs::start(const QString &action, Work work, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running.count(action))
            return false;
        // The thread reports to this object's thread; a report still queued when this object
        // goes is dropped with it.
        m_running.emplace(action, std::thread([this, action, work = std::move(work), done = std::move(done)] {
            QString error;
            try {
                work();
            } catch (...) {
                error = failureText(std::current_exception());
                if (error.isEmpty())
                    error = QStringLiteral("unknown failure");
            }
            QMetaObject::invokeMethod(this, [this, action, error, done] { finish(action, error, done); },
                                      Qt::QueuedConnection);
        }));
    }
    emit runningChanged(action, true);
    return true;
}

void RsOperatorJobs::finish(const QString &action, const QString &error, const Done &done)
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_running.find(action);
        if (it == m_running.end())
            return;
        thread = std::move(it->second);
        m_running.erase(it);
    }
    // Its work is over: only the thread's return is left.
    if (thread.joinable())
        thread.join();
    emit runningChanged(action, false);
    if (done)
        done(error);
}

bool RsOperatorJobs::isRunning(const QString &action) const
{
    std::lock_guard lock(m_mutex);
    return m_running.count(action) != 0;
}

bool RsOperatorJobs::anyRunning() const
{
    std::lock_guard lock(m_mutex);
    return !m_running.empty();
}

void RsOperatorJobs::joinAll()
{
    std::map<QString, std::thread> running;
    {
        std::lock_guard lock(m_mutex);
        running.swap(m_running);
    }
    for (auto &[action, thread] : running)
        if (thread.joinable())
            thread.join();
}
