#include "lua/gui/module_luaide.h"

#include <QDialog>

#include "core/db/cashDbservice.h"
#include "core/helpers/prompter.h"
#include "core/gui/seldevicelist.h"
#include "core/gui/telnettool.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/global_msgdef.h"
#include "core/modules/modfrmobj.h"
#include "lua/gui/cfgluaidew.h"
#include "lua/gui/luaidew.h"
#include "lua/module_varnol_utils.h"

namespace {

TLuaIdeEnv &env()
{
    static TLuaIdeEnv e;
    return e;
}

constexpr int SIZE_TEXTREF = 8;

} // namespace

void setLuaIdeEnv(const TLuaIdeEnv &e)
{
    env() = e;
}

const TLuaIdeEnv &luaIdeEnv()
{
    return env();
}

int runLuaIdeDialog(QDialog &dialog)
{
    return env().runDialog ? env().runDialog(dialog) : dialog.exec();
}

TModule_luaide::TModule_luaide() = default;

TModule_luaide::~TModule_luaide()
{
    StopObjService();
    delete Gprogluaidew.data();
}

void TModule_luaide::initself()
{
    TBaseModulesObjClass::initself();
    m_closed = false;
}

void TModule_luaide::freeself()
{
    TBaseModulesObjClass::freeself();
}

QString TModule_luaide::GetModuleName() const
{
    QString name;
    int size = SIZE_TEXTREF;
    const_cast<TModule_luaide *>(this)->ConfigModuleObject(nullptr, MACT_GETCFGMSG, &name, size);
    return name;
}

TMEWSFlags TModule_luaide::GetModuleExtWorkState() const
{
    switch (GetModuleWorkState()) {
    case mws_warning: return TMEWSFlags{mews_warning};
    case mws_alarm: return TMEWSFlags{mews_alarmed};
    case mws_stoped: return TMEWSFlags{mews_modstoped};
    default: return TMEWSFlags{};
    }
}

QString TModule_luaide::GetCfgMsgByNetworkMode() const
{
    return getmsgstr(QStringLiteral("msg_showluamod"), {GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLMemo});
}

QString TModule_luaide::GetCyMsgByNetworkMode() const
{
    // A refused setting stays visible in the row instead of the usual text.
    return refusal.isEmpty() ? getmsgstr(QStringLiteral("msg_showluaide")) : refusal;
}

QString TModule_luaide::GetRTMsgByNetworkMode() const
{
    return getmsgstr(QStringLiteral("msg_runluaide"));
}

bool TModule_luaide::StartOZTModbusTCPClientService()
{
    setActive(true);
    return true;
}

bool TModule_luaide::StopObjService()
{
    if (!ConfigInited())
        return false;
    const bool ok = StopOZTModbusTCPClientService();
    if (TModStatePool *pool = modStatePool())
        pool->FreeModSlotByKey(GCommNodeDataInfo.MainID);
    return ok;
}

void TModule_luaide::DoCommIOHandleEvent(int act)
{
    if (act == 3010)
        RTEvent(this, act, nullptr, 0);
}

void TModule_luaide::DoSwOutput(bool, int)
{
    DoCommIOHandleEvent(3005);
}

void TModule_luaide::DoAllSwOutput(bool on)
{
    for (int ch = 0; ch < GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLDeviceInfo.OutputCount; ++ch)
        DoSwOutput(on, ch);
}

void TModule_luaide::CyEvent(void *, int act, const void *, int)
{
    if (act != MACT_CYCLE || GGUIIntfInfo.GUIItemIndex < 0)
        return;
    QString text;
    int size = SIZE_TEXTREF;
    if (ConfigModuleObject(this, MACT_GETCYMSG, &text, size) != MRES_DONE)
        return;
    TGUIIntfInfo info = GGUIIntfInfo;
    info.cymsg = text;
    info.MsgType = MSGTYPE_EVENT;
    info.msgPoolIndex = MsgPoolindex();
    DoNeedUpdateGUI(info);
}

