#pragma once

#include <QString>

#include "sqlgw/trtodbdef.h"

class NameValueList;

// Settings of a valve gateway module: the server-module record with the gateway's address,
// its retry and polling intervals in place of the SQL server's address.
struct TGWCtrl_Info
{
    int Mainid = 0;
    int Parentid = 0;
    QString ServerListIP;
    int ServerListPort = 0;
    int TCPIP通讯超时 = 0;  // connect and read time-out towards the gateway, ms
    int 重试连接超时 = 0;    // pause after a failed connect or an empty valve list, ms
    int CommProt = 0;
    int 加密方式 = 0;
    int Mastertmo = 0;
    int MastertmoCntDisc = 0;
    int MasterRTUPort = 0;
    QString 群控网关说明;
    int WorkState = 0;
    int Imgindex = 0;
    int TransMode = 0;
    int SlaveSersh = 0;
    TLinkKey SlaveSerSHkey{};
    int SlaveSershtmo = 0;
    QString 数据库类型;
    QString 网关IP;
    int 网关端口 = 0;
    int 总轮询间隔 = 0;     // pause after each polling round, ms
    QString 数据库用户名;
    QString 数据库口令;
    QString 数据库名称;
    int 数据库隔离级别 = 0;
    int 重置数据库连接阀值 = 0;

    bool operator==(const TGWCtrl_Info &) const = default;
};

// Fills info from the lines: 1 when every required value was an integer, else 0 with the record
// filled only up to the missing field. "queryinv" is strict: a missing or non-integer value also
// gives 0 (with *queryinvError set), where the settings reader it is modelled on raises.
int tstogwctrlinfo(const NameValueList &lines, TGWCtrl_Info &info, bool *queryinvError = nullptr,
                   const QString &defaultKeyHex = QString::fromLatin1(kDefaultLinkKey));
// Writes the record's keys into lines (adding or replacing each; an empty text removes its
// line); always 1.
int gwctrlinfotots(const TGWCtrl_Info &info, NameValueList &lines);
