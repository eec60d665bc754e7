#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "core/helpers/winmsg.h"
#include "core/types/typedefvclc.h"

// Window messages that carry a module's pool slot to the main window (WParam = Mainid, LParam = slot).
// WM_MODSTATE_RT ($0465, MsgType 416) and WM_MODSTATE_EVENT ($0466, MsgType 415) come from winmsg.h.
constexpr int WM_MODSTATE_NONE = WM_MODMSG_SPARE;       // never posted by the framework
constexpr int WM_MODSTATE_MAINFRM = WM_MODMSG_MAINFRM;  // message for the main window (MsgType 2503)

constexpr int kModStatePoolSize = 1024;

// Ties a list item to a module row.
struct TGUIBindModClass
{
    TModuleHandleInfo ModuleHandleInfo;
    int ModuleIndex = -1;
};

// The module state message pool: module threads copy their TGUIIntfInfo into their slot and post the
// slot index; the main window copies it back out. Each slot has its own lock; the table lock guards
// allocation only, and no slot lock is ever taken while it is held.
class TModStatePool
{
public:
    TModStatePool();
    TModStatePool(const TModStatePool &) = delete;
    TModStatePool &operator=(const TModStatePool &) = delete;

    // The slot that already holds key, else the first free one. Key 0 marks a free slot and never
    // gets one; false also when all slots are taken.
    bool AllocModSlotByKey(int key, int &index);
    // Frees the slot of key; false when no slot holds it.
    bool FreeModSlotByKey(int key);
    static bool IsValidModSlotIndex(int index) { return index >= 0 && index < kModStatePoolSize; }

    // Copies info into the slot under its lock. When compareField is given, *changed tells whether that
    // text differs from the one the slot held before. False for an invalid index.
    bool storeSlot(int index, const TGUIIntfInfo &info, QString TGUIIntfInfo::*compareField = nullptr,
                   bool *changed = nullptr);
    // Copies the slot out under its lock, but only while it still belongs to expectedKey: a message
    // posted for a module whose slot was freed and reused meanwhile is not applied to the wrong row.
    bool readSlot(int index, int expectedKey, TGUIIntfInfo &out) const;

    int keyOf(int index) const;

private:
    struct Slot
    {
        std::atomic<int> key{0};
        mutable std::mutex lock;
        TGUIIntfInfo info;
    };

    std::mutex m_tableLock;
    std::array<Slot, kModStatePoolSize> m_slots;
};

// The process-wide pool, created by InitPool at start-up and freed by FreePool at shut-down.
void InitPool();
void FreePool();
TModStatePool *modStatePool();
