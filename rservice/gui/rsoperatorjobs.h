#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QObject>
#include <QString>

// Names of the operator's actions that run off the window's thread (RsOperatorJobs).
inline constexpr char kRsActConsole[] = "console";   // start / stop of the remote console
inline constexpr char kRsActTelnet[] = "telnet";     // start of the remote telnet
inline constexpr char kRsActSetParam[] = "setparam"; // editing a device
inline constexpr char kRsActProgram[] = "program";   // debug messages around remote programming
inline constexpr char kRsActSrvUpload[] = "srvupload"; // the IDE's upload job for the device
inline constexpr char kRsActServer[] = "server";     // reading or saving the server's settings, starting it

// The operator's device exchanges and database round trips, run off the window's thread: each
// action runs on a thread of its own, or is handed on to threads that already exist (the
// server's database threads), and its outcome comes back on the thread that owns this object,
// as a call of its done function. An action that is running refuses a second start.
class RsOperatorJobs final : public QObject
{
    Q_OBJECT

public:
    // Throws (RsError, DbError, any std::exception) on failure.
    using Work = std::function<void()>;
    // On the owner's thread; error is empty on success, else the failure's text.
    using Done = std::function<void(const QString &error)>;

    explicit RsOperatorJobs(QObject *parent = nullptr);
    ~RsOperatorJobs() override; // joins every action still running (their done is dropped)

    // Brings an action's outcome back (error empty on success); any thread calls it, once.
    using Report = std::function<void(const QString &error)>;
    // Runs handOn at once on the caller's thread: it hands the work on without waiting for it
    // and calls the report when the work is over. The threads that report must end before this
    // object goes.
    using HandOn = std::function<void(Report report)>;

    // False, doing nothing, while the same action runs.
    bool start(const QString &action, Work work, Done done);
    // The same for work that runs on threads of someone else's (no thread of its own).
    bool startHandedOn(const QString &action, HandOn handOn, Done done);
    bool isRunning(const QString &action) const;
    bool anyRunning() const;
    // Joins every running action without calling their done; for an owner that is going away.
    void joinAll();

signals:
    void runningChanged(const QString &action, bool running);

private:
    struct Running
    {
        quint64 id = 0;
        std::thread thread; // none for a handed-on action
    };
    void finish(const QString &action, quint64 id, const QString &error, const Done &done);
    Report reporter(const QString &action, quint64 id, Done done);

    mutable std::mutex m_mutex;
    std::map<QString, Running> m_running;
    quint64 m_nextId = 0;
};
