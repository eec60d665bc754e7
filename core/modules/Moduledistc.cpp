#include "core/modules/Moduledistc.h"

#include "core/modules/basemodulebindc.h"
#include "core/modules/basemoduleobjc.h"

int TModuleDist::SynModuleToGUI_LV_ByParentid(int parentid)
{
    int refreshed = 0;
    for (TBaseModulesBindClass *binding : snapshot()) {
        if (binding->GModuleHandleInfo.parentid != parentid || !binding->ModuleObj)
            continue;
        TGUIIntfInfo info;
        int size = SIZE_GUIINTFINFO;
        if (binding->ConfigModBindObject(this, MACT_GETGUIINFO, &info, size) != MRES_DONE)
            continue;
        info.MsgType = MSGTYPE_RTSTATE;
        binding->DoUpdateGUIItem(binding->ModuleObj.get(), MACT_NEEDUPDATEGUI, &info, SIZE_GUIINTFINFO);
        ++refreshed;
    }
    return refreshed;
}
