#include "rservice/rsdbworkers.h"

#include <atomic>

#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRsDb, "brimlo.rservice.db")

namespace {
std::exception_ptr stoppedError()
{
    return std::make_exception_ptr(DbError(QStringLiteral("the database workers are stopped")));
}
} // namespace

RsDbWorkers::RsDbWorkers(const ConnectionDef &def, int count, int maxQueued)
    : m_def(def)
    , m_maxQueued(size_t(std::max(1, maxQueued)))
{
    m_defs.define(def);
    for (int i = 0; i < std::max(1, count); ++i)
        m_workers.push_back(std::make_unique<Worker>());
}

RsDbWorkers::~RsDbWorkers()
{
    stop();
}

void RsDbWorkers::start()
{
    std::lock_guard guard(m_startMutex);
    if (m_running)
        return;
    for (size_t i = 0; i < m_workers.size(); ++i) {
        Worker &w = *m_workers[i];
        {
            std::lock_guard lock(w.mutex);
            w.stopping = false;
        }
        w.thread = std::thread([this, &w] { loop(w); });
    }
    m_running = true;
}

void RsDbWorkers::stop()
{
    std::lock_guard guard(m_startMutex);
    for (auto &w : m_workers) {
        std::lock_guard lock(w->mutex);
        w->stopping = true;
        w->cv.notify_all();
    }
    for (auto &w : m_workers) {
        if (w->thread.joinable())
            w->thread.join();
        std::deque<Task> left;
        {
            std::lock_guard lock(w->mutex);
            left.swap(w->queue);
        }
        for (Task &t : left)
            if (t.fail)
                t.fail(stoppedError());
    }
    m_running = false;
}

int RsDbWorkers::waiting(const QString &key) const
{
    Worker &w = *m_workers[qHash(key) % m_workers.size()];
    std::lock_guard lock(w.mutex);
    return int(w.queue.size());
}

void RsDbWorkers::enqueue(const QString &key, Job run, std::function<void(std::exception_ptr)> fail, bool connected)
{
    enqueueOn(*m_workers[qHash(key) % m_workers.size()], key, std::move(run), std::move(fail), connected);
}

void RsDbWorkers::enqueueOn(Worker &w, const QString &key, Job run, std::function<void(std::exception_ptr)> fail,
                            bool connected)
{
    bool full = false;
    {
        std::lock_guard lock(w.mutex);
        if (!w.stopping && w.thread.joinable()) {
            full = w.queue.size() >= m_maxQueued;
            if (!full) {
                w.queue.push_back(Task{std::move(run), std::move(fail), connected});
                w.cv.notify_one();
                return;
            }
        }
    }
    if (full)
        qCWarning(lcRsDb) << "database queue full:" << m_maxQueued << "jobs wait; the job for" << key << "fails";
    if (fail)
        fail(full ? std::make_exception_ptr(DbError(QStringLiteral("the database queue is full (%1 jobs wait)").arg(m_maxQueued)))
                  : stoppedError());
}

void RsDbWorkers::post(const QString &key, Job job)
{
    enqueue(key, [job = std::move(job), key](QSqlDatabase db) {
        try {
            job(db);
        } catch (const std::exception &e) {
            qCWarning(lcRsDb) << "database job for" << key << "failed:" << DbError::textOf(e);
            throw;
        }
    }, [key](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            qCWarning(lcRsDb) << "database job for" << key << "not run:" << DbError::textOf(e);
        }
    });
}

void RsDbWorkers::post(const QString &key, Job job, std::function<void(const QString &error)> failed)
{
    postReporting(key, std::move(job), std::move(failed), true);
}

void RsDbWorkers::postUnconnected(const QString &key, std::function<void()> work,
                                  std::function<void(const QString &error)> failed)
{
    postReporting(key, [work = std::move(work)](QSqlDatabase) { work(); }, std::move(failed), false);
}

namespace {

// Hands a failure's text to failed (when there is one).
std::function<void(std::exception_ptr)> reporterFor(std::function<void(const QString &error)> failed)
{
    return [failed = std::move(failed)](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            if (failed)
                failed(DbError::textOf(e));
        }
    };
}

} // namespace

void RsDbWorkers::postReporting(const QString &key, Job job, std::function<void(const QString &error)> failed,
                                bool connected)
{
    auto report = reporterFor(std::move(failed));
    enqueue(key, [job = std::move(job), report](QSqlDatabase db) {
        try {
            job(db);
        } catch (...) {
            report(std::current_exception());
            throw;
        }
    }, report, connected);
}

void RsDbWorkers::postAfterAll(Job job, std::function<void(const QString &error)> failed)
{
    // One step on every thread; the last to take its step runs the job on its connection.
    struct Barrier
    {
        std::atomic_int left;
        Job job;
        std::function<void(std::exception_ptr)> report;
    };
    auto barrier = std::make_shared<Barrier>();
    barrier->left = int(m_workers.size());
    barrier->job = std::move(job);
    barrier->report = reporterFor(std::move(failed));
    for (const auto &w : m_workers)
        enqueueOn(*w, QString(), [barrier](QSqlDatabase db) {
            if (--barrier->left != 0)
                return;
            try {
                barrier->job(db);
            } catch (...) {
                barrier->report(std::current_exception());
                throw; // the worker reconnects after a failure
            }
        }, [barrier](std::exception_ptr error) {
            if (--barrier->left == 0)
                barrier->report(error);
        });
}

void RsDbWorkers::callVoid(const QString &key, Job job, int timeoutMs)
{
    call<bool>(key, [job = std::move(job)](QSqlDatabase db) {
        job(db);
        return true;
    }, timeoutMs);
}

void RsDbWorkers::loop(Worker &w)
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(w.mutex);
            w.cv.wait(lock, [&] { return w.stopping || !w.queue.empty(); });
            // Jobs handed in before the stop still run (the last offline marks of a stopping server).
            if (w.queue.empty())
                break;
            task = std::move(w.queue.front());
            w.queue.pop_front();
        }
        bool failed = false;
        QSqlDatabase db;
        try {
            if (task.connected)
                db = m_defs.database(m_def.name);
        } catch (...) {
            failed = true;
            if (task.fail)
                task.fail(std::current_exception());
            else
                qCWarning(lcRsDb) << "no database connection for a job";
        }
        if (!failed) {
            try {
                task.run(db);
            } catch (...) {
                failed = true;
            }
        }
        db = QSqlDatabase();
        // A failed statement may mean a lost server: the next job gets a fresh connection.
        if (failed)
            m_defs.releaseThread();
    }
    m_defs.releaseThread();
}
