#include "devuidlockpoll.h"

int TDevUIDLockpoll::indexOf(const QString &uid, int port) const
{
    for (size_t i = 0; i < UIDLOCK.size(); ++i)
        if (UIDLOCK[i].ServerPort == port && UIDLOCK[i].DevUID == uid)
            return int(i);
    return -1;
}

int TDevUIDLockpoll::AddULtolist(const QString &uid, int serverport, LockPtr &lock)
{
    std::lock_guard g(m_mutex);
    int i = indexOf(uid, serverport);
    if (i < 0) {
        UIDLOCK.push_back({uid, serverport, std::make_shared<Lock>(), 0});
        i = int(UIDLOCK.size()) - 1;
    }
    ++UIDLOCK[size_t(i)].usecount;
    lock = UIDLOCK[size_t(i)].Lock;
    return 1;
}

int TDevUIDLockpoll::FindUIDatlist(const QString &uid, int srvport, LockPtr &lock) const
{
    std::lock_guard g(m_mutex);
    const int i = indexOf(uid, srvport);
    if (i < 0)
        return -1;
    lock = UIDLOCK[size_t(i)].Lock;
    return i + 1;
}

int TDevUIDLockpoll::DelUiDfromlist(const QString &uid, int srvport)
{
    std::lock_guard g(m_mutex);
    const int i = indexOf(uid.toLower(), srvport);
    if (i < 0)
        return -1;
    auto &item = UIDLOCK[size_t(i)];
    const int left = --item.usecount;
    if (left <= 0) {
        UIDLOCK.erase(UIDLOCK.begin() + i);
        return 0;
    }
    return left;
}

void TDevUIDLockpoll::ClearULList()
{
    std::lock_guard g(m_mutex);
    UIDLOCK.clear();
}

int TDevUIDLockpoll::count() const
{
    std::lock_guard g(m_mutex);
    return int(UIDLOCK.size());
}

int TDevUIDLockpoll::useCount(const QString &uid, int srvport) const
{
    std::lock_guard g(m_mutex);
    const int i = indexOf(uid, srvport);
    return i < 0 ? 0 : UIDLOCK[size_t(i)].usecount;
}
