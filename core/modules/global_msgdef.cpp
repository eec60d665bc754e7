#include "core/modules/global_msgdef.h"

namespace {
std::unique_ptr<TModStatePool> g_pool;
}

TModStatePool::TModStatePool()
{
    for (auto &slot : m_slots)
        slot.info.msgPoolIndex = 0;
}

bool TModStatePool::AllocModSlotByKey(int key, int &index)
{
    if (key == 0)
        return false;
    std::lock_guard guard(m_tableLock);
    int firstFree = -1;
    for (int i = 0; i < kModStatePoolSize; ++i) {
        const int k = m_slots[i].key.load(std::memory_order_relaxed);
        if (k == key) {
            index = i;
            return true;
        }
        if (k == 0 && firstFree < 0)
            firstFree = i;
    }
    if (firstFree < 0)
        return false;
    m_slots[firstFree].key.store(key, std::memory_order_release);
    index = firstFree;
    return true;
}

bool TModStatePool::FreeModSlotByKey(int key)
{
    if (key == 0)
        return false;
    std::lock_guard guard(m_tableLock);
    for (auto &slot : m_slots) {
        if (slot.key.load(std::memory_order_relaxed) == key) {
            slot.key.store(0, std::memory_order_release);
            return true;
        }
    }
    return false;
}

bool TModStatePool::storeSlot(int index, const TGUIIntfInfo &info, QString TGUIIntfInfo::*compareField, bool *changed)
{
    if (!IsValidModSlotIndex(index))
        return false;
    Slot &slot = m_slots[index];
    std::lock_guard guard(slot.lock);
    if (compareField && changed)
        *changed = slot.info.*compareField != info.*compareField;
    slot.info = info;
    return true;
}

bool TModStatePool::readSlot(int index, int expectedKey, TGUIIntfInfo &out) const
{
    if (!IsValidModSlotIndex(index) || expectedKey == 0)
        return false;
    const Slot &slot = m_slots[index];
    std::lock_guard guard(slot.lock);
    if (slot.key.load(std::memory_order_acquire) != expectedKey)
        return false;
    out = slot.info;
    return true;
}

int TModStatePool::keyOf(int index) const
{
    return IsValidModSlotIndex(index) ? m_slots[index].key.load(std::memory_order_acquire) : 0;
}

void InitPool()
{
    g_pool = std::make_unique<TModStatePool>();
}

void FreePool()
{
    g_pool.reset();
}

TModStatePool *modStatePool()
{
    return g_pool.get();
}