void TModule_luaide::RTEvent(void *, int, const void *, int)
{
    if (!Active())
        return;
    QString text;
    int size = SIZE_TEXTREF;
    ConfigModuleObject(this, MACT_GETRTMSG, &text, size);
    TGUIIntfInfo info = GGUIIntfInfo;
    info.rtmsg = text;
    size = SIZE_RTDATA;
    if (ConfigModuleObject(this, 3009, nullptr, size) != MRES_DONE)
        return;
    info.MsgType = MSGTYPE_RTSTATE;
    info.msgPoolIndex = MsgPoolindex();
    DoNeedUpdateGUI(info);
}

bool TModule_luaide::SetModuleConfigByTS(const NameValueList &list)
{
    return Do_SetModuleConfigByTS(list);
}

bool TModule_luaide::Do_SetModuleConfigByTS(const NameValueList &list)
{
    TVARNOL_WorkInfo info;
    QString why;
    if (!readVarnolWorkInfo(list, info, &why)) {
        refusal = getmsgstr(QStringLiteral("msg_modulehandinfoerror")) + u' ' + why;
        return false;
    }
    refusal.clear();
    GVARNOL_WorkInfo = info;
    GVarnolNetworkmode = info.VARNOLComm_WorkInfo.VARNOLWorkMode;
    GCommNodeDataInfo.MainID = info.VARNOLComm_WorkInfo.Mainid;
    GCommNodeDataInfo.PARENTID = info.VARNOLComm_WorkInfo.Parentid;
    return true;
}

void TModule_luaide::检查编程窗体()
{
    if (Gprogluaidew)
        return;
    const TLuaIdeEnv &e = env();
    auto *w = new Tlua编程界面(e.ini ? e.ini() : nullptr, e.prompter);
    w->setDiscoveryWindow(e.muster ? e.muster() : nullptr);
    w->initself();
    TBasedbserivce_class *svc = GModFrmObj ? GModFrmObj->CashDbserivce : nullptr;
    w->ConfigFrmObject(MACT_SETDBSERVICE, svc, SIZE_OBJREF);
    w->ConfigFrmObject(5003, &GVARNOL_WorkInfo, SIZE_VARNOL_WORKINFO);
    int mainid = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid;
    w->ConfigFrmObject(305, &mainid, SIZE_INT);
    w->ConfigFrmObject(308, &GModuleCfglist, SIZE_OBJREF);
    Gprogluaidew = w;
}

int TModule_luaide::settingsDialog(int act, void *withdata)
{
    if (!withdata)
        return MRES_NOTHANDLED;
    auto *lines = static_cast<QStringList *>(withdata);
    // Settings refused when the module was built: the row's own lines are the start.
    QString text = GModuleCfglist.isEmpty() ? NameValueList(*lines).toText() : GModuleCfglist.toText();
    if (GModuleCfglist.isEmpty()) {
        NameValueList seed = NameValueList::fromText(text);
        seed.setValue(QStringLiteral("mainid"), QString::number(m_info.mainid));
        seed.setValue(QStringLiteral("PARENTID"), QString::number(m_info.parentid));
        text = seed.toText();
    }
    TDeviceDef product;
    bool haveProduct = false;
    if (act == MACT_GUICONFIG) {
        TBasedbserivce_class *svc = GModFrmObj ? GModFrmObj->CashDbserivce : nullptr;
        Tseldevicelist picker(svc);
        picker.fill(QStringLiteral("LUAIDE"));
        if (runLuaIdeDialog(picker) != QDialog::Accepted || !picker.selected(product))
            return MRES_NOTHANDLED;
        haveProduct = true;
        text += QStringLiteral("\r\n[VARNOLPARAMS]\r\n") + product.PARAMS;
    }
    NameValueList list = NameValueList::fromText(text);
    if (haveProduct) {
        list.setValue(QStringLiteral("VARNOLType"), product.DEVNAME);
        GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLType = product.DEVNAME;
    }
    *lines = list.lines();
    检查编程窗体();

    Tcfgluaidew dialog(env().prompter);
    dialog.initself();
    dialog.SetWorkMode(GVarnolNetworkmode, act == MACT_GUICONFIG ? Tcfgluaidew::mmm_new : Tcfgluaidew::mmm_edit);
    if (act == MACT_GUIEDIT
        && !CheckPwdByCfgName(QStringLiteral("setupmodpwd"), getmsgstr(QStringLiteral("msg_cfgluaideparams")), QString(),
                              false))
        return MRES_NOTHANDLED;
    if (!dialog.SetGUICfg(list, haveProduct ? &product : nullptr)) {
        TVARNOL_WorkInfo unused;
        QString why;
        readVarnolWorkInfo(list, unused, &why);
        (env().prompter ? *env().prompter : prompter())
            .showError(getmsgstr(QStringLiteral("msg_modulehandinfoerror")) + u' ' + why);
        return MRES_NOTHANDLED;
    }
    if (runLuaIdeDialog(dialog) != QDialog::Accepted)
        return MRES_CANCELLED;
    dialog.GetGUICfg(list);
    *lines = list.lines();
    int size = 0;
    if (ConfigModuleObject(this, MACT_SETCFGLIST, &list, size) == MRES_DONE && Gprogluaidew)
        Gprogluaidew->ConfigFrmObject(5003, &GVARNOL_WorkInfo, SIZE_VARNOL_WORKINFO);
    return MRES_ACCEPTED;
}

