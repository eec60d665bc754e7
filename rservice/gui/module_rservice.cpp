#include "rservice/gui/module_rservice.h"

#include "core/app/globals.h"
#include "core/db/cashDbservice.h"
#include "core/db/connectiondefs.h"
#include "core/gui/telnettool.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/global_msgdef.h"
#include "core/modules/modfrmobj.h"
#include "lua/module_varnol_utils.h"
#include "rservice/gui/cfgrservicew.h"
#include "rservice/gui/rsenv.h"
#include "rservice/gui/rservicew.h"
#include "rservice/rsdb.h"
#include "rservice/rserviceserver.h"

namespace {

constexpr int SIZE_TEXTREF = 8;

} // namespace

TModule_rservice::TModule_rservice() = default;

TModule_rservice::~TModule_rservice()
{
    StopObjService();
    delete G远程服务主窗体.data();
}

void TModule_rservice::initself()
{
    TBaseModulesObjClass::initself();
}

void TModule_rservice::freeself()
{
    TBaseModulesObjClass::freeself();
}

QString TModule_rservice::GetModuleName() const
{
    return GetCfgMsgByNetworkMode();
}

QString TModule_rservice::GetCfgMsgByNetworkMode() const
{
    return getmsgstr(QStringLiteral("msg_showluamod"), {GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLMemo});
}

QString TModule_rservice::GetCyMsgByNetworkMode() const
{
    return getmsgstr(QStringLiteral("msg_showrservicee"));
}

QString TModule_rservice::GetRTMsgByNetworkMode() const
{
    const TRserviceserver *server = G远程服务主窗体 ? G远程服务主窗体->server() : nullptr;
    if (server && server->isRunning())
        return getmsgstr(QStringLiteral("msg_runrservice"));
    // A server that could not start (a port in use or refused) says why in the module's row;
    // one that was stopped or has not been started says that.
    if (server && !server->lastError().isEmpty())
        return server->lastError();
    return QString::fromUtf8(kRsServerStopped);
}

bool TModule_rservice::SetModuleConfigByTS(NameValueList &list)
{
    bool okMain = false, okParent = false;
    const int mainid = list.value(QStringLiteral("mainid")).toInt(&okMain);
    const int parent = list.value(QStringLiteral("PARENTID")).toInt(&okParent);
    if (!okMain || !okParent)
        return false;
    TVARNOLComm_WorkInfo &v = GVARNOL_WorkInfo.VARNOLComm_WorkInfo;
    v.Mainid = mainid;
    v.Parentid = parent;
    v.VARNOLMemo = list.valueWB(QStringLiteral("varnolMemo"), getmsgstr(QStringLiteral("msg_notmemo")));
    v.VARNOLType = list.value(QStringLiteral("VARNOLType"), QStringLiteral("No type"));
    v.ImgIndex = list.value(QStringLiteral("imgindex"), QStringLiteral("0")).toInt();
    GVARNOL_WorkInfo.TCPIPClient_WorkInfo.Rhost = list.value(QStringLiteral("Cli_ConnectHost"));
    list.valueWB(QStringLiteral("setupmodpwd"), QString());
    list.valueWB(QStringLiteral("exectrlpwd"), QString());
    list.valueWB(QStringLiteral("project"), QStringLiteral("默认项目"));
    GCommNodeDataInfo.MainID = mainid;
    GCommNodeDataInfo.PARENTID = parent;
    return true;
}

void TModule_rservice::检查编程窗体()
{
    if (G远程服务主窗体)
        return;
    auto *w = new T远程服务主窗体;
    w->initself();
    TBasedbserivce_class *svc = GModFrmObj ? GModFrmObj->CashDbserivce : nullptr;
    w->ConfigFrmObject(this, MACT_SETDBSERVICE, svc, SIZE_OBJREF);
    w->ConfigFrmObject(this, 5003, &GVARNOL_WorkInfo, SIZE_VARNOL_WORKINFO);
    int mainid = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid;
    w->ConfigFrmObject(this, 305, &mainid, SIZE_INT);
    w->ConfigFrmObject(this, 308, &GModuleCfglist, SIZE_OBJREF);
    TRsCfgPair pair{this, &GModuleCfglist};
    w->ConfigFrmObject(this, 5011, &pair, SIZE_OBJPAIR);
    w->GModuleParent = this;
    w->GBindParent = ModuleParent;
    G远程服务主窗体 = w;
}

