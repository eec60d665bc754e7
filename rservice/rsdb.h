#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include "core/db/connectiondefs.h"

class IniFile;
class NameValueList;

// The remote-service database: RSERVICECFG, devlist, devlog, usertab, maclist, on embedded
// Firebird ("rservice.fdb") or MySQL/MariaDB. Every routine runs one or a few statements on the
// given connection (the calling thread's own) with bound values, and throws DbError on failure.

inline constexpr char kRsOnline[] = "在线";
inline constexpr char kRsOffline[] = "离线";
inline constexpr char kRsUnknownFw[] = "未知";

// "rservice" + main id.
QString rsPoolName(int mainid);

// The connection definition of a module from its settings (maindb, mysql*, mainid) and the
// section rserverdb of brimlo.ini (fbserver, fdbfilename, fbusername, fbpwd). Missing settings
// are written back with their defaults, and poolname is stored. A relative Firebird file name
// lies in programDir. Main thread.
ConnectionDef rs_regconndef(NameValueList &settings, IniFile &ini, const QString &programDir);

// Creates the embedded Firebird file when it is missing; then every missing table. Any thread;
// the connection is the calling thread's.
void rsdbCreateFileIfMissing(const ConnectionDef &def);
void rsdbEnsureSchema(QSqlDatabase db);
bool rsdbIsFirebird(const QSqlDatabase &db);

// Group settings of RSERVICECFG as name=value lines.
int rs_readcfggroup(QSqlDatabase db, const QString &group, NameValueList &out, int parent);
void rs_savecfggroup(QSqlDatabase db, const QString &group, const NameValueList &list, int parent);

// Stored passwords of the accounts of that user, service name and parent.
QStringList rsdbLoginPasswords(QSqlDatabase db, const QString &user, const QString &sn, int parent);
// Replaces a clear stored password by its hash (only where it still holds that clear value).
void rsdbStorePasswordHash(QSqlDatabase db, const QString &user, const QString &sn, int parent,
                           const QString &oldStored, const QString &hash);

// What a device tells at login (its first frame's JSON).
struct RsDeviceLogin
{
    QString devuid;
    QString mac;
    qint64 codevercnt = 0;
    qint64 codegrp = 0;
    QString fwver;
    QString user;
    QString sn;
};
// Updates or inserts the device's row (online, now); answers the row's ENDBGMSGONCNT (0 when new).
int rs_registerdev(QSqlDatabase db, const RsDeviceLogin &login, int mainid);
void rs_setalloffline(QSqlDatabase db, int mainid);
void rs_setoffline(QSqlDatabase db, const QString &devuid, int mainid);

// A report as the session keeps it (keys of the 1002 reply).
struct RsReport
{
    QString devuid;
    QString mac;
    qint64 codevercnt = 0;
    qint64 codegrp = 0;
    QString vmerrormsg;
    qint64 freemem = 0;
    QString fwver;
    QString devdata;
    QString vmstate;
    qint64 allowota = 0;
    QString devmsg;
    QString serverid;
    QString devparam;
    QString devjd;
    QString devwd;
    QString devname;
    QString sn;
};
void rs_updatedevlist(QSqlDatabase db, const RsReport &report, int mainid);
void rs_insertdevlog(QSqlDatabase db, const RsReport &report, int mainid, const QString &project);

void rs_updatecodename(QSqlDatabase db, const QString &codename, int codeid, int rowkey);
void rsdbSetDbgMsgOnConnect(QSqlDatabase db, const QString &devuid, int mainid, int value);
// The operator's device data after the device accepted setparam; jd and wd are decimal texts.
void rsdbUpdateDevInfo(QSqlDatabase db, const QString &devuid, int mainid, const QString &jd,
                       const QString &wd, const QString &devname, const QString &devparam);
// One MAC out of maclist, taken atomically (two takers never get the same); empty when none is left.
QString rs_takemaclist(QSqlDatabase db);

// Rows of devlist for that parent, newest row key first (the device list).
QList<QSqlRecord> rsdbDeviceList(QSqlDatabase db, int parent);
// The report log as the window's "异常连接" grid shows it: every row of devlog.
QList<QSqlRecord> rsdbDeviceLog(QSqlDatabase db);