int TModule_luaide::ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize)
{
    Q_UNUSED(sender);
    auto sized = [&](int want) { return withdatasize == want && withdata; };
    if (const auto common = answerVarnolModuleAct(*this, GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid, GModFrmObj, act,
                                                  withdata, withdatasize))
        return *common;
    switch (act) {
    case MACT_SETCFGLIST: {
        if (!withdata)
            return MRES_NOTHANDLED;
        const NameValueList &list = *static_cast<NameValueList *>(withdata);
        if (!SetModuleConfigByTS(list))
            return MRES_NOTHANDLED;
        GModuleCfglist = list;
        return MRES_DONE;
    }
    case MACT_SETHANDLEINFO: {
        if (!sized(SIZE_MODULEHANDLEINFO))
            return MRES_NOTHANDLED;
        m_info = *static_cast<const TModuleHandleInfo *>(withdata);
        // Known even when the settings are refused, so the module can still be stopped and
        // deleted, and its row shows why.
        if (!ConfigInited()) {
            GCommNodeDataInfo.MainID = m_info.mainid;
            GCommNodeDataInfo.PARENTID = m_info.parentid;
        }
        NameValueList list = NameValueList::fromText(m_info.moduleparams);
        if (list.isEmpty()) {
            refusal = getmsgstr(QStringLiteral("msg_modulehandinfoerror"));
            return MRES_NOTHANDLED;
        }
        list.setValue(QStringLiteral("mainid"), QString::number(m_info.mainid));
        list.setValue(QStringLiteral("PARENTID"), QString::number(m_info.parentid));
        int size = 0;
        return ConfigModuleObject(this, MACT_SETCFGLIST, &list, size) == MRES_DONE ? MRES_DONE : MRES_NOTHANDLED;
    }
    case MACT_GUICONFIG:
    case MACT_GUIEDIT:
        return settingsDialog(act, withdata);
    case MACT_TELNET: {
        // The controller's telnet port, whatever its settings say.
        const ProcessStarter &s = env().starter;
        StartTelnetTool(GVARNOL_WorkInfo.TCPIPClient_WorkInfo.Rhost, 23, s ? s : defaultProcessStarter());
        return MRES_DONE;
    }
    case 210:
    case MACT_TRACKLOCK:
    case MACT_QUERYDATA:
    case 329:
    case MACT_BEFOREDELETE:
    case 409:
        return MRES_DONE;
    case MACT_GETWORKSTATE: {
        if (!sized(SIZE_MODOBJWORKSTATE))
            return MRES_NOTHANDLED;
        auto *state = static_cast<TModuleObjWorkStateInfo *>(withdata);
        if (CheckPwdByCfgName(QStringLiteral("setupmodpwd"), getmsgstr(QStringLiteral("msg_cfgluaideparams")), QString(),
                              false)) {
            state->StateCode = 0;
            return MRES_DONE;
        }
        state->StateStr = getmsgstr(QStringLiteral("msg_pwderror"));
        return MRES_NOTHANDLED;
    }
    case MACT_EXTFUNC: {
        if (!sized(SIZE_OBJPAIR))
            return MRES_NOTHANDLED;
        检查编程窗体();
        QPointer<Tlua编程界面> w = Gprogluaidew;
        w->ConfigFrmObject(5011, withdata, withdatasize);
        runLuaIdeDialog(*w);
        // A window in normal mode is gone once it was closed; the next act makes a new one.
        if (w && !w->srvMode())
            delete w.data();
        Gprogluaidew = nullptr;
        return MRES_DONE;
    }
    case MACT_AFTEREXTFUNC:
        if (withdata)
            *static_cast<std::int32_t *>(withdata) = 0;
        return MRES_DONE;
    case MACT_GETGUIINFO: {
        if (!sized(SIZE_GUIINTFINFO))
            return MRES_NOTHANDLED;
        auto *gui = static_cast<TGUIIntfInfo *>(withdata);
        gui->modulename = GetModuleName();
        gui->cfgmsg = gui->modulename;
        QString cy, rt;
        int size = SIZE_TEXTREF;
        if (ConfigModuleObject(this, MACT_GETCYMSG, &cy, size) != MRES_DONE)
            return MRES_NOTHANDLED;
        size = SIZE_TEXTREF;
        if (ConfigModuleObject(this, MACT_GETRTMSG, &rt, size) != MRES_DONE)
            return MRES_NOTHANDLED;
        size = SIZE_RTDATA;
        if (ConfigModuleObject(this, 3009, nullptr, size) != MRES_DONE)
            return MRES_NOTHANDLED;
        TMEWSFlags flags;
        size = SIZE_MEWSFLAGS;
        if (ConfigModuleObject(this, MACT_GETEXTWORKSTATE, &flags, size) != MRES_DONE)
            return MRES_NOTHANDLED;
        gui->cymsg = cy;
        gui->rtmsg = rt;
        gui->ImgIndex = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.ImgIndex;
        gui->Mainid = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid;
        gui->msgPoolIndex = MsgPoolindex();
        gui->ModuleObject = this;
        gui->GUIItemIndex = GGUIIntfInfo.GUIItemIndex;
        gui->modnote = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLMemo;
        gui->MEWSFlags = flags;
        return MRES_DONE;
    }
    case MACT_GETCYMSG:
    case MACT_GETRTMSG:
        if (!sized(SIZE_TEXTREF))
            return MRES_NOTHANDLED;
        *static_cast<QString *>(withdata) = act == MACT_GETCYMSG ? GetCyMsgByNetworkMode() : GetRTMsgByNetworkMode();
        return MRES_DONE;
    case MACT_GETCFGMSG:
        if (!withdata)
            return MRES_NOTHANDLED;
        *static_cast<QString *>(withdata) = GetCfgMsgByNetworkMode();
        return MRES_DONE;
    case MACT_GUILINK:
    case 3011:
        return sized(SIZE_BYTE) ? MRES_DONE : MRES_NOTHANDLED;
    case 3008:
        if (!sized(SIZE_OBJREF))
            return MRES_NOTHANDLED;
        GActMsgInfo = static_cast<const QStringList *>(withdata)->join(QStringLiteral("\r\n")).split(QStringLiteral("\r\n"));
        return MRES_DONE;
    case 3013:
    case 3016: {
        if (!sized(SIZE_OBJPAIR))
            return MRES_NOTHANDLED;
        auto *out = static_cast<TLuaIoCountInfo *>(withdata);
        const TVARNOLDeviceInfo &d = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLDeviceInfo;
        out->count = act == 3013 ? d.OutputCount : d.InputCount;
        out->reserved = 0;
        out->params = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLParams;
        return MRES_DONE;
    }
    case MACT_SETMODULEDIST:
        return MRES_DONE;
    default:
        return MRES_NOTHANDLED;
    }
}
