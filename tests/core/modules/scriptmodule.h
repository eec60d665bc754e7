#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QEvent>
#include <QList>
#include <QObject>
#include <QStringList>

#include "core/helpers/winmsg.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/basemoduleobjc.h"
#include "core/modules/global_msgdef.h"

// What the scripted modules of a test received, in order, across every module object:
// "<mainid>:<act>" for acts, "<mainid>:start" / ":stop" / ":free" for the service calls.
class ScriptLog
{
public:
    void add(int mainid, const QString &what)
    {
        std::lock_guard guard(m_mutex);
        m_entries << QString::number(mainid) + QLatin1Char(':') + what;
    }
    QStringList entries() const
    {
        std::lock_guard guard(m_mutex);
        return m_entries;
    }
    // The entries of one module without the "<mainid>:" prefix.
    QStringList of(int mainid) const
    {
        const QString prefix = QString::number(mainid) + QLatin1Char(':');
        QStringList out;
        for (const QString &e : entries())
            if (e.startsWith(prefix))
                out << e.mid(prefix.size());
        return out;
    }
    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// How a scripted module answers. Acts not in `answers` answer 0; the other fields shape the
// answers of the acts that carry data.
struct ScriptPlan
{
    std::map<int, int> answers;
    bool startOk = true;
    bool stopOk = true;
    bool takeSlotOnStart = true;
    TModuleObjWorkStateInfo workState;        // act 302
    TMEWSFlags extFlags{mews_none};           // act 421
    QString cfgmsg = QStringLiteral("cfg");   // act 405
    QString rtmsg = QStringLiteral("rt");
    int sortdata = 7;                         // act 412
    QString paramLineOnDialog;                // 207/208/307 append this line when not empty
};

// A module kind whose object records every act it receives; what it received is told through
// ScriptLog, which outlives the objects.
class ScriptModule final : public TBaseModulesObjClass
{
public:
    ScriptModule(ScriptLog *log, std::shared_ptr<ScriptPlan> plan) : m_log(log), m_plan(std::move(plan)) {}
    ~ScriptModule() override { m_log->add(mainid(), QStringLiteral("free")); }

    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override
    {
        if (act == MACT_SETHANDLEINFO && withdatasize == SIZE_MODULEHANDLEINFO && withdata) {
            const auto *info = static_cast<const TModuleHandleInfo *>(withdata);
            GCommNodeDataInfo.MainID = info->mainid;
            GCommNodeDataInfo.NodeName = info->modname;
            GCommNodeDataInfo.PARENTID = info->parentid;
            GModuleCfglist = NameValueList::fromText(info->moduleparams);
        }
        m_log->add(mainid(), QString::number(act));
        {
            std::lock_guard guard(m_dataMutex);
            lastSender = sender;
            lastData[act] = withdata;
            lastSize[act] = withdatasize;
        }
        const auto it = m_plan->answers.find(act);
        switch (act) {
        case MACT_GUICONFIG:
        case MACT_GUIEDIT:
            if (!m_plan->paramLineOnDialog.isEmpty() && withdata)
                static_cast<QStringList *>(withdata)->append(m_plan->paramLineOnDialog);
            return it != m_plan->answers.end() ? it->second : MRES_ACCEPTED;
        case MACT_EXTFUNC:
            if (!m_plan->paramLineOnDialog.isEmpty() && withdata)
                static_cast<TModExtFuncPair *>(withdata)->Params->append(m_plan->paramLineOnDialog);
            break;
        case MACT_GETWORKSTATE:
            if (withdatasize == SIZE_MODOBJWORKSTATE)
                *static_cast<TModuleObjWorkStateInfo *>(withdata) = m_plan->workState;
            break;
        case MACT_GETEXTWORKSTATE:
            if (withdatasize == SIZE_MEWSFLAGS)
                *static_cast<TMEWSFlags *>(withdata) = m_plan->extFlags;
            break;
        case MACT_GETSORTDATA:
            if (withdatasize == SIZE_INT)
                *static_cast<int *>(withdata) = m_plan->sortdata;
            break;
        case MACT_GETGUIINFO:
            if (withdatasize == SIZE_GUIINTFINFO) {
                auto *gui = static_cast<TGUIIntfInfo *>(withdata);
                *gui = GGUIIntfInfo;
                gui->Mainid = mainid();
                gui->cfgmsg = m_plan->cfgmsg;
                gui->rtmsg = m_plan->rtmsg;
                gui->msgPoolIndex = MsgPoolindex();
                gui->ModuleObject = this;
            }
            break;
        default:
            break;
        }
        return it != m_plan->answers.end() ? it->second : MRES_DONE;
    }

    bool StartObjService() override
    {
        m_log->add(mainid(), QStringLiteral("start"));
        if (m_plan->takeSlotOnStart && modStatePool()) {
            int index = -1;
            if (modStatePool()->AllocModSlotByKey(mainid(), index)) {
                setMsgPoolindex(index);
            }
        }
        setActive(m_plan->startOk);
        return m_plan->startOk;
    }

    bool StopObjService() override
    {
        m_log->add(mainid(), QStringLiteral("stop"));
        if (m_plan->stopOk)
            setActive(false);
        return m_plan->stopOk;
    }

    // The binding holds the record before it builds the object, so acts ahead of 206 are told too.
    int mainid() const { return ModuleParent ? ModuleParent->GModuleHandleInfo.mainid : GCommNodeDataInfo.MainID; }

    // Sender, data and size of the last act of each number.
    void *lastSender = nullptr;
    std::map<int, void *> lastData;
    std::map<int, int> lastSize;

private:
    std::mutex m_dataMutex;
    ScriptLog *m_log;
    std::shared_ptr<ScriptPlan> m_plan;
};

// Puts the scripted kind in place of the four kinds that have a module object.
inline void registerScriptKinds(ScriptLog *log, std::shared_ptr<ScriptPlan> plan)
{
    for (TModuletype kind : {mt_luaide, mt_rservice, mt_trtdb, mt_gwctrl})
        setModuleObjCreator(kind, [log, plan] { return std::make_unique<ScriptModule>(log, plan); });
}

inline void clearScriptKinds()
{
    for (TModuletype kind : {mt_luaide, mt_rservice, mt_trtdb, mt_gwctrl})
        setModuleObjCreator(kind, {});
}

// Collects the posted window messages it receives, on its own thread (the main thread in tests).
class MessageSink final : public QObject
{
public:
    struct Msg
    {
        int msg;
        qintptr wParam;
        qintptr lParam;
    };
    QList<Msg> received;

    int count(int msg) const
    {
        int n = 0;
        for (const Msg &m : received)
            n += m.msg == msg ? 1 : 0;
        return n;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == WindowMessageEvent::eventType()) {
            const auto *w = static_cast<WindowMessageEvent *>(e);
            received.append({w->msg(), w->wParam(), w->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

inline TModuleHandleInfo scriptRecord(int mainid, const QString &kind = QStringLiteral("MT_LUAIDE"))
{
    TModuleHandleInfo info;
    info.mainid = mainid;
    info.modname = QStringLiteral("module %1").arg(mainid);
    info.modhandle = kind;
    info.parentid = 1;
    info.moduleparams = QStringLiteral("a=1\r\nb=2\r\n");
    return info;
}
