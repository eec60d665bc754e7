#include "gwctrl/gwctrldef.h"

#include "core/helpers/namevaluelist.h"

int tstogwctrlinfo(const NameValueList &lines, TGWCtrl_Info &info, bool *queryinvError, const QString &defaultKeyHex)
{
    if (queryinvError)
        *queryinvError = false;
    const TSettingsLines in(lines);
    if (!readServerLinkSettings(in, info) || !in.req("Recntinv", info.重试连接超时))
        return 0;
    info.群控网关说明 = in.text("ModMemo");
    readServerCipherSettings(in, info, defaultKeyHex);
    info.网关IP = in.text("Cli_ConnectHost");
    if (!in.req("queryinv", info.总轮询间隔)) {
        if (queryinvError)
            *queryinvError = true;
        return 0;
    }
    if (!in.req("Cli_ConnectPort", info.网关端口))
        return 0;
    readServerDbSettings(in, info);
    return 1;
}

int gwctrlinfotots(const TGWCtrl_Info &info, NameValueList &lines)
{
    const TSettingsLines out(lines);
    writeServerLinkSettings(out, info);
    out.num("Recntinv", info.重试连接超时);
    out.num("queryinv", info.总轮询间隔);
    out.put("ModMemo", info.群控网关说明);
    writeServerCipherSettings(out, info);
    out.put("Cli_ConnectHost", info.网关IP);
    out.num("Cli_ConnectPort", info.网关端口);
    writeServerDbSettings(out, info);
    return 1;
}
