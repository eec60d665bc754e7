#pragma once

#include <memory>

#include <QString>

class QLockFile;

// One console per program folder: its brimlo.ini, its database and its modules (with their
// listening ports) belong to one running console. The lock is a file in the folder that the
// holding process keeps while it runs; a lock left by a process that is gone is taken over.
class TConsoleFolderLock final
{
public:
    TConsoleFolderLock();
    ~TConsoleFolderLock();
    TConsoleFolderLock(const TConsoleFolderLock &) = delete;
    TConsoleFolderLock &operator=(const TConsoleFolderLock &) = delete;

    static QString lockFilePath(const QString &programDir);
    // True when this console now holds the folder; false with the text for the operator (which
    // console holds it) in *refusal.
    bool acquire(const QString &programDir, QString *refusal);
    void release();
    bool held() const;

private:
    std::unique_ptr<QLockFile> m_lock;
};
