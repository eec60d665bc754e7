/*
 * Lets a test steer a module's answers and see what the module list did to it. install() resets
 * the shared script and registers TestKindModule as the creator for mt_trtdb; from then on the
 * registry's modules of that kind read their answers from script() and record calls there. A test
 * therefore changes the script after install(), and calls uninstall() when it is done. The script
 * is shared by all modules of the kind, with per-module values keyed by mainid.
 */
#pragma once

// A scripted module kind for the module list tests: it takes the place of the database
// gateway's module object and answers the list's commands from the script below.

#include <QHash>
#include <QStringList>

#include "core/gui/telnettool.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/basemoduleobjc.h"

namespace testkind {

struct Script
{
    int guiConfigAnswer = MRES_ACCEPTED; // act 207
    int guiEditAnswer = MRES_ACCEPTED;   // act 208
    int queryAnswer = MRES_NOTHANDLED;   // act 303
    QHash<int, int> stateCode;           // act 302 by mainid; missing = 0
    QString refuseText = QStringLiteral("module is busy");
    QString rtmsg = QStringLiteral("running");
    // Goes up with each accepted edit and is written as the value of "edited", so a second edit
    // gives different parameters from the first.
    int editCount = 0;
    QList<int> telnetTo;                 // mainids that got act 209
    QStringList started;                 // "program|args|dir" of the telnet tool
    QHash<int, int> guiItemIndex;        // act 417 by mainid
    QString startFailure;                // non-empty: the start fails, and this is why
    QString cfgmsg;                      // non-empty: the name the list shows, in place of the made one
    QString cymsg;                       // non-empty: the event text, in place of the made one
};

// The static inside an inline function is one object for the whole program, so tests and modules
// see the same script. install() assigns to it in place, which keeps references to it valid.
inline Script &script()
{
    static Script s;
    return s;
}

class TestKindModule final : public TBaseModulesObjClass
{
public:
    // The type behind withdata depends on act, and the casts below rely on the caller passing the
    // matching one. An act without a case is answered MRES_NOTHANDLED.
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override
    {
        Q_UNUSED(sender);
        Script &s = script();
        switch (act) {
        case MACT_SETDBSERVICE:
            return MRES_DONE;
        case MACT_SETHANDLEINFO:
            // A size that does not match means withdata is not a TModuleHandleInfo, so it is
            // turned down before the cast. The later acts depend on the mainid and name copied
            // here.
            if (withdatasize != SIZE_MODULEHANDLEINFO)
                return MRES_NOTHANDLED;
            m_info = *static_cast<const TModuleHandleInfo *>(withdata);
            return MRES_DONE;
        // The parameters change only when the script accepts, so a test can tell that a refused
        // dialog left them alone.
        case MACT_GUICONFIG:
            if (s.guiConfigAnswer == MRES_ACCEPTED)
                setParam(*static_cast<QStringList *>(withdata), QStringLiteral("configured"), QStringLiteral("1"));
            return s.guiConfigAnswer;
        case MACT_GUIEDIT:
            if (s.guiEditAnswer == MRES_ACCEPTED)
                setParam(*static_cast<QStringList *>(withdata), QStringLiteral("edited"),
                         QString::number(++s.editCount));
            return s.guiEditAnswer;
        case MACT_GETWORKSTATE: {
            auto *state = static_cast<TModuleObjWorkStateInfo *>(withdata);
            state->StateCode = s.stateCode.value(m_info.mainid, 0);
            // A negative code means refusal and carries the reason; with 0, the value for an id
            // not in the script, the text is empty.
            state->StateStr = state->StateCode < 0 ? s.refuseText : QString();
            return MRES_DONE;
        }
        case MACT_GETGUIINFO: {
            auto *gui = static_cast<TGUIIntfInfo *>(withdata);
            gui->Mainid = m_info.mainid;
            gui->modulename = m_info.modname;
            // Name, then the parameter lines joined by commas: module "gw" with a=1 and b=2 shows
            // "gw [a=1,b=2]". A changed parameter is thus visible in the list.
            gui->cfgmsg = m_info.modname + QStringLiteral(" [")
                          + NameValueList::fromText(m_info.moduleparams).lines().join(u',') + QLatin1Char(']');
            // The id is added because the scripted name is the same for all modules: "pump" for
            // module 5 becomes "pump 5".
            if (!s.cfgmsg.isEmpty())
                gui->cfgmsg = s.cfgmsg + u' ' + QString::number(m_info.mainid);
            gui->rtmsg = s.rtmsg;
            // The made text brings its own blank, giving "event 5", while a scripted one is joined
            // directly, so "ev" gives "ev5".
            gui->cymsg = (s.cymsg.isEmpty() ? QStringLiteral("event ") : s.cymsg) + QString::number(m_info.mainid);
            gui->ImgIndex = m_info.imgindex;
            gui->msgPoolIndex = MsgPoolindex();
            return MRES_DONE;
        }
        case MACT_SETGUIITEMINDEX:
            s.guiItemIndex[m_info.mainid] = static_cast<const TGUIIntfInfo *>(withdata)->GUIItemIndex;
            return MRES_DONE;
        case MACT_GUILINK:
            return MRES_DONE;
        case MACT_QUERYDATA:
            return s.queryAnswer;
        case MACT_EXTFUNC: {
            auto *pair = static_cast<TModExtFuncPair *>(withdata);
            // Writes into the caller's list and then into the module's own copy, so the next
            // MACT_GETGUIINFO already shows extfunc=done.
            setParam(*pair->Params, QStringLiteral("extfunc"), QStringLiteral("done"));
            m_info.moduleparams = NameValueList(*pair->Params).toText();
            return MRES_DONE;
        }
        case MACT_AFTEREXTFUNC:
        case MACT_EXTCTRL:
        case MACT_BEFOREDELETE:
            return MRES_DONE;
        case MACT_TELNET:
            if (withdatasize != SIZE_BYTE)
                return MRES_NOTHANDLED;
            s.telnetTo.append(m_info.mainid);
            // The last part of the host comes from the id, so 1001 gives 1 and the result stays
            // within 0 to 249. The starter passed in only notes the command and reports success;
            // no program is run.
            StartTelnetTool(QStringLiteral("10.0.0.%1").arg(m_info.mainid % 250), 23,
                            [](const QString &program, const QStringList &args, const QString &dir) {
                                script().started << program + u'|' + args.join(u' ') + u'|' + dir;
                                return true;
                            });
            return MRES_DONE;
        default:
            return MRES_NOTHANDLED;
        }
    }
    QString StateText() const override { return m_failure; }
    bool StartObjService() override
    {
        // Taken anew on each start, so StateText becomes empty again once a start succeeds after a
        // failed one.
        m_failure = script().startFailure;
        if (!m_failure.isEmpty())
            return false;
        // The slot through which the registry's refresh reaches the window.
        if (TModStatePool *pool = modStatePool()) {
            // Without a pool or a slot the start still succeeds; the module then keeps the pool
            // index it had.
            int slot = -1;
            if (pool->AllocModSlotByKey(m_info.mainid, slot))
                setMsgPoolindex(slot);
        }
        setActive(true);
        return true;
    }
    bool StopObjService() override
    {
        setActive(false);
        return true;
    }

private:
    // Replaces the first line whose name matches in any case, or appends a new one. With name
    // "edited" and value 2, "Edited=1" becomes "edited=2", so repeated calls do not pile up lines.
    static void setParam(QStringList &lines, const QString &name, const QString &value)
    {
        for (QString &line : lines) {
            if (line.section(u'=', 0, 0).compare(name, Qt::CaseInsensitive) == 0) {
                line = name + u'=' + value;
                return;
            }
        }
        lines << name + u'=' + value;
    }

    TModuleHandleInfo m_info;
    QString m_failure;
};

// The test kind stands in for the database gateway ("MT_TRTDB").
inline bool install()
{
    // Wipes answers and records left by an earlier test, so anything a test puts into the script
    // beforehand is lost.
    script() = Script();
    return setModuleObjCreator(mt_trtdb, [] { return std::make_unique<TestKindModule>(); });
}

inline void uninstall()
{
    setModuleObjCreator(mt_trtdb, {});
}

} // namespace testkind
