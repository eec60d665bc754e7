#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <QString>

// Finishes stops that the operator's thread must not wait for: a server whose connection
// threads are still inside a callback (a device's long statement) is handed over with the
// rest of its stop, which runs here on a thread of its own and frees what the server used.
// Any thread may call every operation; the program waits for it before it ends.
class ServerReaper final
{
public:
    ServerReaper() = default;
    ~ServerReaper();  // waits for every job
    ServerReaper(const ServerReaper &) = delete;
    ServerReaper &operator=(const ServerReaper &) = delete;

    static ServerReaper &global();

    // Runs finish on a thread of its own; tag names whose stop it is (for pending()). finish
    // and what it holds are released on that thread. When no thread can be made, finish runs
    // on the caller's. Move the only reference to what it ends into finish: a copy the caller
    // keeps past adopt() may be the last to go when finish ends first, and what it ends is then
    // destroyed (and waited for) on the caller's thread after all.
    void adopt(const QString &tag, std::function<void()> finish);
    // Jobs of that tag (all when empty) that have not ended.
    int pending(const QString &tag = {}) const;
    // Waits up to timeoutMs (negative: without limit) until every job of that tag (all when
    // empty) has ended and its thread is joined; true when none of them is left.
    bool waitIdle(int timeoutMs, const QString &tag = {});

private:
    struct Job
    {
        QString tag;
        bool done = false;
        std::thread thread;
    };
    void joinDone(std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_doneCv;
    std::list<Job> m_jobs;
};
