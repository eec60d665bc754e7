#include "sqlgw/module_trtdbc.h"

#include "core/app/globals.h"
#include "core/db/dberror.h"
#include "core/helpers/inifile.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/global_msgdef.h"
#include "devcomm/serverreaper.h"
#include "sqlgw/devuidlockpoll.h"
#include "sqlgw/sqlgwserver.h"

namespace {

TTrtdbWindows &windows()
{
    static TTrtdbWindows w;
    return w;
}

} // namespace

void setTrtdbWindows(TTrtdbWindows w)
{
    windows() = std::move(w);
}

TModule_trtdb::TModule_trtdb()
{
    setModuletype(mt_trtdb);
}

TModule_trtdb::~TModule_trtdb()
{
    GTimer.stop();
    stopServer();
}

QString TModule_trtdb::GetModuleName() const
{
    return GTrtdb_Info.MirrowMemo + QStringLiteral("  SQL数据库网关");
}

QString TModule_trtdb::rtmsg() const
{
    // A listener the system gave a port (settings port 0) shows the port it listens on.
    const int port = GSqlGWServer && GSqlGWServer->listenPort() ? GSqlGWServer->listenPort() : GTrtdb_Info.ServerListPort;
    return QStringLiteral("监听端口:%1").arg(port);
}

QString TModule_trtdb::defaultLinkKey()
{
    return GIniFile() ? linkCipherDefaultKey(*GIniFile()) : QString::fromLatin1(kDefaultLinkKey);
}

bool TModule_trtdb::SetModuleConfigByTS(const QStringList &lines)
{
    TTrtdb_Info info = GTrtdb_Info;
    const bool ok = tstotrtdbinfo(NameValueList(lines), info, defaultLinkKey()) == 1;
    GTrtdb_Info = info;
    return settingsRead(ok, info.Mainid, info.Parentid);
}

void TModule_trtdb::SetWorkByStr(const QString &text)
{
    if (text == u"1" || text == u"tcpip_client")
        FNetworkmode = 1;
    else if (text == u"2" || text == u"tcpip_server")
        FNetworkmode = 2;
    else if (text == u"3" || text == u"udp")
        FNetworkmode = 3;
}

int TModule_trtdb::ConfigModuleObject(void *, int act, void *withdata, int &withdatasize)
{
    if (const auto common = answerSettingsModuleAct(act, withdata, withdatasize, true))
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
        SetModuleConfigByTS(GModuleCfglist.lines());
        return MRES_DONE;
    }
    case MACT_SETDBSERVICE:
        return setDbService(withdata, withdatasize, QStringLiteral("trtdb"));
    case MACT_BEFOREDELETE:
        deleteGatewayUids(GTrtdb_Info.Mainid);
        return MRES_DONE;
    case MACT_AFTEREXTFUNC:
        if (withdata && withdatasize == SIZE_BYTE)
            *static_cast<quint8 *>(withdata) = 0;
        return MRES_DONE;
    case MACT_GETGUIINFO: {
        if (withdatasize != SIZE_GUIINTFINFO || !withdata)
            return MRES_NOTHANDLED;
        QString cy, rt;
        int size = SIZE_OBJREF;
        if (ConfigModuleObject(this, MACT_GETCYMSG, &cy, size) != MRES_DONE
            || ConfigModuleObject(this, MACT_GETRTMSG, &rt, size) != MRES_DONE)
            return MRES_NOTHANDLED;
        fillGUIRecord(*static_cast<TGUIIntfInfo *>(withdata), cymsg(), rtmsg(), GTrtdb_Info.Imgindex,
                      GTrtdb_Info.Mainid);
        return MRES_DONE;
    }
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

void TModule_trtdb::RTEvent(void *, int, const void *, int)
{
    // A failed start shows why in the state column instead of a port nobody listens on.
    raiseRtText(GServicestatestr.isEmpty() ? rtmsg() : GServicestatestr);
}

QString TModule_trtdb::reaperTag() const
{
    return QStringLiteral("sqlgw") + QString::number(GTrtdb_Info.Mainid);
}

void TModule_trtdb::stopServer()
{
    if (!GSqlGWServer)
        return;
    // The port and every connection are let go now; the sessions still inside a statement are
    // waited for and the listener is freed by the reaper, so the console never waits on a
    // device's statement. The lock pool stays alive for those sessions.
    GSqlGWServer->closeAll();
    std::shared_ptr<TSqlGWServer> server(std::move(GSqlGWServer));
    ServerReaper::global().adopt(reaperTag(), [server = std::move(server), pool = GDevUIDLockpoll]() mutable {
        server->StopService();
        server.reset();
    });
}

bool TModule_trtdb::StartObjService()
{
    if (!ConfigInited() || !m_configured)
        return false;
    GServicestatestr.clear();
    bool ok = true;
    try {
        // A start after a start (or an edit) never leaves a second listener behind; a stopped
        // listener is not restarted but made anew.
        stopServer();
        setActive(true);
        GSqlGWServer = std::make_unique<TSqlGWServer>();
        if (m_defs)
            GSqlGWServer->setConnectionDefs(m_defs);
        GSqlGWServer->SelfDevUIDLockpoll = GDevUIDLockpoll.get();
        GSqlGWServer->initself();
        GSqlGWServer->GMirrow_Info = GTrtdb_Info;
        // Sessions of the previous listener that still run count themselves off when they end.
        GSqlGWServer->SetGZConnection(m_dbDef, ServerReaper::global().pending(reaperTag()) == 0);
        GSqlGWServer->StartSlaveServer(GTrtdb_Info);
    } catch (const std::exception &e) {
        GServicestatestr = withoutSecret(DbError::textOf(e), GTrtdb_Info.数据库口令);
        stopServer();
        ok = false;
    }
    int size = SIZE_GUIINTFINFO;
    ConfigModuleObject(this, MACT_GETGUIINFO, &GGUIIntfInfo, size);
    showStarted(GTrtdb_Info.Mainid);
    return ok;
}

bool TModule_trtdb::StopObjService()
{
    stopShowing(GTrtdb_Info.Mainid);
    stopServer();
    setActive(false);
    return true;
}

QString withoutSecret(QString text, const QString &secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("******"));
    return text;
}
