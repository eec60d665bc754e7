#include "core/modules/basemodulebindc.h"

#include <array>

#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/baseModuledistc.h"
#include "core/modules/basemoduleobjc.h"
#include "core/modules/global_msgdef.h"

namespace {

std::array<TModuleObjCreator, kModuleTypeCount> &creators()
{
    static std::array<TModuleObjCreator, kModuleTypeCount> c;
    return c;
}

bool hasModuleObject(TModuletype kind)
{
    return kind == mt_luaide || kind == mt_rservice || kind == mt_trtdb || kind == mt_gwctrl;
}

// Acts 207 and 208 are accepted with 204; any other answer is a refusal and must stay non-zero.
int dialogAnswer(int answer)
{
    if (answer == MRES_ACCEPTED)
        return MRES_DONE;
    return answer == MRES_DONE ? MRES_NOTHANDLED : answer;
}

} // namespace

bool setModuleObjCreator(TModuletype kind, TModuleObjCreator creator)
{
    if (!hasModuleObject(kind))
        return false;
    creators()[kind] = std::move(creator);
    return true;
}

TBaseModulesBindClass::TBaseModulesBindClass() = default;

TBaseModulesBindClass::~TBaseModulesBindClass()
{
    freeModuleObj();
}

int TBaseModulesBindClass::ConfigModBindObject(void *Sender, int act, void *withdata, int &withdatasize)
{
    switch (act) {
    case MACT_BIND_SETHANDLEINFO: {
        if (!BindParent || withdatasize != SIZE_MODULEHANDLEINFO || !withdata)
            return MRES_NOTHANDLED;
        auto *info = static_cast<TModuleHandleInfo *>(withdata);
        TModuletype kind = mt_none;
        if (!strtomoduletype(info->modhandle, kind) || info->mainid <= 0 || info->modname.isEmpty()
            || info->modhandle.isEmpty()) {
            info->workstate = getmsgstr(QStringLiteral("msg_modulehandinfoerror"));
            info->workstatecode = -1;
            return MRES_NOTHANDLED;
        }
        GModuleObjtype = kind;
        GModuleHandleInfo = *info;
        GModuleParams = NameValueList::fromText(info->moduleparams).lines();
        if (BuildSelfModuleObj())
            return MRES_DONE;
        // A kind this console has no object for, or a module that refused its record.
        info->workstate = getmsgstr(QStringLiteral("msg_modobjbuilderror"));
        info->workstatecode = -1;
        return MRES_NOTHANDLED;
    }
    case MACT_BIND_START:
        return StartModuleObjService() ? MRES_DONE : MRES_NOTHANDLED;
    default:
        break;
    }

    if (!ModuleObj)
        return MRES_NOTHANDLED;
    switch (act) {
    case MACT_GUICONFIG:
        return dialogAnswer(ModuleObj->ConfigModuleObject(Sender, act, withdata, withdatasize));
    case MACT_GUIEDIT:
        withdatasize = SIZE_OBJREF;
        return dialogAnswer(ModuleObj->ConfigModuleObject(Sender, act, withdata, withdatasize));
    case MACT_GETWORKSTATE:
    case MACT_GETGUIINFO:
    case MACT_GUILINK:
        ModuleObj->ConfigModuleObject(Sender, act, withdata, withdatasize);
        return MRES_DONE;
    default:
        return ModuleObj->ConfigModuleObject(Sender, act, withdata, withdatasize);
    }
}

