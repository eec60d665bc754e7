#pragma once

#include <atomic>
#include <functional>

#include <sys/types.h>

#include <QString>
#include <QStringList>

// The guard keeps one program running: it starts it, notices when it has ended and starts it
// again after the restart delay, also after a start that failed. Stopping the guard leaves a
// running program running: it is started in a session of its own.

inline constexpr int kGuardRestartDelayMs = 2000;
// Lets tests shorten the restart delay; the installed guard never has it set.
inline constexpr char kGuardRestartDelayEnv[] = "BRIMLO_GUARD_RESTART_MS";

struct GuardConfig {
    QString program;          // absolute path
    QStringList arguments;
    QString workingFolder;
    int restartDelayMs = kGuardRestartDelayMs;
    int pollMs = 50;          // how often a running program is checked
};

// Starts program detached from the guard's session, stdin from /dev/null, default signal
// handling. The pid, or -1 with the reason in *error.
pid_t spawnDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                    QString *error);

class GuardLoop final
{
public:
    using Log = std::function<void(const QString &)>;

    explicit GuardLoop(GuardConfig config, Log log = {});
    ~GuardLoop();
    GuardLoop(const GuardLoop &) = delete;
    GuardLoop &operator=(const GuardLoop &) = delete;

    // Blocks until requestStop(); one thread at a time.
    void run();
    // Any thread, also a signal handler: only an atomic store and a write() to a pipe.
    void requestStop() noexcept;
    // The running program's pid, -1 while none runs.
    pid_t childPid() const { return m_child.load(); }
    // Starts made so far, failed ones included.
    int startAttempts() const { return m_attempts.load(); }

private:
    void startChild();
    bool waitForStop(int ms);   // true once stopped
    void log(const QString &text) const;

    GuardConfig m_config;
    Log m_log;
    int m_pipe[2] = {-1, -1};
    std::atomic_bool m_stop{false};
    std::atomic<pid_t> m_child{-1};
    std::atomic_int m_attempts{0};
};

// The folder the running executable lives in, without a trailing slash.
QString executableFolder();

// The restart delay: kGuardRestartDelayEnv when it holds a non-negative number, else 2000 ms.
int guardRestartDelayMs();

// Runs a guard loop until SIGTERM or SIGINT, logging to stderr; the exit code for main.
int runGuardUntilSignalled(const GuardConfig &config, const char *name);
