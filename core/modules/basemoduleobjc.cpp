#include "core/modules/basemoduleobjc.h"

#include "core/helpers/strhelpers.h"
#include "core/modules/global_msgdef.h"

namespace {

TModPwdAsker &asker()
{
    static TModPwdAsker a;
    return a;
}

// The stored value is either a hash (written by the settings windows) or, in rows written before,
// the password itself; a plain one is re-stored hashed once it has matched.
bool passwordMatches(NameValueList &cfg, const QString &keyname, const QString &stored, const QString &typed)
{
    if (isHashedPassword(stored))
        return checkPassword(stored, typed, QString()).matched;
    if (!constantTimeEquals(stored.toUtf8(), typed.toUtf8()))
        return false;
    cfg.setValue(keyname, hashPassword(typed));
    return true;
}

} // namespace

void setModPwdAsker(TModPwdAsker a)
{
    asker() = std::move(a);
}

const TModPwdAsker &modPwdAsker()
{
    return asker();
}

QString modPwdCaption()
{
    return QStringLiteral("需要口令认证");
}

TBaseModulesObjClass::TBaseModulesObjClass() = default;

TBaseModulesObjClass::~TBaseModulesObjClass()
{
    OnNeedUpdateGUI = nullptr;
    OnPostMsgToMainFrm = nullptr;
    FMsgPoolindex.store(-1);
}

void TBaseModulesObjClass::initself()
{
    setMsgPoolindex(-1);
    GGUIIntfInfo.GUIItemIndex = -1;
}

void TBaseModulesObjClass::freeself()
{
    GModuleCfglist.clear();
}

bool TBaseModulesObjClass::InitModuleObject(const TModuleHandleInfo &)
{
    return false;
}

int TBaseModulesObjClass::ConfigModuleObject(void *, int, void *, int &)
{
    return MRES_NOTHANDLED;
}

bool TBaseModulesObjClass::GetWorkState(TModuleObjWorkStateInfo &)
{
    return false;
}

bool TBaseModulesObjClass::SetGUIObject(void *, TModuleGuiItemType)
{
    return false;
}

bool TBaseModulesObjClass::UpdateGUIDisplay()
{
    return false;
}

void TBaseModulesObjClass::RTEvent(void *, int, const void *, int) {}
void TBaseModulesObjClass::CyEvent(void *, int, const void *, int) {}
void TBaseModulesObjClass::PostMsgToMainFrm(void *, int, const void *, int) {}

// A plain module has no threads or servers: there is nothing to start or stop.
bool TBaseModulesObjClass::StartObjService()
{
    return true;
}

bool TBaseModulesObjClass::StopObjService()
{
    return true;
}

int TBaseModulesObjClass::answerText(void *withdata, const QString &text)
{
    if (!withdata)
        return MRES_NOTHANDLED;
    *static_cast<QString *>(withdata) = text;
    return MRES_DONE;
}

int TBaseModulesObjClass::configureByDialog(void *withdata, const std::function<bool(QStringList &)> &dialog)
{
    if (!withdata)
        return MRES_CANCELLED;
    auto &lines = *static_cast<QStringList *>(withdata);
    lines = GModuleCfglist.lines();
    QStringList edited = lines;
    if (!dialog || !dialog(edited))
        return MRES_CANCELLED;
    int size = int(edited.size());
    if (ConfigModuleObject(this, MACT_SETCFGLIST, &edited, size) != MRES_DONE)
        return MRES_CANCELLED;
    lines = edited;
    return MRES_ACCEPTED;
}

void TBaseModulesObjClass::takeStateSlot(int key)
{
    if (TModStatePool *pool = modStatePool()) {
        int slot = -1;
        if (pool->AllocModSlotByKey(key, slot))
            setMsgPoolindex(slot);
    }
}

void TBaseModulesObjClass::giveBackStateSlot(int key)
{
    if (TModStatePool *pool = modStatePool())
        pool->FreeModSlotByKey(key);
    setMsgPoolindex(-1);
}

void TBaseModulesObjClass::DoNeedUpdateGUI(const TGUIIntfInfo &idata)
{
    if (!OnNeedUpdateGUI || !FActive.load())
        return;
    const TGUIIntfInfo copy = idata;
    OnNeedUpdateGUI(this, MACT_NEEDUPDATEGUI, &copy, SIZE_GUIINTFINFO);
}

