#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QStringList>

#include "core/types/typedefvclc.h"

class QObject;
class TBaseModuleDist_class;
class TBaseModulesObjClass;

// Makes the module object of one kind; the binding then runs the kind's build acts on it.
using TModuleObjCreator = std::function<std::unique_ptr<TBaseModulesObjClass>()>;
// Sets (or, with an empty creator, clears) the creator of a kind. Only the kinds that have a
// working module object (mt_luaide, mt_rservice, mt_trtdb, mt_gwctrl) take one; false for the
// others. Main thread, before any binding is built.
bool setModuleObjCreator(TModuletype kind, TModuleObjCreator creator);

// Ties one module row to its module object. Build, start and stop run on the main thread.
class TBaseModulesBindClass
{
public:
    TBaseModulesBindClass();
    virtual ~TBaseModulesBindClass();
    TBaseModulesBindClass(const TBaseModulesBindClass &) = delete;
    TBaseModulesBindClass &operator=(const TBaseModulesBindClass &) = delete;

    // Act codes from the console; -1 unless an act says otherwise. A refused record gets the
    // refusal text in its workstate.
    virtual int ConfigModBindObject(void *Sender, int act, void *withdata, int &withdatasize);
    virtual bool StartModuleObjService();
    virtual bool StopModuleObjService();
    // Sinks of the module's acts 403 and 423; may run on any thread.
    virtual void DoUpdateGUIItem(TBaseModulesObjClass *Sender, int act, const void *Withdata, int WithDatasize);
    virtual void DoPostMsgToMainFrm(TBaseModulesObjClass *Sender, int act, const void *Withdata,
                                    int WithDatasize);
    virtual QString GetBindName() const;
    virtual void SetGUILVItem(void *AGUIItem);
    virtual bool DoBindGUIToObj();
    virtual void *GetGUIItem() const;

    // Frees any module object first (stopping it when it runs); true when the kind's build acts
    // all answered as they must.
    bool BuildSelfModuleObj();

    int Mainid() const { return GModuleHandleInfo.mainid; }
    bool ServiceStarted() const { return m_started; }
    QObject *MsgFrm() const { return FMsgFrm.load(); }
    // The window that receives the module's state messages; module threads read it.
    void setMsgFrm(QObject *frm) { FMsgFrm.store(frm); }
    void setBindParent(TBaseModuleDist_class *parent) { BindParent = parent; }

    TModuleHandleInfo GModuleHandleInfo;
    TModuletype GModuleObjtype = mt_none;
    std::unique_ptr<TBaseModulesObjClass> ModuleObj;
    TBaseModuleDist_class *BindParent = nullptr;
    // The row's parameter lines (its moduleparams).
    QStringList GModuleParams;

protected:
    // Stops a started module, unwires its events and frees it. A derived binding calls it from its
    // own destructor, so that no module thread reaches a half-destroyed sink.
    void freeModuleObj();

    std::atomic<QObject *> FMsgFrm{nullptr};
    mutable std::mutex GGUIItemLock;
    void *FGUIItem = nullptr;
    bool m_started = false;
};
