#pragma once

// A fresh console database per test executable, for the service tests.

#include <memory>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QVariantList>

#include "tests/fixtures/testdb.h"

class ServiceTestDb
{
public:
    // Creates the database with the console's schema and opens it as the main connection.
    bool open(const QString &stem)
    {
        m_db = std::make_unique<testdb::ConsoleDb>(stem);
        return m_db->db().isOpen();
    }
    void close() { m_db.reset(); }
    QSqlDatabase db() const { return m_db->db(); }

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
    std::unique_ptr<testdb::ConsoleDb> m_db;
};
