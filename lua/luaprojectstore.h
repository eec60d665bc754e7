#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "lua/luaprot_global.h"

// A Lua project as it is stored: header, the code of each VM and of the Common Lib, and the
// ports of its VMs.
struct TLuaProject
{
    TLuaCodeInfo info;
    QStringList vmcode = QStringList(kLuaMaxVmCount); // always kLuaMaxVmCount entries
    QString commlib;
    int rvport1 = 9100;   // TAGS_RVPORT1: VM i uploads on rvport1 + i
    int debugport = 9000; // TAGS_DEBUGPORT
};

// One target device of a project (a LUAPROGDEV row).
struct TLuaProgDev
{
    qint64 MAINID = 0;
    QString TAGDEV;
    int DEBUGPORT = 0;
    QString NOTE;
    QString LUASCRIP_NAME;
    QString SETTODEBUG;
    QString ENPROG;
    QString COMMKEY;
    QString CRYCOMM;
};

// Project storage over LUASCRIPT and LUAPROGDEV. Every value is a bound parameter. Calls run on
// the connection's thread; a failure answers false (or an empty result) with the reason in
// *error.
namespace luastore {

QStringList projectNames(QSqlDatabase db, QString *error = nullptr);
bool projectExists(QSqlDatabase db, const QString &name, QString *error = nullptr);
bool loadProject(QSqlDatabase db, const QString &name, TLuaProject &project, QString *error = nullptr);
// Inserts or updates the row of project.info.luacodename; sets codeid and LuaLastmod.
bool saveProject(QSqlDatabase db, TLuaProject &project, QString *error = nullptr);
// Deletes the project and its target devices in one transaction.
bool deleteProject(QSqlDatabase db, const QString &name, QString *error = nullptr);

// The target devices of a project, in key order.
QList<TLuaProgDev> progDevs(QSqlDatabase db, const QString &project, QString *error = nullptr);
// Adds host/port to the project's targets; refused with "编程的目标设备已经存在 " when the
// project has that host and port already, and with the range when the port is no port.
bool addtagdev(QSqlDatabase db, const QString &project, const QString &host, int debugport,
               QString *error = nullptr);
bool deltagdev(QSqlDatabase db, qint64 mainid, QString *error = nullptr);
// Writes an edited row. The yes/no columns take only "是" or "否"
// ("只能输入 是 或 否" otherwise), the debug port only 1..65535, a host and port that another
// row of the project has are refused as addtagdev refuses them, and the row stays with its project.
bool updatetagdev(QSqlDatabase db, const TLuaProgDev &row, QString *error = nullptr);
// "是" and "否".
bool isYesNoText(const QString &text);
// The refusal of a second row for the same host and port: "编程的目标设备已经存在 ".
QString duplicateTargetText();

} // namespace luastore
