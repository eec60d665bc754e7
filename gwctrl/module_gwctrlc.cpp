/*
 * Turns module actions, settings lines and start or stop requests into the life of one polling
 * thread for a valve gateway. Settings lines are parsed into GGWCtrl_Info, a start hands that
 * record to a new TGWCtrlCli, and the state text comes from the start error or the thread's link
 * state. Cycle events compare that text with the one last shown and raise it again on a change.
 * The thread works on its own copy of the settings, so changed ones reach it only at the next
 * start.
 */
#include "gwctrl/module_gwctrlc.h"

#include "core/db/dberror.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/global_msgdef.h"
#include "gwctrl/mbframe.h"
#include "gwctrl/th_gwctrlcli.h"
#include "sqlgw/devuidlockpoll.h"

namespace {

TGWCtrlWindows &windows()
{
    // A function-local static exists from its first use, whatever the order in which other static
    // objects are initialised.
    static TGWCtrlWindows w;
    return w;
}

} // namespace

void setGWCtrlWindows(TGWCtrlWindows w)
{
    windows() = std::move(w);
}

TModule_gwctrl::TModule_gwctrl() = default;

TModule_gwctrl::~TModule_gwctrl()
{
    GTimer.stop();
    stopThread();
}

QString TModule_gwctrl::GetModuleName() const
{
    return GGWCtrl_Info.群控网关说明;
}

QString TModule_gwctrl::rtmsg() const
{
    // A start error outranks the link state; StartObjService clears it before each attempt.
    if (!GServicestatestr.isEmpty())
        return GServicestatestr;
    const QString address = QStringLiteral("连接IP:%1").arg(GGWCtrl_Info.网关IP);
    if (!GGWCtrlCli)
        return address;
    // One copy taken under the thread's lock, so the error and the time belong together even while
    // polling goes on.
    const TGWCtrlCli::LinkState link = GGWCtrlCli->linkState();
    if (link.error.isEmpty())
        return address;
    const QString last = link.lastSuccess.isValid() ? link.lastSuccess.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                    : getmsgstr(QStringLiteral("msg_gwneverlinked"));
    return getmsgstr(QStringLiteral("msg_gwlinkfalse"), {address, link.error, last});
}

bool TModule_gwctrl::SetModuleConfigByTS(const QStringList &lines)
{
    TGWCtrl_Info info = GGWCtrl_Info;
    const bool ok = tstogwctrlinfo(NameValueList(lines), info) == 1;
    GGWCtrl_Info = info;
    return settingsRead(ok, info.Mainid, info.Parentid);
}

int TModule_gwctrl::ConfigModuleObject(void *, int act, void *withdata, int &withdatasize)
{
    // Handlers are asked in order: common settings actions, then window actions. Only what both
    // leave unanswered reaches the switch.
    if (const auto common = answerSettingsModuleAct(act, withdata, withdatasize, false))
        return *common;
    if (const auto shown = answerWindowAct(windows(), *this, act, withdata, withdatasize))
        return *shown;
    switch (act) {
    case MACT_SETCFGLIST: {
        if (!withdata)
            return MRES_NOTHANDLED;
        const QStringList lines = *static_cast<const QStringList *>(withdata);
        if (!SetModuleConfigByTS(lines))
            return MRES_NOTHANDLED;
        GModuleCfglist = NameValueList(lines);
        return MRES_DONE;
    }
    case MACT_SETDBSERVICE:
        return setDbService(withdata, withdatasize, QStringLiteral("gwctrl"));
    case MACT_BEFOREDELETE:
        deleteGatewayUids(GGWCtrl_Info.Mainid);
        return MRES_DONE;
    case MACT_AFTEREXTFUNC:
        if (withdata && withdatasize == SIZE_INT)
            *static_cast<qint32 *>(withdata) = 0;
        return MRES_DONE;
    case MACT_GETGUIINFO:
        // The size is the only check on the untyped pointer, so a mismatch is refused before the
        // cast.
        if (withdatasize != SIZE_GUIINTFINFO || !withdata)
            return MRES_NOTHANDLED;
        fillGUIRecord(*static_cast<TGUIIntfInfo *>(withdata), cymsg(), rtmsg(), GGWCtrl_Info.Imgindex,
                      GGWCtrl_Info.Mainid);
        return MRES_DONE;
    case MACT_GETCYMSG:
        if (withdatasize != SIZE_OBJREF)
            return MRES_NOTHANDLED;
        return answerText(withdata, cymsg());
    case MACT_GETCFGMSG:
        return answerText(withdata, GetModuleName());
    case MACT_GETRTMSG:
        if (withdatasize != SIZE_OBJREF)
            return MRES_NOTHANDLED;
        return answerText(withdata, rtmsg());
    case MACT_GUILINK:
        return withdatasize == SIZE_BYTE ? MRES_DONE : MRES_NOTHANDLED;
    default:
        return MRES_NOTHANDLED;
    }
}

