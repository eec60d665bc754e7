#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include "core/modules/modulebindlist.h"
#include "core/types/typedefvclc.h"

class QObject;
class TBaseModulesBindClass;
class TCashDbserivce;
class TModFrmObj;

enum TSynGUIAndObj : int { sy_gostop, sy_gostart };

// What StartAllBindService shows while it starts the bindings. The progress window provides it;
// without a factory (headless) nothing is shown.
class TInitProgress
{
public:
    virtual ~TInitProgress() = default;
    virtual void showItem(int index, const QString &name, const QString &value) = 0;
};
using TInitProgressFactory = std::function<std::unique_ptr<TInitProgress>(int count)>;

// Holds every binding of the running console. All operations run on the main thread; the list
// lock is held only while the list is searched or changed, never while a module is called.
// Refusals are told by the result and by a language text in the caller's record's workstate.
class TBaseModuleDist_class
{
public:
    TBaseModuleDist_class();
    virtual ~TBaseModuleDist_class();
    TBaseModuleDist_class(const TBaseModuleDist_class &) = delete;
    TBaseModuleDist_class &operator=(const TBaseModuleDist_class &) = delete;

    // Hands the list row guiItem to the module of info.mainid and notes the row as shown.
    virtual bool BindGUIItemModuleObj(const TModuleHandleInfo &info, void *guiItem);
    virtual bool UnBindGUIItemModuleObj(const TModuleHandleInfo &info, void *guiItem);
    // Switches every module's GUI link off (sy_gostop) or on (sy_gostart), act 410.
    virtual bool SynAllGUIAndObj(TSynGUIAndObj mode);
    virtual void initself();

    // The first binding of mainid in list order.
    bool FindModule(TBaseModulesBindClass *&binding, int mainid) const;
    // Frees every binding, has the database service build one per module row and starts them.
    // False without a service; a data-access failure of the service comes out as its DbError.
    bool BuildAllModule(bool reload);
    bool StartAllBindService();
    // workstatecode of a record whose command the operator cancelled in the module's dialog.
    static constexpr int kCancelledByOperator = -205;
    // True once the module is in the list with the record's settings; a module whose start
    // failed is kept too, with the reason in the record's workstate. A cancelled settings dialog
    // adds nothing (kCancelledByOperator).
    bool AppendModule(TModuleHandleInfo &info, QObject *GUIParent, bool StartguiCfg);
    // True once the new settings are in force; a failed restart leaves the reason in workstate.
    bool EditModule(TModuleHandleInfo &info, QObject *GUIParent);
    bool DeleteModule(TModuleHandleInfo &info, QObject *GUIParent);
    bool QueryModuleData(TModuleHandleInfo &info, QObject *GUIParent);
    bool ExecModeExtfunc(TModuleHandleInfo &info, QObject *GUIParent);
    bool ExecModeExtctrl(TModuleHandleInfo &info, QObject *GUIParent);
    bool GetModuleExtWorkState(TMEWSFlags &flags, int mainid);
    bool GetModuleGUIInfoByMainid(int mainid, TGUIIntfInfo &info);
    bool SetModuleGUIItemindexByMainid(int mainid, const TGUIIntfInfo &info);
    // ModuleHandleInfo = the binding's record, WORKSTATE = the module's work state, QUERYSORTDATA =
    // its sort value, QUERYNOTE = its real-time text.
    bool GetModuleStateByMainid(int mainid, TQueryLinkDBDataInfo &odata);
    bool GetModRole(int mainid, TModuleRole &role);
    // One line "cfgmsg rtmsg" for each module of mainids whose flags hold a warning, an alarm or a
    // stop; the number of lines added.
    int GetErrorModuleList(const QStringList &mainids, QStringList &lines);
    bool RestModule(int mainid, TRestModuletype kind);
    // Act 321 to the sub module with the main binding; when it answers 0, act 316 to the sub and
    // act 326 to the main with the sub binding, and the link is recorded. An edit of either module
    // links its new module object again; a delete drops the record.
    // No act tells a module that its partner went away: a module must not use a partner binding
    // it got with 316/326 beyond the registry's record of that link (HasModuleLink), and finds
    // the partner by mainid (FindModule) rather than keeping the pointer.
    bool DoLinkSubToMainModule(int subMainid, int mainMainid);
    bool HasModuleLink(int subMainid, int mainMainid) const;
    // Stops and frees every binding, in list order, and drops every link record.
    void FreeAllModuleBind();

    int ModuleCount() const;
    // The mainids of the bindings in list order.
    QList<int> ModuleMainids() const;
    // The list position of mainid's first binding (its index in ModuleMainids), -1 when none.
    int ModuleIndexOf(int mainid) const;
    // The module rows now shown in the list.
    QList<TModuleHandleInfo> NowModuleHandleList() const;

    TCashDbserivce *CashDbserivce() const { return FCashDbserivce; }
    void setCashDbserivce(TCashDbserivce *service) { FCashDbserivce = service; }
    QObject *MsgFrm() const { return FMsgFrm; }
    void setMsgFrm(QObject *frm) { FMsgFrm = frm; }
    TModFrmObj *ModFrmObj() const { return FModFrmObj; }
    void setModFrmObj(TModFrmObj *obj) { FModFrmObj = obj; }
    void setInitProgressFactory(TInitProgressFactory factory) { m_progressFactory = std::move(factory); }

protected:
    // The bindings in list order, taken under the lock; to be called outside it.
    std::vector<TBaseModulesBindClass *> snapshot() const;
    struct TModuleLink
    {
        int subMainid;
        int mainMainid;
        bool operator==(const TModuleLink &) const = default;
    };
    // Takes every recorded link of mainid (as sub or as main) out of the record.
    QList<TModuleLink> takeModuleLinks(int mainid);
    // Whoever changes GAllModuleBindList calls this under its lock.
    void bindListChanged() { m_positionsValid = false; }
    // Takes mainid's row out of GNowModuleHandleList; false when it was not shown.
    bool dropShownModule(int mainid);

    TModuleBindList GAllModuleBindList;
    mutable std::mutex GAllModuleBindList_lock;
    // The links DoLinkSubToMainModule made, by mainid; guarded by GAllModuleBindList_lock.
    QList<TModuleLink> GModuleLinkList;
    QList<TModuleHandleInfo> GNowModuleHandleList;
    mutable std::mutex GNowModuleHandleList_lock;
    // The mainids in GNowModuleHandleList, under its lock: a list fill asks once per row.
    QSet<int> m_shownMainids;
    TCashDbserivce *FCashDbserivce = nullptr;
    QObject *FMsgFrm = nullptr;
    TModFrmObj *FModFrmObj = nullptr;
    TInitProgressFactory m_progressFactory;

private:
    // The position of mainid's first binding, -1 when none; GAllModuleBindList_lock held. The
    // list is asked several times per row of a list fill: the positions are kept, and found
    // again after the list changed.
    int positionOf(int mainid) const;
    mutable QHash<int, int> m_positions;
    mutable bool m_positionsValid = false;
};