bool TModule_rservice::StartObjService()
{
    if (!ConfigInited())
        return false;
    检查编程窗体();
    setActive(true);
    takeStateSlot(GCommNodeDataInfo.MainID);
    T远程服务主窗体 *w = G远程服务主窗体;
    w->show();
    const bool started = w->自动启动服务器();
    // The row's record (its Mainid and slot) for the state texts the module raises.
    int size = SIZE_GUIINTFINFO;
    ConfigModuleObject(this, MACT_GETGUIINFO, &GGUIIntfInfo, size);
    RTEvent(this, 0, nullptr, 0);
    return started;
}

bool TModule_rservice::StopObjService()
{
    if (!ConfigInited())
        return false;
    if (G远程服务主窗体)
        G远程服务主窗体->停止服务器();
    giveBackStateSlot(GCommNodeDataInfo.MainID);
    setActive(false);
    return true;
}

void TModule_rservice::CyEvent(void *, int act, const void *, int)
{
    raiseCycleText(act, GetCyMsgByNetworkMode());
}

void TModule_rservice::RTEvent(void *, int, const void *, int)
{
    raiseRtText(GetRTMsgByNetworkMode());
}

int TModule_rservice::settingsDialog(int act, void *withdata)
{
    if (!withdata)
        return MRES_NOTHANDLED;
    if (act == MACT_GUIEDIT
        && !CheckPwdByCfgName(QStringLiteral("setupmodpwd"), getmsgstr(QStringLiteral("msg_cfgluaideparams")), QString(),
                              false))
        return MRES_CANCELLED;
    auto *lines = static_cast<QStringList *>(withdata);
    NameValueList list(*lines);
    if (act == MACT_GUICONFIG)
        list.append(QStringLiteral("[VARNOLPARAMS]"));
    // The row's lines hold no main id: the module's own, from its record, go with them.
    if (ConfigInited()) {
        list.setValue(QStringLiteral("mainid"), QString::number(GCommNodeDataInfo.MainID));
        list.setValue(QStringLiteral("PARENTID"), QString::number(GCommNodeDataInfo.PARENTID));
    }
    T配置远程服务参数 dialog;
    dialog.initself();
    dialog.setMode(act == MACT_GUICONFIG ? T配置远程服务参数::mmm_new : T配置远程服务参数::mmm_edit);
    dialog.SetGUICfg(list);
    if (runRserviceDialog(dialog) != QDialog::Accepted)
        return MRES_CANCELLED;
    dialog.GetGUICfg(list);
    *lines = list.lines();
    // A new module has no main id yet: its settings are applied when its record comes (act 206).
    int size = 0;
    if (ConfigModuleObject(this, MACT_SETCFGLIST, &list, size) == MRES_DONE) {
        list = GModuleCfglist; // with the defaults written back
        if (G远程服务主窗体)
            G远程服务主窗体->ConfigFrmObject(this, 5003, &GVARNOL_WorkInfo, SIZE_VARNOL_WORKINFO);
    }
    *lines = list.lines();
    return MRES_ACCEPTED;
}

