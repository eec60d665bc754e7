#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/db/dbservicetypes.h"
#include "core/helpers/namevaluelist.h"
#include "core/types/typedefvclc.h"

class TBaseModulesBindClass;
class TBaseModuleDist_class;
class TBasedbserivce_class;
class TModFrmObj;

// Data of act 307 (size 16): the registry and the module's parameter lines, changed in place.
struct TModExtFuncPair
{
    TBaseModuleDist_class *ModuleDist = nullptr;
    QStringList *Params = nullptr;
};

// Data of act 309 (size 16): the registry and the database service.
struct TModExtCtrlPair
{
    TBaseModuleDist_class *ModuleDist = nullptr;
    TBasedbserivce_class *Dbserivce = nullptr;
};


// A module's report to its binding: Sender, act, data and its size. Raised on whatever thread the
// module runs its work on.
using TModuleNotifyEvent =
    std::function<void(TBaseModulesObjClass *Sender, int act, const void *Withdata, int WithDatasize)>;

// Asks the operator for a module password: caption, prompt, the typed text. True only for OK.
// The module password window fills it at start-up; tests put a scripted answer here.
using TModPwdAsker = std::function<bool(const QString &caption, const QString &prompt, QString &typed)>;
void setModPwdAsker(TModPwdAsker asker);
const TModPwdAsker &modPwdAsker();

// Caption of the module password window.
QString modPwdCaption();

// The windows of a gateway-style module, which live in the window library and are installed at
// start-up. Each runs on the main thread; without them the acts answer as cancelled.
template <class Module>
struct TGatewayModuleWindows
{
    // The settings dialog over lines (the module's settings); true when the operator accepted,
    // with the dialog's settings written into lines.
    std::function<bool(Module &module, QStringList &lines)> configure;
    // The management window of the module's devices (act 307).
    std::function<void(Module &module, TModExtFuncPair &pair)> manage;
    // Starts the telnet tool without arguments; false when it could not.
    std::function<bool()> telnet;
};

// Base of every module object. The binding that owns it builds, starts and stops it on the main
// thread; module threads only raise the two events, which are wired before the service starts.
class TBaseModulesObjClass
{
public:
    TBaseModulesObjClass();
    virtual ~TBaseModulesObjClass();
    TBaseModulesObjClass(const TBaseModulesObjClass &) = delete;
    TBaseModulesObjClass &operator=(const TBaseModulesObjClass &) = delete;

    virtual int GetGUISortID() const { return -1; }
    virtual TModuleWorkState GetModuleWorkState() const { return mws_ok; }
    virtual void initself();
    virtual void freeself();
    virtual QString GetModuleName() const { return {}; }
    virtual TMEWSFlags GetModuleExtWorkState() const { return TMEWSFlags{mews_none}; }
    virtual bool InitModuleObject(const TModuleHandleInfo &AModuleHandleInfo);
    // The module's command entry; answers -1 to every act it does not handle.
    virtual int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize);
    virtual bool GetWorkState(TModuleObjWorkStateInfo &odata);
    virtual bool SetGUIObject(void *AGUIItem, TModuleGuiItemType ObjGuiItemType);
    virtual bool UpdateGUIDisplay();
    virtual void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize);
    virtual void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize);
    virtual void PostMsgToMainFrm(void *Sender, int act, const void *Withdata, int WithDatasize);
    virtual bool StartObjService();
    virtual bool StopObjService();
    // The module's own account of its state, such as why its service did not start; empty when
    // it has none to give. Main thread.
    virtual QString StateText() const { return {}; }
    // Raise act 403 / 423 with a copy of idata (size 95), only while the module is active.
    virtual void DoNeedUpdateGUI(const TGUIIntfInfo &idata);
    virtual void DoPostMainFrmMsg(const TGUIIntfInfo &idata);

    // The password gate of the module's settings and control windows (main thread).
    bool CheckPwdByCfgName(const QString &keyname, const QString &title, const QString &defaultpwd,
                           bool mustinputpwd);

    TModuletype Moduletype() const { return FModuletype; }
    void setModuletype(TModuletype kind) { FModuletype = kind; }
    int MsgPoolindex() const { return FMsgPoolindex.load(); }
    // GGUIIntfInfo carries the slot in every record the module raises: it follows the field. Set
    // on the main thread while the module's threads are not running (start, stop).
    void setMsgPoolindex(int index)
    {
        FMsgPoolindex.store(index);
        GGUIIntfInfo.msgPoolIndex = index;
    }
    bool Active() const { return FActive.load(); }
    void setActive(bool on) { FActive.store(on); }
    bool ConfigInited() const { return GCommNodeDataInfo.MainID > 0; }

    // Set by the binding before the service starts.
    TModuleNotifyEvent OnNeedUpdateGUI;
    TModuleNotifyEvent OnPostMsgToMainFrm;

    TBaseModulesBindClass *ModuleParent = nullptr;
    TBaseModulesObjClass *ModuleObj = this;
    TGUIIntfInfo GGUIIntfInfo;
    TModFrmObj *Gmodfrmobj = nullptr;
    NameValueList GModuleCfglist;
    QStringList GlogInfo;
    QStringList GActMsgInfo;
    TCommNodeDataInfo GCommNodeDataInfo;
    std::mutex GTrackData_Lock;

protected:
    // Copies a text into an act's text buffer (a reference to a QString); -1 without one.
    static int answerText(void *withdata, const QString &text);
    // Acts 207 and 208 of a module with a settings dialog: withdata's lines become the module's
    // settings lines, the dialog edits a copy, and an accepted copy that act 202 takes replaces
    // them. 204 then, 205 otherwise (also without a dialog).
    int configureByDialog(void *withdata, const std::function<bool(QStringList &lines)> &dialog);
    // The module's slot in the state message pool, under key (its Mainid): taken at start, given
    // back at stop.
    void takeStateSlot(int key);
    void giveBackStateSlot(int key);
    // The acts a module with settings lines answers alike: 206 (the handle record's parameters
    // with its MAINID and PARENTID go to act 202; empty parameters refused when paramsRequired),
    // 210, 409, sort data, the track lock, the work state and the GUI item index. nullopt for
    // any other act.
    std::optional<int> answerSettingsModuleAct(int act, void *withdata, int withdatasize, bool paramsRequired);
    // The module's GUI record: names, texts, image, Mainid, slot and the item index it has.
    void fillGUIRecord(TGUIIntfInfo &gui, const QString &cymsg, const QString &rtmsg, int imgIndex, int mainid);
    // The state text (act 403 as MSGTYPE_RTSTATE) while active.
    void raiseRtText(const QString &rtmsg);
    // On act 301, while active and shown: the event text (MSGTYPE_EVENT).
    void raiseCycleText(int act, const QString &cymsg);

    TModuletype FModuletype = mt_none;
    std::atomic<int> FMsgPoolindex{-1};
    std::atomic_bool FActive{false};
    std::atomic_bool FTrackdataStarted{false};
};
