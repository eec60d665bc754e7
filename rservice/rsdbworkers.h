#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QSqlDatabase>
#include <QString>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"

// A small set of database threads, each owning its connection of one definition, so that the
// number of sessions never sets the number of database connections. Jobs with the same key run
// on the same thread in the order they were handed in (a device's writes keep their order).
// Any thread may hand in jobs; a job that fails with DbError makes its thread reconnect for
// the next one. Each thread's queue is bounded: a job handed in while its thread has
// maxQueued jobs waiting fails at once (logged; a caller that waits gets a DbError) instead of
// growing the queue while the database falls behind.
class RsDbWorkers final
{
public:
    using Job = std::function<void(QSqlDatabase)>;
    static constexpr int kDefaultMaxQueued = 4096;

    RsDbWorkers(const ConnectionDef &def, int count, int maxQueued = kDefaultMaxQueued);
    ~RsDbWorkers(); // stop()
    RsDbWorkers(const RsDbWorkers &) = delete;
    RsDbWorkers &operator=(const RsDbWorkers &) = delete;

    void start();
    // Ends every thread once the jobs handed in so far have run; later ones fail. Joins.
    void stop();
    int count() const { return int(m_workers.size()); }
    // Jobs waiting on the key's thread, not counting the one it runs.
    int waiting(const QString &key) const;
    const ConnectionDef &definition() const { return m_def; }

    // Fire and forget; a failure is logged.
    void post(const QString &key, Job job);
    // The same, and failed gets the failure's text (the job threw, or could not run) on the
    // worker's thread or, when the job is refused at once, on the caller's.
    void post(const QString &key, Job job, std::function<void(const QString &error)> failed);
    // Runs work on the key's thread in turn with its other jobs, without opening the thread's
    // connection first (creating the database file the connection will open). failed as above.
    void postUnconnected(const QString &key, std::function<void()> work,
                         std::function<void(const QString &error)> failed);

    // Runs job once every job handed in before it, on every thread, has run: on the thread that
    // gets there last. failed as above (the job threw, or the last thread could not run it).
    void postAfterAll(Job job, std::function<void(const QString &error)> failed);

    // Runs job on the key's thread and waits up to timeoutMs for it. Throws DbError when the job
    // failed (its own error), the time-out passed or the workers are stopped.
    template<class R>
    struct CallState
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        std::optional<R> value;
    };
    template<class R>
    using Pending = std::shared_ptr<CallState<R>>;

    // Hands job to the key's thread; wait() then takes its answer. Handing in and waiting are
    // apart so that a caller can fix the order of two keys' jobs under a lock of its own.
    template<class R>
    Pending<R> submit(const QString &key, std::function<R(QSqlDatabase)> job)
    {
        auto state = std::make_shared<CallState<R>>();
        auto finish = [state](std::exception_ptr error) {
            std::lock_guard lock(state->mutex);
            state->error = error;
            state->done = true;
            state->cv.notify_all();
        };
        enqueue(key, [state, finish, job = std::move(job)](QSqlDatabase db) {
            try {
                R r = job(db);
                {
                    std::lock_guard lock(state->mutex);
                    state->value = std::move(r);
                }
                finish(nullptr);
            } catch (...) {
                finish(std::current_exception());
                throw; // the worker reconnects after a failure
            }
        }, finish);
        return state;
    }
    // Throws DbError when the job failed (its own error), the time-out passed or the workers stopped.
    template<class R>
    static R wait(const Pending<R> &state, int timeoutMs)
    {
        std::unique_lock lock(state->mutex);
        if (!state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; }))
            throw DbError(QStringLiteral("the database did not answer within %1 ms").arg(timeoutMs));
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }
    // Runs job on the key's thread and waits up to timeoutMs for it.
    template<class R>
    R call(const QString &key, std::function<R(QSqlDatabase)> job, int timeoutMs)
    {
        return wait(submit(key, std::move(job)), timeoutMs);
    }
    void callVoid(const QString &key, Job job, int timeoutMs);

private:
    struct Task
    {
        Job run;
        std::function<void(std::exception_ptr)> fail; // the job could not run: no connection, or stopped
        bool connected = true;                        // false: run is handed no connection
    };
    struct Worker
    {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Task> queue;
        bool stopping = false;
        std::thread thread;
    };

    void enqueue(const QString &key, Job run, std::function<void(std::exception_ptr)> fail, bool connected = true);
    void enqueueOn(Worker &w, const QString &key, Job run, std::function<void(std::exception_ptr)> fail,
                   bool connected = true);
    void postReporting(const QString &key, Job job, std::function<void(const QString &error)> failed, bool connected);
    void loop(Worker &w);

    ConnectionDef m_def;
    ConnectionDefs m_defs;
    const size_t m_maxQueued;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::mutex m_startMutex;
    bool m_running = false;
};
