#pragma once
// A gateway on 127.0.0.1 against the MariaDB fixture, with its console database, for the tests.

#include <memory>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "core/db/connectiondefs.h"
#include "fixtures/testdb.h"
#include "sqlgw/devuidlockpoll.h"
#include "sqlgw/sqlgwserver.h"

namespace gwtest {

inline const QString kUid = QStringLiteral("00112233aabbccdd");

inline TTrtdb_Info record(const testdb::MariaDbInfo &m, int mainid, bool cipher)
{
    TTrtdb_Info info;
    info.Mainid = mainid;
    info.ServerListIP = QStringLiteral("127.0.0.1");
    info.ServerListPort = 0;
    info.TCPIP通讯超时 = 20;
    info.加密方式 = cipher ? 1 : 0;
    info.SlaveSerSHkey = {0xA7, 0xE2, 0x09, 0x3C, 0xF5, 0xD8, 0x1B, 0x6E};
    info.数据库类型 = QStringLiteral("MYSQL");
    info.数据库IP = m.host;
    info.数据库端口 = m.port;
    info.数据库用户名 = m.user;
    info.数据库口令 = m.password;
    info.数据库名称 = m.database;
    return info;
}

// One running gateway with its lock pool; registers devices for its own port.
struct Gateway
{
    Gateway(ConnectionDefs &defs, const ConnectionDef &console, const TTrtdb_Info &info)
        : consoleDb(console)
    {
        server.setConnectionDefs(&defs);
        server.SelfDevUIDLockpoll = &pool;
        server.initself();
        server.GMirrow_Info = info;
        server.SetGZConnection(console);
        server.StartSlaveServer(info);
        port = server.listenPort();
    }
    ~Gateway() { server.StopService(); }

    TSqlGWServer server;
    TDevUIDLockpoll pool;
    ConnectionDef consoleDb;
    quint16 port = 0;
};

inline QSqlDatabase mariadb(const testdb::MariaDbInfo &m)
{
    const QString name = QStringLiteral("gwtest-direct");
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    return ConnectionDefs::open(m.def(name), name);
}

inline bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    for (const auto &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

inline QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const auto &v : values)
        q.addBindValue(v);
    if (q.exec() && q.next())
        return q.value(0);
    return {};
}

} // namespace gwtest
