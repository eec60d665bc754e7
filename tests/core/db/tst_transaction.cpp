/*
 * Shows that a Transaction keeps writes only after commit and undoes them when it is rolled back,
 * destroyed or left by an exception. One database serves the whole run; init empties DEVICEDEF
 * before each test, so counts start from zero. The tests write through insertRow and count through
 * rows, both on the same connection as the transaction.
 */
#include <stdexcept>

#include <QSqlQuery>
#include <QTest>

#include "core/db/dberror.h"
#include "core/db/transaction.h"
#include "tests/fixtures/testdb.h"

class TestTransaction final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void commitKeepsWrites();
    void destructionRollsBack();
    void exceptionRollsBack();
    void explicitRollback();
    void commitTwiceIsAnError();

private:
    int rows();
    void insertRow(const QString& name);

    // Held by pointer because opening can throw, and initTestCase turns that into a readable test
    // failure.
    std::unique_ptr<testdb::ConsoleDb> m_db;
};

void TestTransaction::initTestCase()
{
    try {
        m_db = std::make_unique<testdb::ConsoleDb>(QStringLiteral("transaction"));
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestTransaction::cleanupTestCase()
{
    m_db.reset();
}

void TestTransaction::init()
{
    QSqlQuery q(m_db->db());
    QVERIFY(q.exec(QStringLiteral("delete from DEVICEDEF")));
}

// Gives -1 when the count cannot be read. No test expects that value, so a failed query cannot
// pass for an empty table.
int TestTransaction::rows()
{
    QSqlQuery q(m_db->db());
    if (!q.exec(QStringLiteral("select count(*) from DEVICEDEF")) || !q.next())
        return -1;
    const int n = q.value(0).toInt();
    q.finish();
    return n;
}

// Throws on failure because a QVERIFY in a helper would return from the helper alone and let the
// test go on.
void TestTransaction::insertRow(const QString& name)
{
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("insert into DEVICEDEF (DEVLIST, DEVNAME) values ('L', :n)"));
    q.bindValue(QStringLiteral(":n"), name);
    if (!q.exec())
        throw DbError(QStringLiteral("insert"), q.lastError());
}

void TestTransaction::commitKeepsWrites()
{
    {
        // The block makes the destructor run before the rows are counted, which proves that it
        // does not undo a finished commit.
        Transaction t(m_db->db());
        insertRow(QStringLiteral("a"));
        insertRow(QStringLiteral("b"));
        t.commit();
        QVERIFY(!t.active());
    }
    QCOMPARE(rows(), 2);
}

void TestTransaction::destructionRollsBack()
{
    {
        Transaction t(m_db->db());
        insertRow(QStringLiteral("a"));
        // Still active here, so leaving the block is what ends the transaction.
        QVERIFY(t.active());
    }
    QCOMPARE(rows(), 0);
    // The connection is usable again afterwards, outside any transaction.
    insertRow(QStringLiteral("c"));
    QCOMPARE(rows(), 1);
}

void TestTransaction::exceptionRollsBack()
{
    try {
        Transaction t(m_db->db());
        insertRow(QStringLiteral("a"));
        insertRow(QStringLiteral("b"));
        // Unwinding destroys t before the handler is entered, so the rollback is done by the time
        // the rows are counted.
        throw std::runtime_error("device went away");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(rows(), 0);
}

void TestTransaction::explicitRollback()
{
    Transaction t(m_db->db());
    insertRow(QStringLiteral("a"));
    t.rollback();
    QVERIFY(!t.active());
    // Counted while t still exists: the rollback took effect at the call and did not wait for the
    // destructor.
    QCOMPARE(rows(), 0);
}

void TestTransaction::commitTwiceIsAnError()
{
    Transaction t(m_db->db());
    insertRow(QStringLiteral("a"));
    t.commit();
    // The second commit has no open transaction to end and must say so; the row from the first one
    // has to survive the error.
    QVERIFY_THROWS_EXCEPTION(DbError, t.commit());
    QCOMPARE(rows(), 1);
}

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