int TModule_rservice::ConfigModuleObject(void *, int act, void *withdata, int &withdatasize)
{
    auto sized = [&](int want) { return withdatasize == want && withdata; };
    if (const auto common = answerVarnolModuleAct(*this, GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid, GModFrmObj, act,
                                                  withdata, withdatasize))
        return *common;
    switch (act) {
    case MACT_SETCFGLIST: {
        if (!withdata)
            return MRES_NOTHANDLED;
        NameValueList list = *static_cast<NameValueList *>(withdata);
        if (list.toText() == GModuleCfglist.toText())
            return MRES_DONE; // unchanged: nothing is registered again
        if (!SetModuleConfigByTS(list))
            return MRES_NOTHANDLED;
        const TRserviceEnv &e = rserviceEnv();
        IniFile *ini = e.ini ? e.ini() : GIniFile();
        IniFile none{QString()};
        const ConnectionDef def = rs_regconndef(list, ini ? *ini : none, programFolder());
        ConnectionDefs::global().define(def);
        ++m_registrations;
        GModuleCfglist = list;
        return MRES_DONE;
    }
    case MACT_SETHANDLEINFO: {
        if (!sized(SIZE_MODULEHANDLEINFO))
            return MRES_NOTHANDLED;
        auto *rec = static_cast<TModuleHandleInfo *>(withdata);
        NameValueList list = NameValueList::fromText(rec->moduleparams);
        list.setValue(QStringLiteral("mainid"), QString::number(rec->mainid));
        list.setValue(QStringLiteral("PARENTID"), QString::number(rec->parentid));
        int size = 0;
        if (ConfigModuleObject(this, MACT_SETCFGLIST, &list, size) != MRES_DONE)
            return MRES_NOTHANDLED;
        rec->moduleparams = GModuleCfglist.toText();
        return MRES_DONE;
    }
    case MACT_GUICONFIG:
    case MACT_GUIEDIT:
        if (G远程服务主窗体 || ConfigInited())
            检查编程窗体();
        return settingsDialog(act, withdata);
    case MACT_TELNET: {
        const ProcessStarter &s = rserviceEnv().starter;
        StartTelnetTool(GVARNOL_WorkInfo.TCPIPClient_WorkInfo.Rhost, 23, s ? s : defaultProcessStarter());
        return MRES_DONE;
    }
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
        检查编程窗体();
        runRserviceDialog(*G远程服务主窗体);
        return MRES_DONE;
    }
    case MACT_AFTEREXTFUNC:
        if (!sized(SIZE_INT))
            return MRES_NOTHANDLED;
        *static_cast<std::int32_t *>(withdata) = 0;
        return MRES_DONE;
    case MACT_GETGUIINFO: {
        if (!sized(SIZE_GUIINTFINFO))
            return MRES_NOTHANDLED;
        auto *gui = static_cast<TGUIIntfInfo *>(withdata);
        const TVARNOLComm_WorkInfo &v = GVARNOL_WorkInfo.VARNOLComm_WorkInfo;
        fillGUIRecord(*gui, GetCyMsgByNetworkMode(), GetRTMsgByNetworkMode(), v.ImgIndex, v.Mainid);
        gui->modnote = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLMemo;
        gui->MEWSFlags = GetModuleExtWorkState();
        return MRES_DONE;
    }
    case MACT_GETCYMSG:
        return answerText(withdata, GetCyMsgByNetworkMode());
    case MACT_GETCFGMSG:
        return answerText(withdata, GetCfgMsgByNetworkMode());
    case MACT_GETRTMSG:
        return answerText(withdata, GetRTMsgByNetworkMode());
    case MACT_GUILINK:
    case 3011:
        return withdatasize == SIZE_BYTE ? MRES_DONE : MRES_NOTHANDLED;
    case 3008:
        if (!sized(SIZE_OBJREF))
            return MRES_NOTHANDLED;
        GActMsgInfo = *static_cast<const QStringList *>(withdata);
        return MRES_DONE;
    case MACT_SETMODULEDIST:
    case 210:
    case MACT_TRACKLOCK:
    case MACT_QUERYDATA:
    case 329:
    case MACT_BEFOREDELETE:
    case 409:
        return MRES_DONE;
    default:
        return MRES_NOTHANDLED;
    }
}

void registerRserviceKind()
{
    setModuleObjCreator(mt_rservice, [] { return std::make_unique<TModule_rservice>(); });
}
