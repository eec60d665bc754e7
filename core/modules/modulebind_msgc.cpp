#include "core/modules/modulebind_msgc.h"

#include "core/helpers/winmsg.h"
#include "core/modules/global_msgdef.h"

TModulesBind_msg::~TModulesBind_msg()
{
    freeModuleObj();
}

void TModulesBind_msg::DoUpdateGUIItem(TBaseModulesObjClass *, int, const void *Withdata, int WithDatasize)
{
    if (WithDatasize != SIZE_GUIINTFINFO || !Withdata)
        return;
    const auto &info = *static_cast<const TGUIIntfInfo *>(Withdata);
    const int index = info.msgPoolIndex;
    TModStatePool *pool = modStatePool();
    if (!pool || !TModStatePool::IsValidModSlotIndex(index))
        return;

    switch (info.MsgType) {
    case MSGTYPE_EVENT: {
        bool changed = false;
        if (pool->storeSlot(index, info, &TGUIIntfInfo::cymsg, &changed) && changed)
            postWindowMessage(FMsgFrm.load(), WM_MODSTATE_EVENT, info.Mainid, index);
        break;
    }
    case MSGTYPE_RTSTATE:
        if (pool->storeSlot(index, info))
            postWindowMessage(FMsgFrm.load(), WM_MODSTATE_RT, info.Mainid, index);
        break;
    default:
        break;
    }
}

void TModulesBind_msg::DoPostMsgToMainFrm(TBaseModulesObjClass *, int, const void *Withdata, int WithDatasize)
{
    if (WithDatasize != SIZE_GUIINTFINFO || !Withdata)
        return;
    const auto &info = *static_cast<const TGUIIntfInfo *>(Withdata);
    // The main window reads the slot named here: a module without one has nothing to show.
    if (info.MsgType == MSGTYPE_MAINFRM && TModStatePool::IsValidModSlotIndex(info.msgPoolIndex))
        postWindowMessage(FMsgFrm.load(), WM_MODSTATE_MAINFRM, info.Mainid, info.msgPoolIndex);
}
