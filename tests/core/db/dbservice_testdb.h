#pragma once

// A fresh console database per test executable, for the service tests.

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>

#include "core/db/consoleschema.h"

class ServiceTestDb
{
public:
    // Creates the database with the console's schema and opens it as the main connection.
    bool open(const QString &connectionName)
    {
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/dbservice-XXXXXX"));
        if (!m_dir->isValid())
            return false;
        m_path = m_dir->filePath(QStringLiteral("console.fdb"));
        createConsoleDatabase(m_path);
        m_name = connectionName;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
        db.setDatabaseName(m_path);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (!db.open()) {
            qWarning() << db.lastError().text();
            return false;
        }
        return true;
    }

    void close()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs one statement with positional values; fails the test on error.
    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db());
        if (!q.prepare(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        return true;
    }

    // The first column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVariant out;
        if (q.exec() && q.next())
            out = q.value(0);
        q.finish();
        return out;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QString m_name;
};
