#include "rservice/gui/rsoperatorjobs.h"

#include <exception>

#include "core/db/dberror.h"
#include "rservice/gui/rswindowlink.h"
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
    , m_link(std::make_shared<RsWindowLink>(this))
{
}

RsOperatorJobs::~RsOperatorJobs()
{
    m_link->detach();
    for (std::thread &t : takeThreads())
        t.join();
}

RsOperatorJobs::Report RsOperatorJobs::reporter(const QString &action, quint64 id, Done done)
{
    // A report that comes after this object has gone, or is still queued then, is dropped.
    return [link = m_link, this, action, id, done = std::move(done)](const QString &error) {
        link->post([this, action, id, error, done] { finish(action, id, error, done); });
    };
}

bool RsOperatorJobs::start(const QString &action, Work work, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running.count(action))
            return false;
        const quint64 id = ++m_nextId;
        Running &r = m_running[action];
        r.id = id;
        r.thread = std::thread([report = reporter(action, id, std::move(done)), work = std::move(work)] {
            QString error;
            try {
                work();
            } catch (...) {
                error = failureText(std::current_exception());
                if (error.isEmpty())
                    error = QStringLiteral("unknown failure");
            }
            report(error);
        });
    }
    emit runningChanged(action, true);
    return true;
}

bool RsOperatorJobs::startHandedOn(const QString &action, HandOn handOn, Done done)
{
    Report report;
    {
        std::lock_guard lock(m_mutex);
        if (m_running.count(action))
            return false;
        const quint64 id = ++m_nextId;
        m_running[action].id = id;
        report = reporter(action, id, std::move(done));
    }
    emit runningChanged(action, true);
    try {
        handOn(report);
    } catch (...) {
        QString error = failureText(std::current_exception());
        report(error.isEmpty() ? QStringLiteral("unknown failure") : error);
    }
    return true;
}

void RsOperatorJobs::finish(const QString &action, quint64 id, const QString &error, const Done &done)
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_running.find(action);
        // Gone (joinAll) or another start of the action since: this outcome is no longer awaited.
        if (it == m_running.end() || it->second.id != id)
            return;
        thread = std::move(it->second.thread);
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

std::vector<std::thread> RsOperatorJobs::takeThreads()
{
    std::map<QString, Running> running;
    {
        std::lock_guard lock(m_mutex);
        running.swap(m_running);
    }
    std::vector<std::thread> threads;
    for (auto &[action, r] : running)
        if (r.thread.joinable())
            threads.push_back(std::move(r.thread));
    return threads;
}
