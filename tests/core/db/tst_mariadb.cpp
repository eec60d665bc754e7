/*
 * Runs connection definitions against a live MySQL-protocol server, mainly to prove that one call
 * cannot carry two statements. initTestCase reads the server's data, defines "sqlgw1" in the
 * shared m_defs and makes table t, on which the later tests rely. cleanup empties that table after
 * each test, so a test finds no rows from the one before. The plain driver test bypasses the
 * definitions for contrast, and the password test uses definitions of its own.
 */
#include <thread>

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"
#include "tests/fixtures/testdb.h"

// MySQL targets through connection definitions, against the server of the "mariadb" fixture.
class TestMariaDb final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void connectsAndKeepsUtf8();
    void multiStatementsAreRefused_data();
    void multiStatementsAreRefused();
    void plainDriverWouldAcceptThem();
    void eachThreadGetsItsOwn();
    void wrongPasswordIsNotShown();

private:
    testdb::MariaDbInfo m_info;
    ConnectionDefs m_defs;
};

void TestMariaDb::initTestCase()
{
    m_info = testdb::readMariaDbInfo();
    QVERIFY2(m_info.error.isEmpty(), qPrintable(m_info.error));
    m_defs.define(m_info.def(QStringLiteral("sqlgw1")));
    try {
        QSqlQuery q(m_defs.database(QStringLiteral("sqlgw1")));
        // The table may still be there from an earlier run on the same server, so its presence is
        // not an error. The utf8mb4 character set is what lets the Chinese name below survive the
        // round trip.
        QVERIFY2(q.exec(QStringLiteral("create table if not exists t (id int primary key, name varchar(100)) "
                                       "character set utf8mb4")),
                 qPrintable(q.lastError().text()));
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestMariaDb::cleanup()
{
    QSqlQuery q(m_defs.database(QStringLiteral("sqlgw1")));
    // An empty table lets the insert of id 1 succeed again on a later run, and makes the expected
    // count of 0 in multiStatementsAreRefused meaningful.
    QVERIFY(q.exec(QStringLiteral("delete from t")));
}

void TestMariaDb::connectsAndKeepsUtf8()
{
    QSqlDatabase db = m_defs.database(QStringLiteral("sqlgw1"));
    QSqlQuery q(db);
    QVERIFY(q.prepare(QStringLiteral("insert into t (id, name) values (?, ?)")));
    q.addBindValue(1);
    q.addBindValue(QStringLiteral("阀门一号"));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.exec(QStringLiteral("select name from t where id = 1")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("阀门一号"));
}

void TestMariaDb::multiStatementsAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addRow("two selects") << "select 1; select 2";
    // Had the first half run, row 7 would be counted below; had the second half run as well, the
    // count itself would fail because t was gone.
    QTest::addRow("insert then drop") << "insert into t (id, name) values (7, 'x'); drop table t";
}

void TestMariaDb::multiStatementsAreRefused()
{
    QFETCH(QString, sql);
    QSqlQuery q(m_defs.database(QStringLiteral("sqlgw1")));
    QVERIFY(!q.exec(sql));
    // 1064 is the server's syntax error: it parsed the text as a single statement and stopped at
    // what follows the semicolon. Another code would mean the call failed for a different reason.
    QVERIFY2(q.lastError().nativeErrorCode() == QStringLiteral("1064"), qPrintable(q.lastError().text()));
    // Nothing of it ran.
    QVERIFY(q.exec(QStringLiteral("select count(*) from t")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

// Without the switch the driver runs both statements, which is why the definitions turn it off.
void TestMariaDb::plainDriverWouldAcceptThem()
{
    const QString name = QStringLiteral("plain-qmysql");
    {
        // The block destroys db and q before removeDatabase, which must not find the connection
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(m_info.host);
        db.setPort(m_info.port);
        db.setDatabaseName(m_info.database);
        db.setUserName(m_info.user);
        db.setPassword(m_info.password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("select 1; select 2")), qPrintable(q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestMariaDb::eachThreadGetsItsOwn()
{
    // Opens the main thread's connection first, so that there is a name to compare with and one
    // open connection to count at the end.
    const QString mainName = m_defs.database(QStringLiteral("sqlgw1")).connectionName();
    QString otherName;
    QString error;
    bool refused = false;
    // A Qt SQL connection may be used only in the thread that created it, so the same definition
    // has to yield another connection here. The results go into locals and are checked after join,
    // since a failing QVERIFY would merely return from the lambda. The catch is needed because an
    // exception leaving a thread function terminates the process.
    std::thread other([&] {
        try {
            QSqlDatabase db = m_defs.database(QStringLiteral("sqlgw1"));
            otherName = db.connectionName();
            QSqlQuery q(db);
            refused = !q.exec(QStringLiteral("select 1; select 2"));
        } catch (const DbError& e) {
            error = e.text();
        }
    });
    other.join();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!otherName.isEmpty() && otherName != mainName);
    QVERIFY2(refused, "multi-statements must be off on every thread's connection");
    // Two connections were opened for the definition; a count of 1 after join shows that the ended
    // thread's one is no longer included.
    QCOMPARE(m_defs.openCount(QStringLiteral("sqlgw1")), 1);
}

void TestMariaDb::wrongPasswordIsNotShown()
{
    ConnectionDef def = m_info.def(QStringLiteral("sqlgw2"));
    def.password = QStringLiteral("wrong-7f3a-password");
    // Separate definitions keep the wrong password out of m_defs, which cleanup uses afterwards.
    ConnectionDefs defs;
    defs.define(def);
    try {
        defs.database(QStringLiteral("sqlgw2"));
        QFAIL("a wrong password connected");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("Access denied")), qPrintable(e.text()));
        // The server's reason must come through, while the password that was tried must not.
        QVERIFY2(!e.text().contains(def.password), qPrintable(e.text()));
    }
}

QTEST_GUILESS_MAIN(TestMariaDb)
#include "tst_mariadb.moc"
