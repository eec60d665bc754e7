#pragma once

#include <csignal>

#include <sys/types.h>
#include <sys/wait.h>

#include <QFile>
#include <QList>

// Starts logged by guard_child: pid and monotonic time in ms, one per line.
struct ChildStart {
    pid_t pid;
    qint64 ms;
    QString folder;
};

inline QList<ChildStart> readChildStarts(const QString &log)
{
    QList<ChildStart> starts;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return starts;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype a = line.indexOf(' ');
        const qsizetype b = line.indexOf(' ', a + 1);
        if (a > 0 && b > a)
            starts.append({pid_t(line.left(a).toInt()), line.mid(a + 1, b - a - 1).toLongLong(),
                           QString::fromLocal8Bit(line.mid(b + 1))});
    }
    return starts;
}

inline bool processAlive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Ends a child the guard left running; reaps it where it is ours.
inline void endProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