bool TBaseModulesBindClass::BuildSelfModuleObj()
{
    freeModuleObj();

    if (GModuleObjtype == mt_brmnet) {
        // Kept so the row has an object, but the kind has no service: the build is refused.
        ModuleObj = std::make_unique<TBaseModulesObjClass>();
        ModuleObj->setModuletype(mt_brmnet);
        ModuleObj->ModuleParent = this;
        return false;
    }
    if (!hasModuleObject(GModuleObjtype) || !creators()[GModuleObjtype])
        return false;

    std::unique_ptr<TBaseModulesObjClass> obj = creators()[GModuleObjtype]();
    if (!obj)
        return false;
    obj->setModuletype(GModuleObjtype);
    obj->ModuleParent = this;
    obj->initself();

    int size = 0;
    if (GModuleObjtype == mt_luaide || GModuleObjtype == mt_rservice) {
        size = SIZE_MODULEHANDLEINFO;
        obj->ConfigModuleObject(this, MACT_SETHANDLEINFO, &GModuleHandleInfo, size);
        size = SIZE_OBJREF;
        TModFrmObj *frm = BindParent ? BindParent->ModFrmObj() : nullptr;
        if (obj->ConfigModuleObject(this, MACT_SETMODFRMOBJ, frm, size) != MRES_DONE)
            return false;
        size = 0;
        if (obj->ConfigModuleObject(this, MACT_SETMODULEDIST, nullptr, size) != MRES_DONE)
            return false;
    } else {
        size = SIZE_OBJREF;
        obj->ConfigModuleObject(this, MACT_SETDBSERVICE, BindParent ? BindParent->CashDbserivce() : nullptr, size);
        size = SIZE_MODULEHANDLEINFO;
        if (obj->ConfigModuleObject(this, MACT_SETHANDLEINFO, &GModuleHandleInfo, size) != MRES_DONE)
            return false;
    }

    obj->OnNeedUpdateGUI = [this](TBaseModulesObjClass *s, int a, const void *d, int n) { DoUpdateGUIItem(s, a, d, n); };
    obj->OnPostMsgToMainFrm = [this](TBaseModulesObjClass *s, int a, const void *d, int n) {
        DoPostMsgToMainFrm(s, a, d, n);
    };
    ModuleObj = std::move(obj);
    return true;
}

bool TBaseModulesBindClass::StartModuleObjService()
{
    if (!ModuleObj)
        return false;
    if (GModuleObjtype == mt_mirrow) {
        int size = SIZE_OBJREF;
        ModuleObj->ConfigModuleObject(this, MACT_SETDBSERVICE, BindParent ? BindParent->CashDbserivce() : nullptr,
                                      size);
    }
    // A start that failed half-way may have left threads behind: the binding stops it all the same.
    m_started = true;
    return ModuleObj->StartObjService();
}

bool TBaseModulesBindClass::StopModuleObjService()
{
    if (!ModuleObj)
        return false;
    if (!ModuleObj->StopObjService())
        return false;
    m_started = false;
    // The module may never have taken a slot, or it was freed already: the module is stopped
    // either way, so that is no failure of the stop.
    if (TModStatePool *pool = modStatePool())
        pool->FreeModSlotByKey(GModuleHandleInfo.mainid);
    ModuleObj->setMsgPoolindex(-1);
    return true;
}

void TBaseModulesBindClass::DoUpdateGUIItem(TBaseModulesObjClass *, int, const void *, int) {}

void TBaseModulesBindClass::DoPostMsgToMainFrm(TBaseModulesObjClass *, int, const void *, int) {}

QString TBaseModulesBindClass::GetBindName() const
{
    return GModuleHandleInfo.modname;
}

void TBaseModulesBindClass::SetGUILVItem(void *AGUIItem)
{
    std::lock_guard guard(GGUIItemLock);
    FGUIItem = AGUIItem;
}

bool TBaseModulesBindClass::DoBindGUIToObj()
{
    if (!ModuleObj)
        return false;
    return ModuleObj->SetGUIObject(GetGUIItem(), ogit_lv);
}

void *TBaseModulesBindClass::GetGUIItem() const
{
    std::lock_guard guard(GGUIItemLock);
    return FGUIItem;
}

void TBaseModulesBindClass::freeModuleObj()
{
    if (!ModuleObj)
        return;
    // The module's threads must be gone before the object they use is freed.
    if (m_started)
        StopModuleObjService();
    ModuleObj->OnNeedUpdateGUI = nullptr;
    ModuleObj->OnPostMsgToMainFrm = nullptr;
    ModuleObj.reset();
    m_started = false;
}
