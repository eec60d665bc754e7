#include "gwctrl/gwctrldef.h"

#include "core/helpers/namevaluelist.h"

int tstogwctrlinfo(const NameValueList &lines, TGWCtrl_Info &info, bool *queryinvError, const QString &defaultKeyHex)
{
    if (queryinvError)
        *queryinvError = false;
    const TSettingsLines in(lines);
    const auto text = [&](const char *name) { return in.text(name); };
    const auto opt = [&](const char *name, int def) { return in.opt(name, def); };
    // A required value that is not an integer stops the reading there.
    const auto req = [&](const char *name, int &field) { return in.req(name, field); };

    if (!req("MAINID", info.Mainid) || !req("PARENTID", info.Parentid))
        return 0;
    info.ServerListIP = text("ServerListIP");
    if (!req("ServerListPort", info.ServerListPort))
        return 0;
    info.CommProt = opt("CommProt", 0);
    if (!req("Mastertmo", info.Mastertmo))
        return 0;
    info.加密方式 = opt("encrymode", 0);
    info.MastertmoCntDisc = opt("MastertmoCntDisc", 50);
    info.MasterRTUPort = opt("MasterRTUPort", 9696);
    if (!req("Slavetmo", info.TCPIP通讯超时) || !req("Recntinv", info.重试连接超时))
        return 0;
    info.群控网关说明 = text("ModMemo");
    info.Imgindex = opt("IMGINDEX", 1);
    info.WorkState = -1;
    info.TransMode = opt("TransMode", 0);
    info.SlaveSersh = opt("SlaveSersh", 1);
    info.SlaveSershtmo = opt("SlaveSershtmo", 1000);
    info.SlaveSerSHkey = linkKeyFromSetting(text("SlaveSershKey"), defaultKeyHex);
    info.数据库类型 = text("SqlType");
    info.网关IP = text("Cli_ConnectHost");
    if (!req("queryinv", info.总轮询间隔)) {
        if (queryinvError)
            *queryinvError = true;
        return 0;
    }
    if (!req("Cli_ConnectPort", info.网关端口))
        return 0;
    info.数据库用户名 = text("sqluser");
    info.数据库口令 = text("sqlpwd");
    info.数据库名称 = text("dbname");
    info.数据库隔离级别 = opt("DBIsolation", 0);
    info.重置数据库连接阀值 = opt("resetcntcount", 1000);
    return 1;
}

int gwctrlinfotots(const TGWCtrl_Info &info, NameValueList &lines)
{
    const TSettingsLines out(lines);
    const auto put = [&](const char *name, const QString &value) { out.put(name, value); };
    const auto num = [&](const char *name, int value) { out.num(name, value); };
    num("MAINID", info.Mainid);
    num("PARENTID", info.Parentid);
    put("ServerListIP", info.ServerListIP);
    num("ServerListPort", info.ServerListPort);
    num("CommProt", info.CommProt);
    num("Mastertmo", info.Mastertmo);
    num("MastertmoCntDisc", info.MastertmoCntDisc);
    num("encrymode", info.加密方式);
    num("MasterRTUPort", info.MasterRTUPort);
    num("Slavetmo", info.TCPIP通讯超时);
    num("Recntinv", info.重试连接超时);
    num("queryinv", info.总轮询间隔);
    put("ModMemo", info.群控网关说明);
    num("TransMode", info.TransMode);
    num("SlaveSersh", info.SlaveSersh);
    num("SlaveSershtmo", info.SlaveSershtmo);
    put("SlaveSershKey", linkKeyToHex(info.SlaveSerSHkey));
    put("SqlType", info.数据库类型);
    put("Cli_ConnectHost", info.网关IP);
    num("Cli_ConnectPort", info.网关端口);
    put("sqluser", info.数据库用户名);
    put("sqlpwd", info.数据库口令);
    put("dbname", info.数据库名称);
    num("DBIsolation", info.数据库隔离级别);
    num("resetcntcount", info.重置数据库连接阀值);
    return 1;
}
