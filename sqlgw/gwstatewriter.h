#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>

class ConnectionDefs;

// The console-database writes of a gateway's sessions (connection counts, the state text, the
// error log) kept off the devices' request path: sessions queue them and return at once; one
// thread takes them out, merges them per device and commits them in batches.
//
// Per device the writes keep their order where it matters: counts are applied in the order they
// came, the error log keeps one row per text with its latest time, and the state written is the
// last one queued. The queue is bounded: a write that merges into one already queued (a new state
// replaces the queued state) never waits; a new entry waits while kMaxQueued entries are queued,
// so sessions slow to the console database's pace instead of memory growing, and nothing is
// dropped. Database errors are swallowed, as they were for the sessions' own status writes.
class GwStateWriter final
{
public:
    static constexpr int kMaxQueued = 4096;
    static constexpr std::chrono::milliseconds kGather{50};

    GwStateWriter() = default;
    ~GwStateWriter();
    GwStateWriter(const GwStateWriter &) = delete;
    GwStateWriter &operator=(const GwStateWriter &) = delete;

    // The console database (a definition of defs); set before start, while the writer is stopped.
    void setConsole(ConnectionDefs *defs, const QString &definition);
    // Starts the thread when it is not running.
    void start();
    // Writes everything queued, then ends the thread; any thread. Writes queued while it is
    // stopped are kept for the next start, or written by this call's thread at the next stop.
    void stop();
    bool running() const;

    // Any session thread.
    void addConnCount(int parentid, const QString &uid, int step); // +1 or -1 (never below 0)
    void setState(int parentid, const QString &uid, const QString &text, const QDateTime &at);
    void addErrorLog(int parentid, const QString &uid, const QString &text, const QDateTime &at);

    // Writes queued and not yet taken by the thread (for tests and the window's statistics).
    int queued() const;

private:
    struct DeviceWrites
    {
        std::vector<int> counts; // runs of steps in order: +n up, -n down (never below 0)
        std::vector<std::pair<QString, QDateTime>> errors; // distinct texts in first-queued order
        std::optional<std::pair<QString, QDateTime>> state;
    };
    using Key = std::pair<int, QString>;
    using Batch = std::map<Key, DeviceWrites>;

    void run();
    // Under m_mutex: waits while the queue is full and a thread is there to empty it.
    void waitForRoom(std::unique_lock<std::mutex> &lock);
    void queuedOne(std::unique_lock<std::mutex> &lock);
    void commit(const Batch &batch);

    std::mutex m_stopMutex; // start and stop, which join the thread
    mutable std::mutex m_mutex;
    std::condition_variable m_work, m_room;
    Batch m_pending;
    int m_queued = 0;
    bool m_stopping = false;
    bool m_running = false;
    std::thread m_thread;
    ConnectionDefs *m_defs = nullptr;
    QString m_definition;
};
