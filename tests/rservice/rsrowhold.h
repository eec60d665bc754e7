#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QtDebug>

#include "core/db/connectiondefs.h"

// A second connection to the remote-service database that holds rows in an open transaction:
// the server's statements on those rows wait until release() or the end of the scope, which
// makes the database slow for exactly as long as the test wants.
class RsRowHold final
{
public:
    explicit RsRowHold(const ConnectionDef &def)
    {
        m_defs.define(def);
        m_name = def.name;
    }
    ~RsRowHold() { release(); }
    RsRowHold(const RsRowHold &) = delete;
    RsRowHold &operator=(const RsRowHold &) = delete;

    // Runs sql in a transaction that stays open (its row locks held); false when it failed.
    bool hold(const QString &sql)
    {
        m_db = m_defs.database(m_name);
        if (!m_db.transaction())
            return false;
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        return true;
    }
    void release()
    {
        if (!m_db.isValid())
            return;
        m_db.rollback();
        m_db = QSqlDatabase();
        m_defs.releaseThread();
    }

private:
    ConnectionDefs m_defs;
    QString m_name;
    QSqlDatabase m_db;
};
