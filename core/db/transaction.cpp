#include "transaction.h"

#include <QSqlError>

#include "dberror.h"

Transaction::Transaction(QSqlDatabase db)
    : m_db(std::move(db))
{
    if (!m_db.transaction())
        throw DbError(QStringLiteral("cannot begin a transaction on \"%1\"").arg(m_db.connectionName()),
                      m_db.lastError());
    m_active = true;
}

Transaction::~Transaction()
{
    if (m_active)
        m_db.rollback();
}

void Transaction::commit()
{
    if (!m_active)
        throw DbError(QStringLiteral("commit without an active transaction"));
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        m_active = false;
        throw DbError(QStringLiteral("cannot commit on \"%1\"").arg(m_db.connectionName()), error);
    }
    m_active = false;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_db.rollback();
}
