#include "guard/guardloop.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

extern char **environ;

pid_t spawnDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                    QString *error)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> args{path};
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the program outlives the guard and gets none of its signals.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(rc));
        return -1;
    }
    return pid;
}

GuardLoop::GuardLoop(GuardConfig config, Log log)
    : m_config(std::move(config)), m_log(std::move(log))
{
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_pipe[0] = m_pipe[1] = -1;
}

GuardLoop::~GuardLoop()
{
    for (int fd : m_pipe) {
        if (fd >= 0)
            close(fd);
    }
}

void GuardLoop::requestStop() noexcept
{
    m_stop.store(true);
    if (m_pipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = write(m_pipe[1], &c, 1);
    }
}

void GuardLoop::log(const QString &text) const
{
    if (m_log)
        m_log(text);
}

bool GuardLoop::waitForStop(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_pipe[0], POLLIN, 0};
        // Without a pipe the stop flag is still checked at every poll interval.
        const int timeout = m_pipe[0] >= 0 ? int(left) : int(std::min<long long>(left, m_config.pollMs));
        const int r = poll(m_pipe[0] >= 0 ? &p : nullptr, m_pipe[0] >= 0 ? 1 : 0, timeout);
        if (r < 0 && errno != EINTR)
            return m_stop.load();
    }
    return true;
}

void GuardLoop::startChild()
{
    ++m_attempts;
    QString error;
    const pid_t pid = spawnDetached(m_config.program, m_config.arguments, m_config.workingFolder, &error);
    m_child.store(pid);
    if (pid < 0)
        log(QStringLiteral("cannot start %1: %2").arg(m_config.program, error));
    else
        log(QStringLiteral("started %1 (pid %2)").arg(m_config.program).arg(pid));
}

void GuardLoop::run()
{
    if (m_config.program.isEmpty()) {
        // Nothing to start: the guard still runs until it is told to stop.
        log(QStringLiteral("no program to start"));
        while (!waitForStop(60000)) {
        }
        return;
    }
    startChild();
    while (!m_stop.load()) {
        const pid_t child = m_child.load();
        if (child > 0) {
            if (waitForStop(m_config.pollMs))
                break;
            int status = 0;
            const pid_t r = waitpid(child, &status, WNOHANG);
            if (r == 0 || (r < 0 && errno == EINTR))
                continue;
            m_child.store(-1);
            if (r == child && WIFEXITED(status))
                log(QStringLiteral("%1 ended with exit code %2").arg(m_config.program).arg(WEXITSTATUS(status)));
            else if (r == child && WIFSIGNALED(status))
                log(QStringLiteral("%1 ended by signal %2").arg(m_config.program).arg(WTERMSIG(status)));
            else
                log(QStringLiteral("%1 ended").arg(m_config.program));
        }
        if (waitForStop(m_config.restartDelayMs))
            break;
        startChild();
    }
}

QString executableFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

int guardRestartDelayMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(kGuardRestartDelayEnv, &ok);
    return ok && ms >= 0 ? ms : kGuardRestartDelayMs;
}

namespace {
GuardLoop *g_loop = nullptr;

void onStopSignal(int)
{
    if (g_loop)
        g_loop->requestStop();
}
} // namespace

int runGuardUntilSignalled(const GuardConfig &config, const char *name)
{
    GuardLoop loop(config, [name](const QString &text) {
        std::fprintf(stderr, "%s: %s\n", name, text.toLocal8Bit().constData());
        std::fflush(stderr);
    });
    g_loop = &loop;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    loop.run();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    g_loop = nullptr;
    std::fprintf(stderr, "%s: stopped\n", name);
    return 0;
}
