#pragma once

#include <QSqlDatabase>

// A database transaction that is rolled back unless commit() is called: a failure that leaves
// the scope by an exception undoes the writes made so far. Used on the connection's thread.
class Transaction final
{
public:
    // Begins a transaction on db. Throws DbError when it cannot be started.
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws DbError when the commit fails; the transaction is then rolled back.
    void commit();
    void rollback();
    bool active() const noexcept { return m_active; }
    QSqlDatabase database() const { return m_db; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
};