void TBaseModulesObjClass::DoPostMainFrmMsg(const TGUIIntfInfo &idata)
{
    if (!OnPostMsgToMainFrm || !FActive.load())
        return;
    const TGUIIntfInfo copy = idata;
    OnPostMsgToMainFrm(this, MACT_POSTTOMAINFRM, &copy, SIZE_GUIINTFINFO);
}

bool TBaseModulesObjClass::CheckPwdByCfgName(const QString &keyname, const QString &title,
                                             const QString &defaultpwd, bool mustinputpwd)
{
    const QString stored =
        defaultpwd.isEmpty() ? GModuleCfglist.value(keyname) : GModuleCfglist.valueWB(keyname, defaultpwd);
    if (stored.isEmpty())
        return !mustinputpwd;
    const TModPwdAsker &ask = asker();
    if (!ask)
        return false;
    QString typed;
    if (!ask(modPwdCaption(), title, typed))
        return false;
    return passwordMatches(GModuleCfglist, keyname, stored, typed);
}

std::optional<int> TBaseModulesObjClass::answerSettingsModuleAct(int act, void *withdata, int withdatasize,
                                                                 bool paramsRequired)
{
    switch (act) {
    case MACT_SETHANDLEINFO: {
        if (withdatasize != SIZE_MODULEHANDLEINFO || !withdata)
            return MRES_NOTHANDLED;
        const auto *rec = static_cast<const TModuleHandleInfo *>(withdata);
        NameValueList lines = NameValueList::fromText(rec->moduleparams);
        if (paramsRequired && lines.lines().isEmpty())
            return MRES_NOTHANDLED;
        lines.setValue(QStringLiteral("MAINID"), QString::number(rec->mainid));
        lines.setValue(QStringLiteral("PARENTID"), QString::number(rec->parentid));
        QStringList l = lines.lines();
        int size = int(l.size());
        return ConfigModuleObject(this, MACT_SETCFGLIST, &l, size);
    }
    case 210:
    case 409:
    case MACT_GETSORTDATA:
        return MRES_DONE;
    case MACT_TRACKLOCK: {
        std::lock_guard lock(GTrackData_Lock);
        return MRES_DONE;
    }
    case MACT_GETWORKSTATE:
        if (withdatasize != SIZE_MODOBJWORKSTATE || !withdata)
            return MRES_NOTHANDLED;
        static_cast<TModuleObjWorkStateInfo *>(withdata)->StateCode = 0;
        return MRES_DONE;
    case MACT_SETGUIITEMINDEX:
        if (withdatasize != SIZE_GUIINTFINFO || !withdata)
            return MRES_NOTHANDLED;
        GGUIIntfInfo.GUIItemIndex = static_cast<const TGUIIntfInfo *>(withdata)->GUIItemIndex;
        return MRES_DONE;
    default:
        return std::nullopt;
    }
}

void TBaseModulesObjClass::fillGUIRecord(TGUIIntfInfo &gui, const QString &cymsg, const QString &rtmsg,
                                         int imgIndex, int mainid)
{
    gui.modulename = GetModuleName();
    gui.cfgmsg = GetModuleName();
    gui.cymsg = cymsg;
    gui.rtmsg = rtmsg;
    gui.ModuleObject = this;
    gui.ImgIndex = imgIndex;
    gui.Mainid = mainid;
    gui.msgPoolIndex = MsgPoolindex();
    gui.GUIItemIndex = GGUIIntfInfo.GUIItemIndex;
}

void TBaseModulesObjClass::raiseRtText(const QString &rtmsg)
{
    if (!Active())
        return;
    GGUIIntfInfo.rtmsg = rtmsg;
    GGUIIntfInfo.MsgType = MSGTYPE_RTSTATE;
    DoNeedUpdateGUI(GGUIIntfInfo);
}

void TBaseModulesObjClass::raiseCycleText(int act, const QString &cymsg)
{
    if (!Active() || act != MACT_CYCLE || GGUIIntfInfo.GUIItemIndex < 0)
        return;
    GGUIIntfInfo.cymsg = cymsg;
    GGUIIntfInfo.MsgType = MSGTYPE_EVENT;
    DoNeedUpdateGUI(GGUIIntfInfo);
}
