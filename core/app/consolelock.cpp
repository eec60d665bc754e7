/*
 * Guards a program folder with a QLockFile inside it. The lock object is kept only while its lock
 * is held, so a non-null m_lock is itself the held state.
 */
#include "core/app/consolelock.h"

#include <QDir>
#include <QLockFile>

#include "core/helpers/langtext.h"

TConsoleFolderLock::TConsoleFolderLock() = default;

TConsoleFolderLock::~TConsoleFolderLock() { release(); }

QString TConsoleFolderLock::lockFilePath(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("tarnex.lock"));
}

bool TConsoleFolderLock::acquire(const QString &programDir, QString *refusal)
{
    // Gives up a lock held before, so that a second acquire of the same folder does not fail on
    // this console's own lock.
    release();
    auto lock = std::make_unique<QLockFile>(lockFilePath(programDir));
    // A running console holds the lock however long it runs; only a dead holder frees it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    if (refusal) {
        qint64 pid = 0;
        QString host, app;
        // Any other failure, such as a folder that cannot be written, has no holder to name, and
        // the text shows "?" instead.
        const bool known = lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &app);
        *refusal = getmsgstr(QStringLiteral("msg_consoleinuse"),
                             {QDir::toNativeSeparators(QDir(programDir).absolutePath()),
                              known ? QString::number(pid) : QStringLiteral("?")});
    }
    return false;
}

void TConsoleFolderLock::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool TConsoleFolderLock::held() const { return m_lock != nullptr; }
