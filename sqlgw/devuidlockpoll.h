#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <QString>

// One shared lock per device UID and listening port: every session of the same device on the
// same port serialises its status logging on it. Items are reference-counted: each session that
// took a lock with AddULtolist gives it back once with DelUiDfromlist, and the item goes when
// the last one does. Sessions hold the lock by shared pointer, so a lock never dangles and
// none is left behind. Any thread may call every operation.
class TDevUIDLockpoll final
{
public:
    using Lock = std::recursive_mutex;
    using LockPtr = std::shared_ptr<Lock>;

    TDevUIDLockpoll() = default;
    TDevUIDLockpoll(const TDevUIDLockpoll &) = delete;
    TDevUIDLockpoll &operator=(const TDevUIDLockpoll &) = delete;

    // Finds the item of exactly this uid and port, or creates it; counts one more user and
    // gives its lock. Always 1.
    int AddULtolist(const QString &uid, int serverport, LockPtr &lock);
    // Index + 1 of the item of exactly this uid and port with its lock, -1 when absent. Does
    // not count a user.
    int FindUIDatlist(const QString &uid, int srvport, LockPtr &lock) const;
    // Gives back one use of the item of the lower-cased uid and port; the item is removed when
    // no user is left. The users left, or -1 when there is no such item.
    int DelUiDfromlist(const QString &uid, int srvport);
    // Removes every item; sessions that still hold a lock keep it.
    void ClearULList();

    int count() const;
    // Users of the item, 0 when absent.
    int useCount(const QString &uid, int srvport) const;

private:
    struct TDevUIDLockItem
    {
        QString DevUID;
        int ServerPort = 0;
        LockPtr Lock;
        int usecount = 0;
    };
    int indexOf(const QString &uid, int port) const;

    mutable std::mutex m_mutex;
    std::vector<TDevUIDLockItem> UIDLOCK;
};