void TModule_gwctrl::RTEvent(void *, int, const void *, int)
{
    // Remembered before it is raised, so CyEvent has the shown text to compare with.
    m_shownRtmsg = rtmsg();
    raiseRtText(m_shownRtmsg);
}

void TModule_gwctrl::CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize)
{
    TGatewayModuleObj::CyEvent(Sender, act, Withdata, WithDatasize);
    // The link state changes on the polling thread, and this cycle carries it to the row. While
    // the same failure lasts, error and last time stay equal, so it raises one RTEvent rather than
    // one per cycle.
    if (act == MACT_CYCLE && rtmsg() != m_shownRtmsg)
        RTEvent(this, 0, nullptr, 0);
}

void TModule_gwctrl::stopThread()
{
    if (!GGWCtrlCli)
        return;
    // Clearing the event takes the lock it runs under, so afterwards no callback is in progress or
    // can start. StopService then joins the thread, and only then is the object freed. Must not be
    // called from that event, which would wait for its own lock.
    GGWCtrlCli->setOnGWCUpEvent({});
    GGWCtrlCli->StopService();
    GGWCtrlCli.reset();
}

bool TModule_gwctrl::StartObjService()
{
    if (!m_configured)
        return false;
    GServicestatestr.clear();
    bool ok = true;
    try {
        // A start after a start (or an edit) never leaves a second poller behind.
        stopThread();
        setActive(true);
        // Settings that name no gateway to reach start no poller: the row says why.
        if (const QString refusal = gwmb::gatewaySettingsRefusal(GGWCtrl_Info); !refusal.isEmpty()) {
            GServicestatestr = refusal;
            showStarted(GGWCtrl_Info.Mainid);
            return false;
        }
        // Held locally until prepared: an exception in these steps destroys the poller and leaves
        // GGWCtrlCli empty. initself creates the TCP client, and the database and settings must be
        // in place before StartService, because the thread reads them without a lock.
        auto cli = std::make_unique<TGWCtrlCli>();
        cli->setDevUIDLockpoll(GDevUIDLockpoll.get());
        cli->initself();
        cli->SetGZConnection(m_dbDef);
        cli->StartSlaveServer(GGWCtrl_Info);
        GGWCtrlCli = std::move(cli);
        GGWCtrlCli->StartService();
        // A variable, because ConfigModuleObject takes the size by reference.
        int size = SIZE_GUIINTFINFO;
        ConfigModuleObject(this, MACT_GETGUIINFO, &GGUIIntfInfo, size);
    } catch (const std::exception &e) {
        GServicestatestr = DbError::textOf(e);
        ok = false;
    }
    showStarted(GGWCtrl_Info.Mainid);
    return ok;
}

bool TModule_gwctrl::StopObjService()
{
    stopShowing(GGWCtrl_Info.Mainid);
    // A stopped module polls no more: its thread would go on writing rows, and the next start
    // would add a second one.
    stopThread();
    setActive(false);
    return true;
}
