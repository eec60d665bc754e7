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

// The operator's device exchanges and database round trips, run off the window's thread: each
// action runs on a thread of its own and its outcome comes back on the thread that owns this
// object, as a call of its done function. An action that is running refuses a second start.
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

    // False, doing nothing, while the same action runs.
    bool start(const QString &action, Work work, Done done);
    bool isRunning(const QString &action) const;
    bool anyRunning() const;
    // Joins every running action without calling their done; for an owner that is going away.
    void joinAll();

signals:
    void runningChanged(const QString &action, bool running);

private:
    void finish(const QString &action, const QString &error, const Done &done);

    mutable std::mutex m_mutex;
    std::map<QString, std::thread> m_running;
};
